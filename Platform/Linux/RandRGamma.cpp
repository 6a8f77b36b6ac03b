#include "Platform/Linux/RandRGamma.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "ZelkKit/Utilities/ZelkAppLogger.hpp"
#include "ZelkKit/Utilities/ZelkFiles.hpp"
#include "ZelkKit/Utilities/ZelkJSON.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace platform::native {

std::vector<std::uint16_t> resampleGammaTable(std::span<const float> table, std::size_t size) {
    std::vector<std::uint16_t> ramp(size, 0);
    if (table.empty() || size == 0)
        return ramp;
    auto level = [&](std::size_t i) {
        const float value = table[i];
        return std::isnan(value) ? 0.0 : std::clamp(static_cast<double>(value), 0.0, 1.0);
    };
    for (std::size_t i = 0; i < size; ++i) {
        double value = level(0);
        if (table.size() > 1 && size > 1) {
            const double position = static_cast<double>(i) * static_cast<double>(table.size() - 1) /
                                    static_cast<double>(size - 1);
            const auto below = std::min(static_cast<std::size_t>(position), table.size() - 1);
            const auto above = std::min(below + 1, table.size() - 1);
            const double fraction = position - static_cast<double>(below);
            value = level(below) + (level(above) - level(below)) * fraction;
        }
        ramp[i] = static_cast<std::uint16_t>(std::lround(value * 65535.0));
    }
    return ramp;
}

namespace {

using Ramp = std::vector<std::uint16_t>;

// `first` runs just before the ramps are set, in the same flush, so the server applies both or
// neither.
DisplayStatus setRamps(Display* display, RRCrtc crtc, const Ramp& red, const Ramp& green, const Ramp& blue,
                       const std::function<void()>& first = {}) {
    XRRCrtcGamma* gamma = XRRAllocGamma(static_cast<int>(red.size()));
    if (!gamma)
        return kDisplayFailure;
    std::copy(red.begin(), red.end(), gamma->red);
    std::copy(green.begin(), green.end(), gamma->green);
    std::copy(blue.begin(), blue.end(), gamma->blue);
    const int status = trapErrors(display, [&] {
        if (first)
            first();
        XRRSetCrtcGamma(display, crtc, gamma);
        return 0;
    });
    XRRFreeGamma(gamma);
    return status;
}

// 0 when the CRTC has no gamma ramps (or vanished meanwhile).
int gammaSize(Display* display, RRCrtc crtc) {
    int size = 0;
    const int error = trapErrors(display, [&] {
        size = XRRGetCrtcGammaSize(display, crtc);
        return 0;
    });
    return error == 0 ? size : 0;
}

std::vector<std::uint16_t> identityRamp(std::size_t size) {
    const float ends[] = {0.0f, 1.0f};
    return resampleGammaTable(ends, size);
}

// The CRTC's current ramps; all empty when they cannot be read or are not `size` long.
std::array<std::vector<std::uint16_t>, 3> currentRamps(Display* display, RRCrtc crtc, int size) {
    std::array<std::vector<std::uint16_t>, 3> ramps;
    (void)trapErrors(display, [&] {
        if (XRRCrtcGamma* current = XRRGetCrtcGamma(display, crtc)) {
            if (current->size == size) {
                ramps[0].assign(current->red, current->red + size);
                ramps[1].assign(current->green, current->green + size);
                ramps[2].assign(current->blue, current->blue + size);
            }
            XRRFreeGamma(current);
        }
        return 0;
    });
    return ramps;
}

constexpr const char* kRecordPrefix = "gamma-";
constexpr const char* kRecordSuffix = ".json";
// Far beyond the record of a desk of 16 CRTCs with 4096-level ramps.
constexpr std::size_t kRecordLimit = 4 * 1024 * 1024;
constexpr const char* kMarkProperty = "_ZELK_GAMMA_SET";

std::string hex(std::uint64_t value) {
    char buffer[17];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value, 16).ptr;
    return {buffer, end};
}

