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

// When the process started, in clock ticks since boot: with the pid it names one process, also
// after the pid is used again. 0 when it cannot be read (no such process).
std::uint64_t processStartTime(long pid) {
    auto bytes = zelk::files::readAll("/proc/" + std::to_string(pid) + "/stat", 4096);
    if (!bytes.ok())
        return 0;
    const std::string& stat = bytes.value();
    // The command name may hold blanks and parentheses: the fields count from the last ')'.
    auto position = stat.rfind(')');
    if (position == std::string::npos)
        return 0;
    // Field 22 is the start time; field 3 follows the ')'.
    std::istringstream fields(stat.substr(position + 1));
    std::string field;
    for (int number = 3; number <= 22 && fields >> field; ++number)
        if (number == 22)
            return numberFrom<std::uint64_t>(field).value_or(0);
    return 0;
}

bool processRuns(long pid, std::uint64_t startTime) {
    if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM))
        return false;
    const auto now = processStartTime(pid);
    return now == 0 || startTime == 0 || now == startTime;
}

GammaOutputIdentity identityOf(Display* display, const RandROutputInfo& output) {
    GammaOutputIdentity identity{output.name, std::nullopt};
    if (const auto edid = parseEdid(readOutputEdid(display, output.id)))
        identity.monitor = std::array{edid->vendor, edid->product, edid->serial};
    return identity;
}

