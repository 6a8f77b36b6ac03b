#pragma once
// Text recognition in an image, an image feature print for comparing images, and the translation
// that registers one image onto another. Synchronous; safe on any thread; no state between calls.
#include <cstdint>
#include <string>
#include <vector>

#include "ZelkKit/Utilities/ZelkResult.hpp"

// Pixels in rows from the top, four bytes per pixel (red, green, blue, alpha).
struct ZelkVisionImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba; // width * height * 4 bytes
};

struct ZelkVisionRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ZelkVisionRect&) const = default;
};

struct ZelkOCRLine {
    std::string text;
    // Normalised to the image (0...1 on both axes), origin at the lower left.
    ZelkVisionRect boundingBox;
    float confidence = 0; // 0...1
    bool operator==(const ZelkOCRLine&) const = default;
};

struct ZelkOCRResult {
    std::vector<ZelkOCRLine> lines;
    bool operator==(const ZelkOCRResult&) const = default;
    // The lines' texts joined by a line feed.
    std::string fullText() const;
};

struct ZelkVisionError {
    std::string domain;
    int code = 0;
    std::string description;
};

// A fixed-length description of an image's appearance; closer images have closer prints.
struct ZelkFeaturePrint {
    std::vector<float> data; // unit length
    // Euclidean distance between two prints (0 for the same image, at most 2); -1 for prints of
    // different lengths.
    float distance(const ZelkFeaturePrint& other) const;
};

struct ZelkVisionOffset {
    double x = 0; // rightwards, in pixels
    double y = 0; // upwards, in pixels
};

namespace ZelkVisionServices {
enum class RecognitionLevel { accurate, fast };
// The levels tried in order until one succeeds: the requested level, the same again, then fast.
// Both run the LSTM recogniser; accurate analyses the page layout and also reads inverted text,
// fast reads the image as one block.
std::vector<RecognitionLevel> recognitionAttempts(bool accurate);

// `languages` are BCP 47 codes ("en-US", "tr"); the ones without recognition data are left out,
// and none at all means English.
zelk::Result<ZelkOCRResult, ZelkVisionError> recognizeText(const ZelkVisionImage& image,
                                                           const std::vector<std::string>& languages, bool accurate);
// Fails with domain "ZelkVisionServices", code 1, "Could not compute image feature print." for
// an empty image.
zelk::Result<ZelkFeaturePrint, ZelkVisionError> featurePrint(const ZelkVisionImage& image);
// How far the content of `to` lies from that of `from`; (0, 0) when the images share no area.
zelk::Result<ZelkVisionOffset, ZelkVisionError> translationalOffset(const ZelkVisionImage& from,
                                                                   const ZelkVisionImage& to);
} // namespace ZelkVisionServices
