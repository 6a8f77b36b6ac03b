#include "ZelkDisplayCore/Services/DisplayProfileStore.hpp"

#include <optional>
#include <system_error>
#include <utility>

#include "ZelkKit/Utilities/ZelkAppLogger.hpp"
#include "ZelkKit/Utilities/ZelkDates.hpp"
#include "ZelkKit/Utilities/ZelkFiles.hpp"
#include "platform/Services.hpp"

namespace json = zelk::json;
namespace fs = std::filesystem;

namespace {

constexpr const char* storageCategory = "storage";
constexpr const char* decodeFailurePrefix =
    "Failed to decode display profiles store; falling back to defaults: ";
constexpr const char* persistFailurePrefix = "Failed to persist display profiles store: ";

std::map<std::string, double> numberMap(const json::Json& value) {
    std::map<std::string, double> map;
    for (const auto& [key, number] : json::toObject(value).items())
        map.emplace(key, json::toDouble(number));
    return map;
}

// A copy kept earlier that holds exactly `bytes`, if any.
std::optional<fs::path> existingCopy(const fs::path& file, const std::string& bytes) {
    const std::string prefix = file.filename().string() + ".corrupt-";
    std::error_code error;
    for (fs::directory_iterator it(file.parent_path(), error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code sizeError;
        if (!name.starts_with(prefix) || it->file_size(sizeError) != bytes.size() || sizeError)
            continue;
        auto kept = zelk::files::readAll(it->path(), bytes.size());
        if (kept && *kept == bytes)
            return it->path();
    }
    return std::nullopt;
}

// Keeps the bytes of a file that could not be decoded next to it, so that the next save (which
// replaces the file) does not lose the user's presets and rules. One copy per damaged content:
// loading the same file again names the copy already kept. Returns the copy's path.
zelk::Result<fs::path, std::string> keepCopy(const fs::path& file, const std::string& bytes) {
    if (auto kept = existingCopy(file, bytes))
        return *kept;
    const std::string stamp = zelk::dates::iso8601(platform::services().clock->wallNow());
    fs::path copy = file;
    copy += ".corrupt-" + stamp;
    std::error_code error;
    for (int attempt = 2; fs::exists(copy, error); ++attempt) {
        copy = file;
        copy += ".corrupt-" + stamp + "-" + std::to_string(attempt);
    }
    auto written = zelk::files::writeAtomically(copy, bytes);
    if (!written)
        return zelk::fail(written.error().message());
    return copy;
}

} // namespace

// ---------------------------------------------------------------------------------------------

DisplayProfileStore::StoredPayload::StoredPayload() : presets(DisplayPreset::defaultPresets()) {}

DisplayProfileStore::StoredPayload::StoredPayload(DisplaySettings settings,
                                                  std::vector<DisplayPreset> presets,
                                                  std::map<std::string, double> displayWarmthByKey,
                                                  std::map<std::string, double> displayContrastByKey)
    : settings(std::move(settings)), presets(std::move(presets)),
      displayWarmthByKey(std::move(displayWarmthByKey)),
      displayContrastByKey(std::move(displayContrastByKey)) {}

json::Json DisplayProfileStore::StoredPayload::toJSON() const {
    json::Json presetArray = json::Json::array();
    for (const DisplayPreset& preset : presets)
        presetArray.push_back(preset.toJSON());
    return json::Json{{"settings", settings.toJSON()},
                      {"presets", std::move(presetArray)},
                      {"displayWarmthByKey", json::Json(displayWarmthByKey)},
                      {"displayContrastByKey", json::Json(displayContrastByKey)}};
}

DisplayProfileStore::StoredPayload DisplayProfileStore::StoredPayload::fromJSON(const json::Json& object) {
    json::toObject(object);
    StoredPayload payload;
    if (const json::Json* settings = json::member(object, "settings"))
        payload.settings = DisplaySettings::fromJSON(*settings);
    if (const json::Json* presets = json::member(object, "presets")) {
        payload.presets.clear();
        for (const json::Json& preset : json::toArray(*presets))
            payload.presets.push_back(DisplayPreset::fromJSON(preset));
    }
    if (const json::Json* warmth = json::member(object, "displayWarmthByKey"))
        payload.displayWarmthByKey = numberMap(*warmth);
    if (const json::Json* contrast = json::member(object, "displayContrastByKey"))
        payload.displayContrastByKey = numberMap(*contrast);
    return payload;
}

// ---------------------------------------------------------------------------------------------

DisplayProfileStore::DisplayProfileStore(std::optional<fs::path> directory)
    : logger_(&ZelkAppLogger::shared("ZelkDisplay")) {
    const fs::path folder =
        directory ? *directory : platform::services().folders->applicationSupport() / "ZelkDisplay";
    // A folder that cannot be made shows up later as a failed save, which is logged there.
    (void)zelk::files::createDirectories(folder);
    fileURL_ = folder / fileName;
}

DisplayProfileStore::StoredPayload DisplayProfileStore::load() const {
    std::error_code error;
    if (!fs::exists(fs::status(fileURL_, error)))
        return StoredPayload();

    // Anything but a regular file of sane size (a device, a FIFO, something huge) is unreadable:
    // defaults and the warning, and nothing is copied aside.
    zelk::Result<std::string, std::error_code> bytes = std::string();
    try {
        bytes = zelk::files::readAll(fileURL_);
    } catch (const std::exception& failure) { // memory for the bytes
        logger_->log(ZelkLogLevel::warn, storageCategory, std::string(decodeFailurePrefix) + failure.what());
        return StoredPayload();
    }
    if (!bytes) {
        logger_->log(ZelkLogLevel::warn, storageCategory, decodeFailurePrefix + bytes.error().message());
        return StoredPayload();
    }

    std::string description;
    if (auto document = json::parse(*bytes)) {
        try {
            return StoredPayload::fromJSON(*document);
        } catch (const std::exception& failure) {
            description = failure.what();
        }
    } else {
        description = "the file is not valid JSON";
    }

    auto copy = keepCopy(fileURL_, *bytes);
    if (copy)
        description += " (a copy of the file was kept at " + copy->string() + ")";
    else
        description += " (no copy of the file could be kept: " + copy.error() + ")";
    logger_->log(ZelkLogLevel::warn, storageCategory, decodeFailurePrefix + description);
    return StoredPayload();
}

void DisplayProfileStore::save(const StoredPayload& payload) const {
    // JSON has no form for NaN or infinity; such a payload is refused whole rather than written with
    // a value that would make the next load fail.
    auto text = json::encode(payload.toJSON(), {json::Style::pretty, true});
    if (!text) {
        logger_->log(ZelkLogLevel::error, storageCategory,
                     std::string(persistFailurePrefix) + "the payload holds a number that is not finite");
        return;
    }
    // Saves that a killed process never finished leave their temporary files behind.
    zelk::files::removeStaleTemporaries(fileURL_);
    auto written = zelk::files::writeAtomically(fileURL_, *text);
    if (!written)
        logger_->log(ZelkLogLevel::error, storageCategory, persistFailurePrefix + written.error().message());
}