// `text` as a whole number in `base`; nullopt when it is anything else.
template <class Number> std::optional<Number> numberFrom(std::string_view text, int base = 10) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// What /proc says of a process: its state letter and when it started, in clock ticks since boot
// (with the pid it names one process, also after the pid is used again). Nullopt when it cannot be
// read (no such process).
struct ProcessStat {
    char state = '?';
    std::uint64_t started = 0;
};
std::optional<ProcessStat> processStat(long pid) {
    auto bytes = zelk::files::readAll("/proc/" + std::to_string(pid) + "/stat", 4096);
    if (!bytes.ok())
        return std::nullopt;
    const std::string& stat = bytes.value();
    // The command name may hold blanks and parentheses: the fields count from the last ')'.
    auto position = stat.rfind(')');
    if (position == std::string::npos)
        return std::nullopt;
    // Field 3 (the state) follows the ')'; field 22 is the start time.
    std::istringstream fields(stat.substr(position + 1));
    std::string field;
    ProcessStat result;
    for (int number = 3; number <= 22 && fields >> field; ++number) {
        if (number == 3 && field.size() == 1)
            result.state = field[0];
        if (number == 22)
            result.started = numberFrom<std::uint64_t>(field).value_or(0);
    }
    return result;
}

std::uint64_t processStartTime(long pid) {
    const auto stat = processStat(pid);
    return stat ? stat->started : 0;
}

// A killed process that its parent has not reaped yet is a zombie (Z), or on its way out (X): it
// still answers kill(pid, 0) with its start time, but it will never give its ramps back.
bool processRuns(long pid, std::uint64_t startTime) {
    if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM))
        return false;
    const auto now = processStat(pid);
    if (now && (now->state == 'Z' || now->state == 'X'))
        return false;
    return !now || now->started == 0 || startTime == 0 || now->started == startTime;
}

GammaOutputIdentity identityOf(Display* display, const RandROutputInfo& output) {
    GammaOutputIdentity identity{output.name, std::nullopt};
    if (const auto edid = parseEdid(readOutputEdid(display, output.id)))
        identity.monitor = std::array{edid->vendor, edid->product, edid->serial};
    return identity;
}

// A ramp that a CRTC could have had: levels that never decrease and are not all zero.
bool plausibleRamp(const Ramp& ramp) {
    return !ramp.empty() && std::is_sorted(ramp.begin(), ramp.end()) && ramp.back() != 0;
}

// What an ended process set, as its mark on the root window says.
struct Mark {
    long pid = 0;
    std::uint64_t started = 0;
    std::map<std::uint32_t, std::uint64_t> fingerprints; // by CRTC
};

std::optional<Mark> readMark(Display* display, Window root, Atom property) {
    std::string text;
    (void)trapErrors(display, [&] {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, root, property, 0, 1024, False, XA_STRING, &type, &format, &count,
                               &remaining, &data) == Success &&
            data && format == 8)
            text.assign(reinterpret_cast<const char*>(data), count);
        if (data)
            XFree(data);
        return 0;
    });
    std::istringstream words(text);
    std::string pid, started, word;
    if (!(words >> pid >> started))
        return std::nullopt;
    Mark mark;
    const auto pidNumber = numberFrom<long>(pid);
    const auto startedNumber = numberFrom<std::uint64_t>(started);
    if (!pidNumber || !startedNumber)
        return std::nullopt;
    mark.pid = *pidNumber;
    mark.started = *startedNumber;
    while (words >> word) {
        const auto colon = word.find(':');
        const auto crtc = numberFrom<std::uint32_t>(std::string_view(word).substr(0, colon));
        const auto fingerprint =
            colon == std::string::npos
                ? std::nullopt
                : numberFrom<std::uint64_t>(std::string_view(word).substr(colon + 1), 16);
        if (!crtc || !fingerprint)
            return std::nullopt;
        mark.fingerprints[*crtc] = *fingerprint;
    }
    return mark;
}

