#pragma once
// Gamma transfer tables on X11: each display's tables are resampled to its CRTC's gamma size and
// set with RandR. The ramps a CRTC had when this process first changed it are kept; restoring
// gives them back (identity where they could not be read) and leaves every CRTC this process
// never changed as it is.
//
// Ramps outlive the process on X11, also one that is killed. So before a CRTC's ramps first
// change, the ramps to give back are written to a record in the state folder, with the output and
// monitor they were last set for; giving them all back removes the record. What the process last
// set lives where the ramps live: a mark on the X server's root window, changed in the same flush
// as the ramps, holds a fingerprint of each CRTC's ramps (_ZELK_GAMMA_SET: "<pid> <start time>",
// then " <crtc>:<fingerprint>" for each CRTC, decimal and lower-case hexadecimal). So a
// brightness step touches no disk. A new instance gives back what the record of an ended process
// names, on each CRTC that still drives that monitor and still carries the ramps the mark names
// (a later change by another program stays). A record that is not the user's own regular file,
// or that is malformed or names ramps no CRTC could have had, is renamed aside with one warning
// line.
//
// A monitor that is not driven by its output at the start (switched off, undocked, another
// monitor on the connector) is a passing state: its entry, with what the ended process set last,
// moves into this process's own record and waits. It is given back when a reconfiguration shows
// that monitor on that output again (or this process changes that display first), and it stays in
// the record through this process's own quit until then. So it always belongs to one process
// whose record says it, and a running process's record is never touched by another start.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Platform/Linux/X11Session.hpp"
#include "platform/Displays.hpp"

enum class ZelkLogLevel;

namespace platform::native {

// The monitor a CRTC's saved ramps belong to: the output's RandR name and the monitor's EDID
// vendor, product and serial (none when the output has no EDID).
struct GammaOutputIdentity {
    std::string name;
    std::optional<std::array<std::uint32_t, 3>> monitor;
    bool operator==(const GammaOutputIdentity&) const = default;
};

// One entry of a record: the ramps to give back to a monitor on an output.
struct GammaRecordEntry {
    std::uint32_t crtc = 0; // the CRTC they were saved from
    GammaOutputIdentity output;
    std::vector<std::uint16_t> red, green, blue;
    // The fingerprint of what the process set last, when the entry says it itself (one kept
    // waiting for its monitor); else the mark says it.
    std::optional<std::uint64_t> lastSet;
    bool operator==(const GammaRecordEntry&) const = default;
};

class RandRGammaTables : public GammaTables {
public:
    // Receives the lines about records of ended processes: how many displays got their ramps
    // back, and a warning for each record set aside.
    using Report = std::function<void(ZelkLogLevel level, const std::string& message)>;

    // `recordFolder` holds the records (none kept when empty); records of ended processes are
    // given back at once. Without `report` the lines go to the application's log directly.
    // Waiting entries are looked at again on each of `reconfiguration`'s changes.
    explicit RandRGammaTables(std::shared_ptr<X11Session> session, std::filesystem::path recordFolder = {},
                              Report report = {},
                              std::shared_ptr<DisplayReconfigurationSource> reconfiguration = {});
    ~RandRGammaTables() override;
    RandRGammaTables(const RandRGammaTables&) = delete;
    RandRGammaTables& operator=(const RandRGammaTables&) = delete;

    DisplayStatus setTransferTables(DisplayID display, std::span<const float> red,
                                    std::span<const float> green, std::span<const float> blue) override;
    void restoreSystemColor() override;

private:
    struct Saved {
        GammaOutputIdentity output;
        std::vector<std::uint16_t> red, green, blue;
    };
    // With the session's lock held.
    void writeRecord();
    void writeMark(); // inside a trapErrors call
    void restoreLeftByEndedProcesses();
    // Gives back or drops each waiting entry whose monitor is now driven by its output; true when
    // one was settled. Lines for the log are added to `warnings` and `restored` counts up.
    bool settleWaiting(const RandRSnapshot& snapshot, std::vector<std::string>& warnings, int& restored);
    void say(const std::vector<std::string>& warnings, int restored) const;
    void onReconfiguration();

    std::shared_ptr<X11Session> session_;
    std::map<std::uint32_t, Saved> saved_;           // by CRTC; guarded by the session's lock
    std::map<std::uint32_t, std::uint64_t> lastSet_; // fingerprints of the ramps set, by CRTC
    std::vector<GammaRecordEntry> waiting_;          // with lastSet; guarded by the session's lock
    std::filesystem::path recordFolder_;
    Report report_;
    std::shared_ptr<DisplayReconfigurationSource> reconfiguration_;
    std::optional<std::uint64_t> registration_;
    std::filesystem::path recordFile_;
    std::string server_;
    std::uint64_t started_ = 0;
    unsigned long markAtom_ = 0;
};

// The fingerprint a mark keeps of a CRTC's ramps (FNV-1a over the three ramps).
std::uint64_t gammaFingerprint(const std::vector<std::uint16_t>& red, const std::vector<std::uint16_t>& green,
                               const std::vector<std::uint16_t>& blue);

// `table` (levels 0...1) linearly resampled to `size` 16-bit levels; out-of-range levels are
// clamped and NaN reads as 0.
std::vector<std::uint16_t> resampleGammaTable(std::span<const float> table, std::size_t size);

} // namespace platform::native
