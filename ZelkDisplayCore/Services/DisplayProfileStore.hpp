#pragma once
// The profile file, "display-profiles.json": the user's settings (with the application and
// topology rules), the preset list and each display's last warmth and contrast. Read whole, written
// whole by atomic replacement. Neither direction throws: a load falls back to defaults, a save
// says whether it wrote, so that nobody is told "saved" for what was not.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "ZelkDisplayCore/Engine/TopologyAutoProfileEngine.hpp"
#include "ZelkDisplayCore/Models/DisplayModels.hpp"
#include "ZelkKit/Utilities/ZelkFiles.hpp"
#include "ZelkKit/Utilities/ZelkJSON.hpp"

class ZelkAppLogger;

class DisplayProfileStore {
public:
    static constexpr const char* fileName = "display-profiles.json";
    // Beside it: the file whose lock the user's processes take turns on (see loadTracked()).
    static constexpr const char* lockFileName = ".display-profiles.json.lock";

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
        // Missing or null keys take their defaults; anything of the wrong type, any incomplete
        // preset or application rule, and an object with members of which none is one of the four
        // keys (another program's settings, not an empty profile), throws zelk::json::DecodeError.
        // Numbers are held to their ranges (the records' decoders say which); the stored warmth to
        // kelvinRange, the stored contrast to fractionRange. Every field brought into range is noted
        // in `adjusted`.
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
    //   Every folder and link on the way to the file, the store's folder included, is checked as
    //   findFile checks them: a way that another user could change is left as it is too.
    // - Between saves, as catchUpWithFile() looks, an undecodable file is only read: its copy is
    //   kept when a save is about to replace it (LoadProblem::copyPending), so that a file being
    //   edited in place leaves no copy of each state it passes through.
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
            untrustedLink,    // a way to the file through something another user can change, or a
                              // link to their file
            brokenLink,       // a link that leads to no file, or a loop
            numbersNotCopied, // numbers out of range, and no copy of the file could be kept
        };
        Reason reason;
        // The file that was read: where the links led, as far as they were followed.
        std::filesystem::path file;
        // Where the file as it was is kept, when defaults replace it at the next save. None while
        // saves are held back, or while the copy is pending.
        std::optional<std::filesystem::path> copy;
        // Found by a look between saves: the next save copies the file aside before it writes
        // over it.
        bool copyPending = false;
        friend bool operator==(const LoadProblem&, const LoadProblem&) = default;
    };
    const std::optional<LoadProblem>& loadProblem() const { return loadProblem_; }

    enum class SaveOutcome {
        written,
        failed,   // logged; the old file is as it was
        heldBack, // keepsFileUnchanged(): nothing was tried
    };
    // Writes the whole payload, unless keepsFileUnchanged(). A payload with a non-finite number,
    // or a failed write, is logged and leaves the old file as it was. The file is pretty-printed,
    // or compact when that would be more than a load reads (zelk::files::defaultReadLimit); a
    // payload that is more even so is a failed save. Temporary files of earlier saves that never
    // finished are removed first from the store's folder (from no other). When the file is a
    // symbolic link that zelk::files::findFile follows, the file it leads to is replaced with its
    // mode kept, and the link stays; a link it does not follow is not replaced, and neither is a
    // file its owner made read-only: both are failed saves.
    SaveOutcome save(const StoredPayload& payload) const;

    // --- One file, several processes -----------------------------------------------------------
    // One user may run one process per X display, each with a store of its own on this file. Used
    // through these three calls, a store remembers the version of the file it last read or wrote
    // (the base of this process's changes) and never writes over a version it has not read: when
    // another process saved in between, that version is read and this process's changes since the
    // base are put on top of it (DisplayProfileMerge). The calls take turns with the other
    // processes' on the lock of a file in the profile folder that only the user can open, so that
    // no save lands between another's reading and writing and no other user can hold saves up. A save waits a few seconds for its turn; while another process holds the lock
    // longer (stopped while saving), saves fail at once, and the next one that gets its turn
    // writes what they did not.

    // load(), remembering the version read.
    StoredPayload loadTracked();
    // save() of `payload` brought up to date first: when the file is not the version last read or
    // written, it is read as load() reads it (a file that cannot be used is copied aside and
    // replaced, one that cannot be read holds saves back) and `payload` becomes that version with
    // this process's changes on top. `payload` is what the file holds after a written save.
    // `again` for a save tried again because the last one failed: a failure or a problem with the
    // file that stays the same is not logged again. Every save while saves are held back is such a
    // try.
    SaveOutcome saveTracked(StoredPayload& payload, bool again = false);
    // Whether the last saveTracked() failed because another process kept the turn too long.
    bool lastSaveFoundTurnTaken() const { return turnStuck_; }
    // The same bringing up to date without a save, for a process that is idle: whether `payload`
    // changed. Cheap while the file is as it was (one stat). While saves are held back or fail,
    // what holds them back may be mended without the file changing (a folder on the way no longer
    // writable by others, a read-only file made writable, room for the copy): the file is read
    // again once anything about it or the way to it changed, and only then.
    bool catchUpWithFile(StoredPayload& payload);

private:
    // What the file held when looked at: its bytes, none when there was no file, or the error
    // that kept it from being read.
    struct FileVersion {
        std::optional<std::string> bytes;
        std::error_code error;
        friend bool operator==(const FileVersion&, const FileVersion&) = default;
    };
    FileVersion readVersion() const;
    // The file's identity, size and times (a link followed), or the error of looking. While saves
    // are held back or fail, also whatever may mend that without the file changing: what findFile
    // sees on the way to the file (or where it stops), and whether a copy of the file fits beside it.
    struct FileStamp {
        unsigned long long device = 0, inode = 0;
        long long size = 0, modifiedNs = 0, changedNs = 0;
        int error = 0;
        std::vector<zelk::files::WayEntry> way;
        int wayError = 0;
        bool roomForCopy = false;
        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };
    FileStamp stamp() const;
    // Saves are held back, or the last one failed.
    bool isStuck() const { return keepFile_ || !lastSaveFailure_.empty(); }
    // The bringing up to date, with the folder locked, from the version `now` found (its stamp
    // taken before it was read).
    bool catchUpLocked(StoredPayload& payload, const FileStamp& stampNow, FileVersion now);

    std::optional<FileVersion> knownVersion_; // none until loadTracked()
    StoredPayload knownPayload_;              // the payload knownVersion_ stands for
    // The file's stamp taken just before knownVersion_ was read: while it stays so, an idle check
    // reads nothing, and neither does a save while saves are held back or fail.
    std::optional<FileStamp> knownStamp_;
    // The last save did not get its turn: the next one does not wait for it.
    bool turnStuck_ = false;

    std::filesystem::path fileURL_;
    ZelkAppLogger* logger_;
    bool keepFile_ = false;
    // Why the last save failed; empty after one that wrote. While `quiet_`, only news is logged.
    mutable std::string lastSaveFailure_;
    bool quiet_ = false;
    // Set while catchUpWithFile() looks: load() leaves the copy of a file to the save that replaces it.
    bool onlyLooking_ = false;
    SaveOutcome saveTrackedNow(StoredPayload& payload);
    SaveOutcome saveFailed(const std::string& why) const;
    std::optional<LoadProblem> loadProblem_;
};