// The bytes of a record, or why it is refused: only the user's own regular file is read, never
// through a link, never waiting for a FIFO's writer, never more than kRecordLimit bytes.
zelk::Result<std::string, std::string> readRecordFile(const std::filesystem::path& file) {
    const std::string tooLarge = "larger than " + std::to_string(kRecordLimit / (1024 * 1024)) + " MiB";
    // The entry itself says best why it is refused; the read checks it all again on the file it opens.
    struct stat info {};
    if (::lstat(file.c_str(), &info) == 0) {
        if (S_ISLNK(info.st_mode))
            return zelk::fail(std::string("a symbolic link"));
        if (S_ISDIR(info.st_mode))
            return zelk::fail(std::string("a folder"));
        if (!S_ISREG(info.st_mode))
            return zelk::fail(std::string("not a regular file"));
        if (info.st_uid != ::geteuid())
            return zelk::fail(std::string("owned by another user"));
    }
    auto bytes = zelk::files::readAll(file, kRecordLimit, zelk::files::Trust::ownOnly);
    if (!bytes)
        return zelk::fail(
            bytes.error() == std::errc::file_too_large ? tooLarge : "unreadable: " + bytes.error().message());
    if (bytes->empty())
        return zelk::fail(std::string("empty"));
    return std::move(*bytes);
}

using RecordEntry = GammaRecordEntry;
struct Record {
    std::string server;
    std::uint64_t started = 0;
    std::vector<RecordEntry> crtcs;
};

std::uint32_t toUInt32(const zelk::json::Json& value) {
    const auto number = zelk::json::toUInt64(value);
    if (number > 0xFFFFFFFFu)
        throw zelk::json::DecodeError("integer out of range");
    return static_cast<std::uint32_t>(number);
}

// A ramp of 16-bit levels from the record.
Ramp toRamp(const zelk::json::Json& value) {
    Ramp ramp;
    for (const auto& level : zelk::json::toArray(value)) {
        const auto number = zelk::json::toUInt64(level);
        if (number > 0xFFFF)
            throw zelk::json::DecodeError("level out of range");
        ramp.push_back(static_cast<std::uint16_t>(number));
    }
    return ramp;
}

