#include "ZelkDisplayCore/Services/DisplayProfileStore.hpp"

#include <algorithm>
#include <iterator>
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
constexpr const char* rangeWarningPrefix =
    "Display profiles store held numbers out of range, which were brought into range: ";
constexpr const char* persistFailurePrefix = "Failed to persist display profiles store: ";
constexpr const char* fileKept = "the file is left as it is and changes are not saved";

// Why the profile file could not be found, for the log.
std::string lookupFailure(const std::error_code& error, bool linked) {
    if (linked && error == std::errc::no_such_file_or_directory)
        return "the file is a link to a file that does not exist";
    if (linked && error == std::errc::operation_not_permitted)
        return "the file is a link that another user could turn elsewhere (a link or folder on the way, "
               "or the file it leads to, is another user's or writable by others)";
    if (error == std::errc::operation_not_permitted)
        return "the way to the file goes through a folder or link that another user could change (one that "
               "is another user's or writable by others)";
    return error.message();
}

// Each member's number held to `range`; NaN takes `fallback`, the value of a display with nothing stored.
std::map<std::string, double> numberMap(const json::Json& value, NumberRange range, double fallback,
                                        std::string_view field, AdjustedFields* adjusted) {
    std::map<std::string, double> map;
    for (const auto& [key, number] : json::toObject(value).items())
        map.emplace(key, range.clamp(json::toDouble(number), fallback, field, adjusted));
    return map;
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

DisplayProfileStore::StoredPayload DisplayProfileStore::StoredPayload::fromJSON(const json::Json& object,
                                                                                AdjustedFields* adjusted) {
    // Another program's settings (a link made by mistake) are no empty profile that a save may
    // write over; "{}" is one.
    const json::Json& members = json::toObject(object);
    const char* const keys[] = {"settings", "presets", "displayWarmthByKey", "displayContrastByKey"};
    if (!members.empty() && std::none_of(std::begin(keys), std::end(keys),
                                         [&](const char* key) { return members.contains(key); }))
        throw json::DecodeError("the file holds none of a profile's keys");
    StoredPayload payload;
    if (const json::Json* settings = json::member(object, "settings"))
        payload.settings = DisplaySettings::fromJSON(*settings, adjusted);
    if (const json::Json* presets = json::member(object, "presets")) {
        payload.presets.clear();
        for (const json::Json& preset : json::toArray(*presets))
            payload.presets.push_back(DisplayPreset::fromJSON(preset, adjusted));
    }
    const DisplayDescriptor unstored;
    if (const json::Json* warmth = json::member(object, "displayWarmthByKey"))
        payload.displayWarmthByKey =
            numberMap(*warmth, kelvinRange, unstored.colorTemperatureKelvin, "displayWarmthByKey", adjusted);
    if (const json::Json* contrast = json::member(object, "displayContrastByKey"))
        payload.displayContrastByKey =
            numberMap(*contrast, fractionRange, unstored.contrast, "displayContrastByKey", adjusted);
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

DisplayProfileStore::StoredPayload DisplayProfileStore::load() {
    using Reason = LoadProblem::Reason;
    // A file whose saves are held back is read again while it stays so: the same problem is told once.
    const auto previous = std::exchange(loadProblem_, std::nullopt);
    const auto warn = [&](const std::string& line) {
        if (!quiet_ || !loadProblem_ || loadProblem_ != previous)
            logger_->log(ZelkLogLevel::warn, storageCategory, line);
    };
    const bool wasKept = std::exchange(keepFile_, false);
    // Only a path that is certainly free means a first start. A folder that cannot be searched
    // may hide the user's file, and a link that leads nowhere (settings kept elsewhere, not there
    // at the moment) is not to be replaced: both are left to the lookup below to refuse.
    std::error_code error;
    const fs::file_status entry = fs::symlink_status(fileURL_, error);
    if (entry.type() == fs::file_type::not_found)
        return StoredPayload();

    // A file that cannot be read (no permission, too big, a device or FIFO, an I/O error) may hold
    // the user's presets all the same: nothing of it can be copied, so it is left as it is and
    // this run's changes stay in memory.
    const auto leave = [&](Reason reason, const fs::path& file, const std::string& description) {
        keepFile_ = true;
        loadProblem_ = LoadProblem{reason, file, std::nullopt};
        warn(decodeFailurePrefix + description + " (" + fileKept + ")");
        return StoredPayload();
    };
    auto place = zelk::files::findFile(fileURL_);
    if (!place) {
        const std::error_code& failure = place.error();
        const bool linked = fs::is_symlink(entry);
        Reason reason = Reason::unreadable;
        if (failure == std::errc::operation_not_permitted)
            reason = Reason::untrustedLink;
        else if (linked && (failure == std::errc::no_such_file_or_directory ||
                            failure == std::errc::too_many_symbolic_link_levels))
            reason = Reason::brokenLink;
        return leave(reason, fileURL_, lookupFailure(failure, linked));
    }
    zelk::Result<std::string, std::error_code> bytes = std::string();
    try {
        // What a link leads to is the user's own regular file (findFile made sure); the read takes
        // no other, also when it was replaced since.
        bytes = zelk::files::readAllAt(place->folder.get(), place->name, zelk::files::defaultReadLimit,
                                       place->throughLink ? zelk::files::Trust::ownOnly
                                                          : zelk::files::Trust::anyOwner);
    } catch (const std::exception& failure) { // memory for the bytes
        return leave(Reason::unreadable, place->path, failure.what());
    }
    if (!bytes)
        return leave(Reason::unreadable, place->path, bytes.error().message());

    // A payload read with numbers brought into range is used; the next save writes them so, and
    // the file as it was is copied aside first like a damaged one.
    std::optional<StoredPayload> payload;
    const char* prefix = decodeFailurePrefix;
    std::string description;
    Reason reason = Reason::notAProfile;
    if (!zelk::files::isOwnedByUser(fileURL_)) {
        description = "the file belongs to another user";
        reason = Reason::anotherUsersFile;
    } else if (auto document = json::parse(*bytes)) {
        try {
            AdjustedFields adjusted;
            payload = StoredPayload::fromJSON(*document, &adjusted);
            if (adjusted.empty())
                return *payload;
            prefix = rangeWarningPrefix;
            reason = Reason::numbersNotCopied;
            for (const std::string& field : adjusted)
                description += (description.empty() ? "" : ", ") + field;
        } catch (const std::exception& failure) {
            description = failure.what();
        }
    } else {
        description = "the file is not valid JSON";
    }

    // What a link leads to and is no profile was not written here (a link made by mistake, or one
    // to another program's file): it is not replaced.
    if (place->throughLink && !payload)
        return leave(reason, place->path, description);

    // A look between saves keeps no copy: the save that writes over the file does, so a file being
    // edited in place is copied once, as it is then. One whose saves were held back is copied now,
    // since whether that works decides whether they go on.
    if (onlyLooking_ && !payload && !wasKept) {
        loadProblem_ = LoadProblem{reason, place->path, std::nullopt, true};
        warn(prefix + description + " (a copy of the file is kept before it is written over)");
        return StoredPayload();
    }

    const std::string stamp = zelk::dates::iso8601(platform::services().clock->wallNow());
    auto copy = zelk::files::keepDamagedCopy(*place, *bytes, stamp);
    if (copy) {
        description += " (a copy of the file was kept at " + copy->string() + ")";
        if (!payload)
            loadProblem_ = LoadProblem{reason, place->path, *copy};
    } else {
        keepFile_ = true;
        loadProblem_ = LoadProblem{reason, place->path, std::nullopt};
        description +=
            " (no copy of the file could be kept: " + copy.error().message() + "; " + fileKept + ")";
    }
    warn(prefix + description);
    return payload.value_or(StoredPayload());
}

DisplayProfileStore::SaveOutcome DisplayProfileStore::save(const StoredPayload& payload) const {
    if (keepFile_)
        return SaveOutcome::heldBack;
    // JSON has no form for NaN or infinity; such a payload is refused whole rather than written with
    // a value that would make the next load fail.
    const json::Json document = payload.toJSON();
    auto text = json::encode(document, {json::Style::pretty, true});
    if (!text) {
        return saveFailed("the payload holds a number that is not finite");
    }
    // The next start reads no more than the read limit: a profile that pretty-printed would be more
    // is written without the white space, and one that is more even so is not written.
    constexpr std::size_t limit = zelk::files::defaultReadLimit;
    if (text->size() > limit)
        text = json::encode(document, {json::Style::compact, true});
    if (text->size() > limit)
        return saveFailed("the profile would be larger than the " + std::to_string(limit) +
                          " bytes that are read at a start");
    // A link to the user's file (settings kept elsewhere) stays; its target is replaced.
    auto place = zelk::files::findFile(fileURL_);
    if (!place) {
        std::error_code error;
        const bool linked = fs::is_symlink(fs::symlink_status(fileURL_, error));
        return saveFailed(lookupFailure(place.error(), linked));
    }
    // Saves that a killed process never finished leave their temporary files behind; a folder a
    // link leads to is the user's, and no file in it is removed.
    zelk::files::removeStaleTemporaries(fileURL_);
    auto written = zelk::files::writeAtomically(*place, *text);
    if (!written)
        return saveFailed(written.error().message());
    lastSaveFailure_.clear();
    return SaveOutcome::written;
}

DisplayProfileStore::SaveOutcome DisplayProfileStore::saveFailed(const std::string& why) const {
    // Saves are tried again while they fail: the same reason is logged once.
    if (!quiet_ || why != lastSaveFailure_)
        logger_->log(ZelkLogLevel::error, storageCategory, persistFailurePrefix + why);
    lastSaveFailure_ = why;
    return SaveOutcome::failed;
}
