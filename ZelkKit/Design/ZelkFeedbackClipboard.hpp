#pragma once
// A screenshot from the clipboard for the feedback sheet: PNG data as it is, any other image the
// clipboard holds (JPEG data, a bitmap) encoded as PNG. Limits are the caller's to apply.
#include <optional>

#include "ZelkKit/Cloud/ZelkFeedbackServiceSubmission.hpp"

class QMimeData;

namespace ZelkFeedbackService {

// From the system clipboard; nullopt when it holds no image.
std::optional<ZelkFeedbackScreenshot> readScreenshotFromPasteboard();
// The same from given clipboard contents.
std::optional<ZelkFeedbackScreenshot> screenshotFromMimeData(const QMimeData* mime);

} // namespace ZelkFeedbackService