// An output name as RandR gives them: printable ASCII without blanks.
bool plausibleOutputName(const std::string& name) {
    return !name.empty() && name.size() <= 64 &&
           std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

RecordEntry toEntry(const zelk::json::Json& value) {
    using namespace zelk::json;
    RecordEntry entry;
    entry.crtc = required(value, "crtc", toUInt32);
    entry.output.name = required(value, "output", toString);
    if (!plausibleOutputName(entry.output.name))
        throw DecodeError("not an output name");
    if (const Json* monitor = member(value, "monitor")) {
        const auto& numbers = toArray(*monitor);
        if (numbers.size() != 3)
            throw DecodeError("not a monitor");
        entry.output.monitor = std::array{toUInt32(numbers[0]), toUInt32(numbers[1]), toUInt32(numbers[2])};
    }
    entry.red = required(value, "red", toRamp);
    entry.green = required(value, "green", toRamp);
    entry.blue = required(value, "blue", toRamp);
    // Empty ramps would be given to a CRTC without gamma; three of unequal length to none.
    if (entry.red.empty() || entry.green.size() != entry.red.size() || entry.blue.size() != entry.red.size())
        throw DecodeError("ramps of no or unequal length");
    if (const Json* set = member(value, "set")) {
        const auto text = toString(*set);
        entry.lastSet = text.size() <= 16 ? numberFrom<std::uint64_t>(text, 16) : std::nullopt;
        if (!entry.lastSet || text != hex(*entry.lastSet))
            throw DecodeError("not a fingerprint");
    }
    return entry;
}

// The record of process `pid`; nullopt when the bytes are anything else. The bounded parser
// refuses a nesting deep enough to exhaust the stack, wherever it is.
std::optional<Record> recordFrom(const std::string& bytes, long pid) {
    using namespace zelk::json;
    const auto json = parse(bytes);
    if (!json)
        return std::nullopt;
    try {
        Record record;
        record.server = required(*json, "server", toString);
        record.started = required(*json, "started", toUInt64);
        if (required(*json, "pid", toInt64) != pid)
            return std::nullopt;
        for (const auto& value : required(*json, "crtcs", toArray))
            record.crtcs.push_back(toEntry(value));
        if (record.crtcs.empty())
            return std::nullopt;
        return record;
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

enum class Outcome {
    restored, // given back
    dropped,  // nothing to give back: another program changed the ramps since, or nobody can tell
    waiting,  // the monitor is not driven by its output now
    refused,  // names what no CRTC could have had
};

// Gives back the ramps of one entry of an ended process's record, when the monitor the entry
// names is driven by its output and that output's CRTC still carries `lastSet`, the fingerprint
// of what that process set last (a later change by another program stays). When the entry is
// refused, `refusal` says why (unless it already does).
Outcome giveBack(Display* x, const RandRSnapshot& snapshot, const RecordEntry& entry,
                 std::optional<std::uint64_t> lastSet, std::string& refusal) {
    auto refuse = [&](const std::string& reason) {
        if (refusal.empty())
            refusal = reason;
        return Outcome::refused;
    };
    const auto crtcName = "CRTC " + std::to_string(entry.crtc);
    if (!plausibleRamp(entry.red) || !plausibleRamp(entry.green) || !plausibleRamp(entry.blue))
        return refuse("ramps for " + crtcName + " that decrease or are all zero");
    const RandROutputInfo* output = nullptr;
    const RandRCrtcInfo* crtc = nullptr;
    for (const auto& candidate : snapshot.outputs)
        if (candidate.name == entry.output.name) {
            output = &candidate;
            crtc = snapshot.activeCrtc(candidate);
        }
    // Switched off, undocked or showing another monitor for now: the entry waits for its monitor,
    // when it can tell then whether its ramps are still there.
    if (!crtc || identityOf(x, *output) != entry.output)
        return lastSet ? Outcome::waiting : Outcome::dropped;
    const auto onName = "CRTC " + std::to_string(crtc->id);
    const int size = gammaSize(x, crtc->id);
    const auto count = static_cast<std::size_t>(std::max(size, 0));
    if (entry.red.size() != count)
        return refuse("ramps of " + std::to_string(entry.red.size()) + " levels where " + onName + " has " +
                      std::to_string(count));
    const auto now = currentRamps(x, crtc->id, size);
    if (!lastSet || now[0].empty() || gammaFingerprint(now[0], now[1], now[2]) != *lastSet)
        return Outcome::dropped;
    return setRamps(x, crtc->id, entry.red, entry.green, entry.blue) == kDisplaySuccess ? Outcome::restored
                                                                                          : Outcome::dropped;
}

// Renames a refused record out of the listing's way, as "<name>.refused" (then "-2", "-3", ...
// when taken), so that it is never read again and nothing of it is lost.
zelk::Result<std::filesystem::path, std::error_code> setAside(const std::filesystem::path& file) {
    std::error_code error;
    for (int attempt = 1; attempt <= 100; ++attempt) {
        auto aside = file;
        aside += ".refused";
        if (attempt > 1)
            aside += "-" + std::to_string(attempt);
        if (std::filesystem::symlink_status(aside, error).type() != std::filesystem::file_type::not_found)
            continue;
        std::filesystem::rename(file, aside, error);
        if (error)
            return zelk::fail(error);
        return aside;
    }
    return zelk::fail(std::make_error_code(std::errc::file_exists));
}

nlohmann::json monitorJSON(const GammaOutputIdentity& output) {
    return output.monitor ? nlohmann::json(*output.monitor) : nlohmann::json();
}

} // namespace

std::uint64_t gammaFingerprint(const std::vector<std::uint16_t>& red, const std::vector<std::uint16_t>& green,
                               const std::vector<std::uint16_t>& blue) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const auto* ramp : {&red, &green, &blue}) {
        for (std::uint16_t level : *ramp) {
            for (int shift : {0, 8}) {
                hash ^= static_cast<std::uint8_t>(level >> shift);
                hash *= 0x100000001b3ULL;
            }
        }
        hash ^= 0xFF; // ends each ramp, so that levels cannot move from one ramp to the next
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

RandRGammaTables::RandRGammaTables(std::shared_ptr<X11Session> session, std::filesystem::path recordFolder,
                                   Report report, std::shared_ptr<DisplayReconfigurationSource> reconfiguration)
    : session_(std::move(session)), recordFolder_(std::move(recordFolder)), report_(std::move(report)),
      reconfiguration_(std::move(reconfiguration)) {
    if (recordFolder_.empty())
        return;
    server_ = DisplayString(session_->display());
    started_ = processStartTime(::getpid());
    recordFile_ = recordFolder_ / (kRecordPrefix + std::to_string(::getpid()) + kRecordSuffix);
    {
        auto guard = session_->lock();
        markAtom_ = XInternAtom(session_->display(), kMarkProperty, False);
    }
    restoreLeftByEndedProcesses();
    bool waits = false;
    {
        auto guard = session_->lock();
        waits = !waiting_.empty();
    }
    // The monitors of waiting entries come back through reconfigurations.
    if (waits && reconfiguration_) {
        const auto registration =
            reconfiguration_->registerCallback([this](DisplayID, std::uint32_t) { onReconfiguration(); });
        if (registration.status == kDisplaySuccess)
            registration_ = registration.token;
    }
}

RandRGammaTables::~RandRGammaTables() {
    if (registration_)
        reconfiguration_->removeCallback(*registration_);
}

void RandRGammaTables::writeRecord() {
    if (recordFile_.empty())
        return;
    if (saved_.empty() && waiting_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(recordFile_, ignored);
        return;
    }
    nlohmann::json crtcs = nlohmann::json::array();
    for (const auto& [crtc, original] : saved_)
        crtcs.push_back({{"crtc", crtc},
                         {"output", original.output.name},
                         {"monitor", monitorJSON(original.output)},
                         {"red", original.red},
                         {"green", original.green},
                         {"blue", original.blue}});
    // What a waiting entry's process set last is gone from the mark once this process sets its
    // own: the entry says it itself.
    for (const auto& entry : waiting_)
        crtcs.push_back({{"crtc", entry.crtc},
                         {"output", entry.output.name},
                         {"monitor", monitorJSON(entry.output)},
                         {"red", entry.red},
                         {"green", entry.green},
                         {"blue", entry.blue},
                         {"set", hex(entry.lastSet.value_or(0))}});
    const nlohmann::json record{{"server", server_},
                                {"pid", static_cast<long>(::getpid())},
                                {"started", started_},
                                {"crtcs", std::move(crtcs)}};
    if (!zelk::files::createDirectories(recordFolder_).ok())
        return;
    // Not flushed: the record is of use only while this X server runs, and a crash of the system
    // ends the server and its ramps too; a killed process leaves the file complete all the same.
    (void)zelk::files::writeAtomically(recordFile_, record.dump(), zelk::files::privateFileMode,
                                       zelk::files::Flush::no);
}

void RandRGammaTables::writeMark() {
    if (recordFile_.empty() || markAtom_ == None)
        return;
    Display* x = session_->display();
    if (lastSet_.empty()) {
        XDeleteProperty(x, session_->root(), markAtom_);
        return;
    }
    std::string text = std::to_string(::getpid()) + ' ' + std::to_string(started_);
    for (const auto& [crtc, fingerprint] : lastSet_)
        text += ' ' + std::to_string(crtc) + ':' + hex(fingerprint);
    XChangeProperty(x, session_->root(), markAtom_, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

void RandRGammaTables::say(const std::vector<std::string>& warnings, int restored) const {
    auto line = [&](ZelkLogLevel level, const std::string& message) {
        if (report_)
            report_(level, message);
        else
            ZelkAppLogger::shared("ZelkDisplay").log(level, "gamma", message);
    };
    for (const auto& warning : warnings)
        line(ZelkLogLevel::warn, warning);
    if (restored > 0)
        line(ZelkLogLevel::info,
             "Restored gamma left by an ended process on " + std::to_string(restored) + " display(s)");
}

void RandRGammaTables::restoreLeftByEndedProcesses() {
    std::error_code error;
    std::vector<std::filesystem::path> records;
    for (std::filesystem::directory_iterator it(recordFolder_, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(kRecordPrefix) && name.ends_with(kRecordSuffix))
            records.push_back(it->path());
    }
    std::sort(records.begin(), records.end());
    int restored = 0;
    auto guard = session_->lock();
    auto snapshot = session_->snapshot(false);
    if (!snapshot)
        return; // nothing can be checked against the server: the records wait for the next start
    Display* x = session_->display();
    const auto mark = readMark(x, session_->root(), markAtom_);
    std::vector<std::string> lines;
    std::vector<std::filesystem::path> spent;
    for (const auto& file : records) {
        const std::string name = file.filename().string();
        const auto pid = numberFrom<long>(std::string_view(name).substr(
            std::string_view(kRecordPrefix).size(),
            name.size() - std::string_view(kRecordPrefix).size() - std::string_view(kRecordSuffix).size()));
        auto bytes = readRecordFile(file);
        std::string refusal = bytes ? std::string() : bytes.error();
        const auto record = bytes && pid ? recordFrom(*bytes, *pid) : std::nullopt;
        if (refusal.empty() && (!record || !pid || *pid <= 0))
            refusal = "not a gamma record";
        // A running process's record is its own; another X server's waits for a start there.
        if (refusal.empty() && (processRuns(*pid, record->started) || record->server != server_))
            continue;
        if (refusal.empty()) {
            const bool marked = mark && mark->pid == *pid && mark->started == record->started;
            std::vector<RecordEntry> waiting;
            for (const auto& entry : record->crtcs) {
                std::optional<std::uint64_t> last = entry.lastSet;
                if (!last && marked && mark->fingerprints.contains(entry.crtc))
                    last = mark->fingerprints.at(entry.crtc);
                const auto outcome = giveBack(x, *snapshot, entry, last, refusal);
                if (outcome == Outcome::restored)
                    ++restored;
                else if (outcome == Outcome::waiting) {
                    waiting.push_back(entry);
                    waiting.back().lastSet = last;
                }
            }
            if (marked) // spent: the next start must not take it for a later process's
                (void)trapErrors(x, [&] {
                    XDeleteProperty(x, session_->root(), markAtom_);
                    return 0;
                });
            if (refusal.empty())
                for (auto& entry : waiting)
                    if (std::find(waiting_.begin(), waiting_.end(), entry) == waiting_.end())
                        waiting_.push_back(std::move(entry));
        }
        if (refusal.empty()) {
            spent.push_back(file);
            continue;
        }
        auto aside = setAside(file);
        lines.push_back(aside ? "Set gamma record " + name + " aside as " + aside->filename().string() +
                                    ": " + refusal
                              : "Could not set gamma record " + name + " aside (" + refusal +
                                    "): " + aside.error().message());
    }
    // The waiting entries are in this process's record before the records they came from go, so
    // that a crash in between loses none of them.
    if (!waiting_.empty())
        writeRecord();
    for (const auto& file : spent)
        std::filesystem::remove(file, error);
    guard.unlock();
    say(lines, restored);
}

bool RandRGammaTables::settleWaiting(const RandRSnapshot& snapshot, std::vector<std::string>& warnings,
                                     int& restored) {
    Display* x = session_->display();
    bool settled = false;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        std::string refusal;
        const auto outcome = giveBack(x, snapshot, *it, it->lastSet, refusal);
        if (outcome == Outcome::waiting) {
            ++it;
            continue;
        }
        if (outcome == Outcome::restored)
            ++restored;
        if (outcome == Outcome::refused)
            warnings.push_back("Dropped the gamma an ended process left for output " + it->output.name + ": " +
                               refusal);
        it = waiting_.erase(it);
        settled = true;
    }
    return settled;
}

void RandRGammaTables::onReconfiguration() {
    std::vector<std::string> warnings;
    int restored = 0;
    {
        auto guard = session_->lock();
        if (waiting_.empty())
            return;
        auto snapshot = session_->snapshot(false);
        if (!snapshot || !settleWaiting(*snapshot, warnings, restored))
            return;
        writeRecord();
    }
    say(warnings, restored);
}

DisplayStatus RandRGammaTables::setTransferTables(DisplayID display, std::span<const float> red,
                                                  std::span<const float> green, std::span<const float> blue) {
    if (red.empty() || red.size() != green.size() || red.size() != blue.size())
        return kDisplayIllegalArgument;
    auto guard = session_->lock();
    auto snapshot = session_->snapshot(false);
    if (!snapshot)
        return kDisplayCannotComplete;
    const auto* output = snapshot->output(display);
    const auto* crtc = output ? snapshot->activeCrtc(*output) : nullptr;
    if (!crtc)
        return kDisplayIllegalArgument;

    Display* x = session_->display();
    const int size = gammaSize(x, crtc->id);
    if (size <= 1)
        return kDisplayCannotComplete;
    const auto count = static_cast<std::size_t>(size);

    // What an ended process left on this monitor goes back first, so that the ramps saved below
    // are the ones to give back, not that process's.
    std::vector<std::string> warnings;
    int restored = 0;
    if (!waiting_.empty() && settleWaiting(*snapshot, warnings, restored))
        writeRecord();

    // The record changes only when what it gives back does: a CRTC touched for the first time,
    // or another monitor on a CRTC touched before (its saved ramps are still the CRTC's from
    // before this process changed it).
    auto identity = recordFile_.empty() ? GammaOutputIdentity{} : identityOf(x, *output);
    auto saved = saved_.find(crtc->id);
    if (saved == saved_.end()) {
        auto current = currentRamps(x, crtc->id, size);
        if (current[0].empty()) // unknown: given back as identity
            current.fill(identityRamp(count));
        saved_[crtc->id] =
            Saved{std::move(identity), std::move(current[0]), std::move(current[1]), std::move(current[2])};
        writeRecord();
    } else if (saved->second.output != identity) {
        saved->second.output = std::move(identity);
        writeRecord();
    }
    auto newRed = resampleGammaTable(red, count);
    auto newGreen = resampleGammaTable(green, count);
    auto newBlue = resampleGammaTable(blue, count);
    lastSet_[crtc->id] = gammaFingerprint(newRed, newGreen, newBlue);
    const auto status = setRamps(x, crtc->id, newRed, newGreen, newBlue, [this] { writeMark(); });
    guard.unlock();
    say(warnings, restored);
    return status;
}

void RandRGammaTables::restoreSystemColor() {
    auto guard = session_->lock();
    auto snapshot = session_->snapshot(false);
    if (!snapshot)
        return;
    Display* x = session_->display();
    std::vector<std::string> warnings;
    int restored = 0;
    // What still waits for its monitor stays in the record, for a later reconfiguration or start.
    const bool settled = !waiting_.empty() && settleWaiting(*snapshot, warnings, restored);
    const auto savedBefore = saved_.size();
    // Only the CRTCs this process changed: the others may carry another program's calibration.
    for (auto it = saved_.begin(); it != saved_.end();) {
        const auto* crtc = snapshot->crtc(it->first);
        if (!crtc || crtc->mode == 0) {
            ++it; // off for now: given back once it runs again and is restored then
            continue;
        }
        const int size = gammaSize(x, crtc->id);
        if (size <= 1) {
            ++it;
            continue;
        }
        const auto count = static_cast<std::size_t>(size);
        const Saved& original = it->second;
        if (original.red.size() == count)
            (void)setRamps(x, crtc->id, original.red, original.green, original.blue);
        else {
            const auto identity = identityRamp(count);
            (void)setRamps(x, crtc->id, identity, identity, identity);
        }
        // Given back: a later change saves what the CRTC has then.
        lastSet_.erase(it->first);
        it = saved_.erase(it);
    }
    if (saved_.size() != savedBefore)
        (void)trapErrors(x, [this] {
            writeMark();
            return 0;
        });
    if (saved_.size() != savedBefore || settled)
        writeRecord();
    guard.unlock();
    say(warnings, restored);
}

} // namespace platform::native
