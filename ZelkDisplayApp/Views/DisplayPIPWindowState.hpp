#pragma once
// What one picture-in-picture window shows. The capture loop and the controller write it; the
// window's content view reads it and writes only the hover flag. Used on the main thread.
#include <cstdint>
#include <optional>
#include <string>

#include <QImage>

#include "ZelkKit/Utilities/ZelkPublished.hpp"

class DisplayPIPWindowState {
public:
    static constexpr double kInitialOpacity = 0.96;

    DisplayPIPWindowState(std::uint32_t displayID, std::string displayName)
        : displayID(displayID), displayName(std::move(displayName)) {}

    const std::uint32_t displayID;
    zelk::Published<std::string> displayName;
    // The last captured frame; a null image until the first one, never cleared after it.
    zelk::Published<QImage> latestImage;
    zelk::Published<bool> isHovering{false};
    zelk::Published<bool> isPinned{true};
    zelk::Published<double> opacity{kInitialOpacity};
    // The placeholder's text after a failed capture; absent after a frame.
    zelk::Published<std::optional<std::string>> statusText;
    zelk::Published<bool> needsScreenRecordingPermission{false};
    // "<width>×<height>" of the mirrored display; empty until the first frame.
    zelk::Published<std::string> capturedResolutionText;
    zelk::Published<int> estimatedFPS{0};
};