// A ramp that a CRTC could have had: `size` levels that never decrease and are not all zero.
bool plausibleRamp(const Ramp& ramp, std::size_t size) {
    return ramp.size() == size && std::is_sorted(ramp.begin(), ramp.end()) && ramp.back() != 0;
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

struct RecordEntry {
    std::uint32_t crtc = 0;
    GammaOutputIdentity output;
    Ramp red, green, blue;
};
struct Record {
    std::string server;
    std::uint64_t started = 0;
    std::vector<RecordEntry> crtcs;
};

// A ramp of 16-bit levels from the record; nullopt when it is anything else.
std::optional<Ramp> rampFrom(const nlohmann::json& value) {
    if (!value.is_array())
        return std::nullopt;
    Ramp ramp;
    ramp.reserve(value.size());
    for (const auto& level : value) {
        if (!level.is_number_unsigned() || level.get<std::uint64_t>() > 0xFFFF)
            return std::nullopt;
        ramp.push_back(static_cast<std::uint16_t>(level.get<std::uint64_t>()));
    }
    return ramp;
}

std::optional<std::uint32_t> uint32From(const nlohmann::json& value) {
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 0xFFFFFFFFu)
        return std::nullopt;
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

// An output name as RandR gives them: printable ASCII without blanks.
bool plausibleOutputName(const std::string& name) {
    return !name.empty() && name.size() <= 64 &&
           std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

std::optional<RecordEntry> entryFrom(const nlohmann::json& value) {
    if (!value.is_object() || !value.contains("crtc") || !value.contains("output") ||
        !value["output"].is_string())
        return std::nullopt;
    RecordEntry entry;
    const auto crtc = uint32From(value["crtc"]);
    entry.output.name = value["output"].get<std::string>();
    if (!crtc || !plausibleOutputName(entry.output.name))
        return std::nullopt;
    entry.crtc = *crtc;
    if (const auto monitor = value.value("monitor", nlohmann::json()); !monitor.is_null()) {
        if (!monitor.is_array() || monitor.size() != 3)
            return std::nullopt;
        std::array<std::uint32_t, 3> numbers{};
        for (std::size_t i = 0; i < 3; ++i) {
            const auto number = uint32From(monitor[i]);
            if (!number)
                return std::nullopt;
            numbers[i] = *number;
        }
        entry.output.monitor = numbers;
    }
    auto red = rampFrom(value.value("red", nlohmann::json()));
    auto green = rampFrom(value.value("green", nlohmann::json()));
    auto blue = rampFrom(value.value("blue", nlohmann::json()));
    if (!red || !green || !blue)
        return std::nullopt;
    entry.red = std::move(*red);
    entry.green = std::move(*green);
    entry.blue = std::move(*blue);
    return entry;
}

std::optional<Record> recordFrom(const std::string& bytes) {
    const auto json = nlohmann::json::parse(bytes, nullptr, false);
    if (!json.is_object() || !json.contains("server") || !json["server"].is_string() ||
        !json.contains("started") || !json["started"].is_number_unsigned() || !json.contains("crtcs") ||
        !json["crtcs"].is_array() || json["crtcs"].empty())
        return std::nullopt;
    Record record{json["server"].get<std::string>(), json["started"].get<std::uint64_t>(), {}};
    for (const auto& value : json["crtcs"]) {
        auto entry = entryFrom(value);
        if (!entry)
            return std::nullopt;
        record.crtcs.push_back(std::move(*entry));
    }
    return record;
}

// Gives back the ramps of one CRTC of an ended process's record, when that CRTC still drives the
// monitor the record names and still carries `lastSet`, the fingerprint of what that process set
// last (a later change by another program stays). When the entry names what cannot be given back,
// `refusal` says why (unless it already does).
bool giveBack(Display* x, const RandRSnapshot& snapshot, const RecordEntry& entry,
              std::optional<std::uint64_t> lastSet, std::string& refusal) {
    auto refuse = [&](const std::string& reason) {
        if (refusal.empty())
            refusal = reason;
        return false;
    };
    const auto crtcName = "CRTC " + std::to_string(entry.crtc);
    const auto* crtc = snapshot.crtc(entry.crtc);
    if (!crtc || crtc->mode == 0)
        return refuse(crtcName + " is off or unknown");
    const RandROutputInfo* output = nullptr;
    for (const auto id : crtc->outputs)
        if (const auto* candidate = snapshot.output(id); candidate && candidate->name == entry.output.name)
            output = candidate;
    if (!output)
        return refuse("output " + entry.output.name + " is not on " + crtcName);
    if (identityOf(x, *output) != entry.output)
        return refuse("another monitor is on output " + entry.output.name);
    const int size = gammaSize(x, crtc->id);
    const auto count = static_cast<std::size_t>(std::max(size, 0));
    if (entry.red.size() != count || entry.green.size() != count || entry.blue.size() != count)
        return refuse("ramps of " + std::to_string(entry.red.size()) + " levels where " + crtcName + " has " +
                      std::to_string(count));
    if (!plausibleRamp(entry.red, count) || !plausibleRamp(entry.green, count) ||
        !plausibleRamp(entry.blue, count))
        return refuse("ramps for " + crtcName + " that decrease or are all zero");
    const auto now = currentRamps(x, crtc->id, size);
    if (!lastSet || now[0].empty() || gammaFingerprint(now[0], now[1], now[2]) != *lastSet)
        return false;
    return setRamps(x, crtc->id, entry.red, entry.green, entry.blue) == kDisplaySuccess;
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
                                   Report report)
    : session_(std::move(session)), recordFolder_(std::move(recordFolder)) {
    if (recordFolder_.empty())
        return;
    server_ = DisplayString(session_->display());
    started_ = processStartTime(::getpid());
    recordFile_ = recordFolder_ / (kRecordPrefix + std::to_string(::getpid()) + kRecordSuffix);
    {
        auto guard = session_->lock();
        markAtom_ = XInternAtom(session_->display(), kMarkProperty, False);
    }
    restoreLeftByEndedProcesses(report);
}

void RandRGammaTables::writeRecord() {
    if (recordFile_.empty())
        return;
    if (saved_.empty()) {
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

void RandRGammaTables::restoreLeftByEndedProcesses(const Report& report) {
    auto say = [&](ZelkLogLevel level, const std::string& message) {
        if (report)
            report(level, message);
        else
            ZelkAppLogger::shared("ZelkDisplay").log(level, "gamma", message);
    };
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
    for (const auto& file : records) {
        const std::string name = file.filename().string();
        const auto pid = numberFrom<long>(std::string_view(name).substr(
            std::string_view(kRecordPrefix).size(),
            name.size() - std::string_view(kRecordPrefix).size() - std::string_view(kRecordSuffix).size()));
        auto bytes = readRecordFile(file);
        std::string refusal = bytes ? std::string() : bytes.error();
        const auto record = bytes ? recordFrom(*bytes) : std::nullopt;
        if (refusal.empty() && (!record || !pid || *pid <= 0))
            refusal = "not a gamma record";
        // A running process's record is its own; another X server's waits for a start there.
        if (refusal.empty() && (processRuns(*pid, record->started) || record->server != server_))
            continue;
        if (refusal.empty()) {
            const bool marked = mark && mark->pid == *pid && mark->started == record->started;
            for (const auto& entry : record->crtcs) {
                std::optional<std::uint64_t> last;
                if (marked && mark->fingerprints.contains(entry.crtc))
                    last = mark->fingerprints.at(entry.crtc);
                if (giveBack(x, *snapshot, entry, last, refusal))
                    ++restored;
            }
            if (marked) // spent: the next start must not take it for a later process's
                (void)trapErrors(x, [&] {
                    XDeleteProperty(x, session_->root(), markAtom_);
                    return 0;
                });
        }
        if (refusal.empty()) {
            std::filesystem::remove(file, error);
            continue;
        }
        auto aside = setAside(file);
        lines.push_back(aside ? "Set gamma record " + name + " aside as " + aside->filename().string() +
                                    ": " + refusal
                              : "Could not set gamma record " + name + " aside (" + refusal +
                                    "): " + aside.error().message());
    }
    guard.unlock();
    for (const auto& line : lines)
        say(ZelkLogLevel::warn, line);
    if (restored > 0)
        say(ZelkLogLevel::info,
            "Restored gamma left by an ended process on " + std::to_string(restored) + " display(s)");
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
    return setRamps(x, crtc->id, newRed, newGreen, newBlue, [this] { writeMark(); });
}

void RandRGammaTables::restoreSystemColor() {
    auto guard = session_->lock();
    auto snapshot = session_->snapshot(false);
    if (!snapshot)
        return;
    Display* x = session_->display();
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
    if (saved_.size() == savedBefore)
        return;
    (void)trapErrors(x, [this] {
        writeMark();
        return 0;
    });
    writeRecord();
}

} // namespace platform::native
