/*
 * Reads text lines from RGBA images with Tesseract, and describes or aligns images with OpenCV.
 * Each image operation checks the pixel buffer first and then works on a grey copy. Text
 * recognition translates the requested languages into installed data and makes up to three passes,
 * each with its own engine, stopping at the first success. Feature prints are scaled to unit
 * length so that their distances are comparable. Between calls only the language table and the
 * list of installed data are kept.
 */
#include "ZelkKit/Vision/ZelkVisionServices.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

std::string ZelkOCRResult::fullText() const {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text += lines[i].text;
    }
    return text;
}

float ZelkFeaturePrint::distance(const ZelkFeaturePrint& other) const {
    // A length mismatch gives -1, which is below any real distance, so callers must test for it
    // before looking for the smallest. For {1, 0} and {0, 1} the sum is 2 and the distance about
    // 1.41.
    if (data.size() != other.data.size()) return -1;
    double sum = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const double d = static_cast<double>(data[i]) - other.data[i];
        sum += d * d;
    }
    return static_cast<float>(std::sqrt(sum));
}

namespace ZelkVisionServices {
namespace {
ZelkVisionError visionError(int code, std::string description) {
    return {"ZelkVisionServices", code, std::move(description)};
}

bool isValid(const ZelkVisionImage& image) {
    // The sides are widened before multiplying, since their product can overflow int. A buffer
    // longer than needed passes, and its surplus is ignored.
    return image.width > 0 && image.height > 0 &&
           image.rgba.size() >= static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4;
}

cv::Mat gray(const ZelkVisionImage& image) {
    // This Mat only wraps the caller's pixels, without copying. The const_cast holds because
    // cvtColor just reads them; `out` owns its memory, so the result may outlive `image`.
    cv::Mat rgba(image.height, image.width, CV_8UC4, const_cast<std::uint8_t*>(image.rgba.data()));
    cv::Mat out;
    cv::cvtColor(rgba, out, cv::COLOR_RGBA2GRAY);
    return out;
}

// Tesseract's names of the languages whose data are installed, for BCP 47 codes.
std::string tesseractLanguages(const std::vector<std::string>& languages, const std::vector<std::string>& installed) {
    static const std::map<std::string, std::string> names = {
        {"en", "eng"}, {"tr", "tur"}, {"de", "deu"}, {"fr", "fra"}, {"es", "spa"}, {"it", "ita"}, {"pt", "por"},
        {"nl", "nld"}, {"sv", "swe"}, {"da", "dan"}, {"nb", "nor"}, {"fi", "fin"}, {"pl", "pol"}, {"cs", "ces"},
        {"ru", "rus"}, {"uk", "ukr"}, {"el", "ell"}, {"ja", "jpn"}, {"ko", "kor"}, {"ar", "ara"}, {"he", "heb"},
        {"zh-Hans", "chi_sim"}, {"zh-Hant", "chi_tra"}, {"zh", "chi_sim"}};
    std::string joined;
    for (const auto& code : languages) {
        std::string name;
        for (const auto& [prefix, tesseract] : names)
            if (code == prefix || code.rfind(prefix + "-", 0) == 0) {
                // The map iterates in key order, so "zh" comes before "zh-Hant", and the longer
                // key must be allowed to replace the shorter one's name: "zh-Hant-TW" first gets
                // chi_sim, then chi_tra.
                if (name.empty() || prefix.size() > 2) name = tesseract;
            }
        if (name.empty() || std::find(installed.begin(), installed.end(), name) == installed.end()) continue;
        // Several codes can share one name: "en-US", "en-GB" and "tr" give "eng+tur" when both are
        // installed. The order of first mention is kept.
        if (joined.find(name) != std::string::npos) continue;
        if (!joined.empty()) joined += '+';
        joined += name;
    }
    return joined.empty() ? "eng" : joined;
}

zelk::Result<ZelkOCRResult, ZelkVisionError> recognizeOnce(const cv::Mat& image, const std::vector<std::string>& languages,
                                                           RecognitionLevel level) {
    // The installed recognition data do not change while the process runs: looked up once.
    static const std::vector<std::string> installed = [] {
        std::vector<std::string> names;
        tesseract::TessBaseAPI probe;
        if (probe.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) == 0) probe.GetAvailableLanguagesAsVector(&names);
        return names;
    }();
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    const auto language = tesseractLanguages(languages, installed);
    if (api->Init(nullptr, language.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
        return zelk::fail(visionError(2, "Text recognition data for \"" + language + "\" is not installed."));
    // Page mode and variables are set after Init, because Init resets the engine's settings.
    api->SetPageSegMode(level == RecognitionLevel::accurate ? tesseract::PSM_AUTO : tesseract::PSM_SINGLE_BLOCK);
    if (level == RecognitionLevel::fast) api->SetVariable("tessedit_do_invert", "0");
    // One byte per pixel, matching the grey Mat; `step` is the row length in bytes, including any
    // padding. The resolution can only be set once an image is present, hence the order.
    api->SetImage(image.data, image.cols, image.rows, 1, static_cast<int>(image.step));
    api->SetSourceResolution(96);
    if (api->Recognize(nullptr) != 0) return zelk::fail(visionError(3, "Text recognition failed."));

    ZelkOCRResult result;
    // The iterator points into results held by `api`. Being declared later, it is destroyed first,
    // as it must be.
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    const double width = image.cols, height = image.rows;
    if (it) {
        do {
            std::unique_ptr<char[]> raw(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            // In a do-while loop `continue` still evaluates the condition, so skipped lines
            // advance to the next one too.
            if (!raw) continue;
            std::string text(raw.get());
            while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
            if (text.empty()) continue;
            int left = 0, top = 0, right = 0, bottom = 0;
            it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom);
            ZelkOCRLine line;
            line.text = std::move(text);
            // Tesseract measures from the top, so the lower edge is flipped. In a 200 by 100
            // image, left 20, top 10, right 120, bottom 30 gives x 0.1, y 0.7, width 0.5, height
            // 0.2.
            line.boundingBox = {left / width, (height - bottom) / height, (right - left) / width, (bottom - top) / height};
            line.confidence = std::clamp(it->Confidence(tesseract::RIL_TEXTLINE) / 100.0f, 0.0f, 1.0f);
            result.lines.push_back(std::move(line));
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    return result;
}
} // namespace

std::vector<RecognitionLevel> recognitionAttempts(bool accurate) {
    const auto level = accurate ? RecognitionLevel::accurate : RecognitionLevel::fast;
    return {level, level, RecognitionLevel::fast};
}

zelk::Result<ZelkOCRResult, ZelkVisionError> recognizeText(const ZelkVisionImage& image,
                                                           const std::vector<std::string>& languages, bool accurate) {
    if (!isValid(image)) return zelk::fail(visionError(4, "The image has no pixels."));
    const cv::Mat pixels = gray(image);
    std::optional<zelk::Result<ZelkOCRResult, ZelkVisionError>> last;
    for (auto level : recognitionAttempts(accurate)) {
        last.emplace(recognizeOnce(pixels, languages, level));
        // A pass that finds no lines is still a success and ends the attempts. If all fail, the
        // error of the last one is returned; the list is never empty, so `last` is set.
        if (*last) break;
    }
    return std::move(*last);
}

zelk::Result<ZelkFeaturePrint, ZelkVisionError> featurePrint(const ZelkVisionImage& image) {
    if (!isValid(image)) return zelk::fail(visionError(1, "Could not compute image feature print."));
    // Histograms of oriented gradients over a fixed-size copy: a fixed length whatever the image.
    cv::Mat resized;
    // 64 by 128 is the default HOG window, so exactly one window is described. The image is
    // stretched to fit, without keeping its proportions.
    cv::resize(gray(image), resized, cv::Size(64, 128), 0, 0, cv::INTER_AREA);
    cv::HOGDescriptor hog;
    std::vector<float> descriptor;
    hog.compute(resized, descriptor);
    double norm = 0;
    for (float v : descriptor) norm += static_cast<double>(v) * v;
    // Dividing by the norm gives unit length: {3, 4} has norm 5 and becomes {0.6, 0.8}. An evenly
    // coloured image has no gradients and norm 0, so its print stays all zeros instead of dividing
    // by zero.
    norm = std::sqrt(norm);
    ZelkFeaturePrint print;
    print.data.resize(descriptor.size());
    for (std::size_t i = 0; i < descriptor.size(); ++i)
        print.data[i] = norm > 0 ? static_cast<float>(descriptor[i] / norm) : 0.0f;
    return print;
}

zelk::Result<ZelkVisionOffset, ZelkVisionError> translationalOffset(const ZelkVisionImage& from,
                                                                   const ZelkVisionImage& to) {
    // An unusable image counts as no shift, not as an error.
    if (!isValid(from) || !isValid(to)) return ZelkVisionOffset{};
    // The common top-left area of both images.
    const cv::Rect area(0, 0, std::min(from.width, to.width), std::min(from.height, to.height));
    cv::Mat a, b;
    // phaseCorrelate needs two floating-point images of equal size, hence the shared crop and the
    // conversion. The window fades the borders, whose hard edges would otherwise disturb the
    // correlation. A raster shift of (5, 3) is returned as (5, -3).
    gray(from)(area).convertTo(a, CV_64F);
    gray(to)(area).convertTo(b, CV_64F);
    cv::Mat window;
    cv::createHanningWindow(window, a.size(), CV_64F);
    const cv::Point2d shift = cv::phaseCorrelate(a, b, window);
    // Raster rows grow downwards; the answer's y grows upwards.
    return ZelkVisionOffset{shift.x, -shift.y};
}
} // namespace ZelkVisionServices
