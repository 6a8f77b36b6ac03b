#pragma once
// The profile file, "display-profiles.json": the user's settings (with the application and
// topology rules), the preset list and each display's last warmth and contrast. Read whole, written
// whole by atomic replacement. Neither direction throws: a load falls back to defaults, a save
// says whether it wrote, so that nobody is told "saved" for what was not.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ZelkDisplayCore/Engine/TopologyAutoProfileEngine.hpp"
#include "ZelkDisplayCore/Models/DisplayModels.hpp"
#include "ZelkKit/Utilities/ZelkJSON.hpp"

class ZelkAppLogger;

class DisplayProfileStore {
public:
    static constexpr const char* fileName = "display-profiles.json";

    struct StoredPayload {
        DisplaySettings settings;
        std::vector<DisplayPreset> presets;
        // Keyed by DisplayDescriptor::persistenceKey().
        std::map<std::string, double> displayWarmthByKey;
        std::map<std::string, double> displayContrastByKey;

        // The default payload: default settings, the four built-in presets, empty maps.
        StoredPayload();
        StoredPayload(DisplaySettings settings, std::vector<DisplayPreset> presets,
                      std::map<std::string, double> displayWarmthByKey,
                      std::map<std::string, double> displayContrastByKey);

        // All four keys, always.
        zelk::json::Json toJSON() const;
        // Missing or null keys take their defaults; anything of the wrong type, and any incomplete
        // preset or application rule, throws zelk::json::DecodeError. Numbers are held to their
        // ranges (the records' decoders say which); the stored warmth to kelvinRange, the stored
        // contrast to fractionRange. Every field brought into range is noted in `adjusted`.
        static StoredPayload fromJSON(const zelk::json::Json& object, AdjustedFields* adjusted = nullptr);

        friend bool operator==(const StoredPayload&, const StoredPayload&) = default;
    };

    // `directory` absent: "ZelkDisplay" in the user's Application Support folder. The folder is
    // created when missing; a failure to create it is left for save() to report.
    explicit DisplayProfileStore(std::optional<std::filesystem::path> directory = std::nullopt);

    // The stored payload, or the default one when there is no file or it cannot be read or decoded.
    // A file is never replaced unseen, and each case has one warning line:
    // - An undecodable file is copied aside (the warning says where; a content already copied is
    //   not copied again) and otherwise left alone.
    // - A file with numbers out of range loads with them brought into range, and is copied aside
    //   the same way, since the next save writes them so.
    // - A file that cannot be read (only a regular file of at most zelk::files::defaultReadLimit
    //   bytes is read; also a folder that cannot be searched), or whose copy cannot be kept, is left
    //   as it is and saves write nothing until a later load() succeeds: keepsFileUnchanged() tells.
    // - A symbolic link is followed as zelk::files::findFile follows it (settings kept elsewhere
    //   and linked into place): one that leads nowhere, or that another user could turn elsewhere,
    //   is left as it is like an unreadable file, and so is the file it leads to when that is no
    //   profile (a link made by mistake). A file it leads to is copied aside next to that file.
    StoredPayload load();
    // Whether the last load() left the file as it is and saves are held back.
    bool keepsFileUnchanged() const { return keepFile_; }

    // What kept the last load() from using the file as it was, for the person to be told. Numbers
    // brought into range with the file copied aside are no such problem: the file was used.
    struct LoadProblem {
        enum class Reason {
            unreadable,       // no permission, too big, a device, a FIFO, a folder, an I/O error
            notAProfile,      // not JSON, or not of a profile's shape
            anotherUsersFile, // a file of another user where the profile is
            untrustedLink,    // a link through something another user can change, or to their file
            brokenLink,       // a link that leads to no file, or a loop
            numbersNotCopied, // numbers out of range, and no copy of the file could be kept
        };
        Reason reason;
        // The file that was read: where the links led, as far as they were followed.
        std::filesystem::path file;
        // Where the file as it was is kept, when defaults replace it at the next save.
        std::optional<std::filesystem::path> copy;
        friend bool operator==(const LoadProblem&, const LoadProblem&) = default;
    };
    const std::optional<LoadProblem>& loadProblem() const { return loadProblem_; }

    enum class SaveOutcome {
        written,
        failed,   // logged; the old file is as it was
        heldBack, // keepsFileUnchanged(): nothing was tried
    };
    // Writes the whole payload, unless keepsFileUnchanged(). A payload with a non-finite number,
    // or a failed write, is logged and leaves the old file as it was. Temporary files of earlier
    // saves that never finished are removed first from the store's folder (from no other). When the
    // file is a symbolic link that zelk::files::findFile follows, the file it leads to is replaced
    // with its mode kept, and the link stays; a link it does not follow is not replaced, and
    // neither is a file its owner made read-only: both are failed saves.
    SaveOutcome save(const StoredPayload& payload) const;

private:
    std::filesystem::path fileURL_;
    ZelkAppLogger* logger_;
    bool keepFile_ = false;
    std::optional<LoadProblem> loadProblem_;
};
