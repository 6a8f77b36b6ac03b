#include "Platform/Linux/RandRGamma.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <sstream>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "ZelkKit/Utilities/ZelkAppLogger.hpp"
#include "ZelkKit/Utilities/ZelkFiles.hpp"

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

DisplayStatus setRamps(Display* display, RRCrtc crtc, const std::vector<std::uint16_t>& red,
                       const std::vector<std::uint16_t>& green, const std::vector<std::uint16_t>& blue) {
    XRRCrtcGamma* gamma = XRRAllocGamma(static_cast<int>(red.size()));
    if (!gamma)
        return kDisplayFailure;
    std::copy(red.begin(), red.end(), gamma->red);
    std::copy(green.begin(), green.end(), gamma->green);
    std::copy(blue.begin(), blue.end(), gamma->blue);
    const int status = trapErrors(display, [&] {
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

std::string hex(std::uint64_t value) {
    char buffer[17];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value, 16).ptr;
    return {buffer, end};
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
        if (number == 22) {
            std::uint64_t value = 0;
            if (std::from_chars(field.data(), field.data() + field.size(), value).ec == std::errc())
                return value;
        }
    return 0;
}

bool processRuns(long pid, std::uint64_t startTime) {
    if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM))
        return false;
    const auto now = processStartTime(pid);
    return now == 0 || startTime == 0 || now == startTime;
}

nlohmann::json rampJSON(const std::vector<std::uint16_t>& ramp) {
    return nlohmann::json(ramp);
}

// A ramp of 16-bit levels from the record; nullopt when it is anything else.
std::optional<std::vector<std::uint16_t>> rampFrom(const nlohmann::json& value) {
    if (!value.is_array())
        return std::nullopt;
    std::vector<std::uint16_t> ramp;
    ramp.reserve(value.size());
    for (const auto& level : value) {
        if (!level.is_number_unsigned() || level.get<std::uint64_t>() > 0xFFFF)
            return std::nullopt;
        ramp.push_back(static_cast<std::uint16_t>(level.get<std::uint64_t>()));
    }
    return ramp;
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
    recordFile_ = recordFolder_ / (kRecordPrefix + std::to_string(::getpid()) + kRecordSuffix);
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
    for (const auto& [crtc, original] : saved_) {
        const auto set = lastSet_.find(crtc);
        crtcs.push_back({{"crtc", crtc},
                         {"lastSet", set == lastSet_.end() ? std::string() : hex(set->second)},
                         {"red", rampJSON(original.red)},
                         {"green", rampJSON(original.green)},
                         {"blue", rampJSON(original.blue)}});
    }
    const nlohmann::json record{{"server", server_},
                                {"pid", static_cast<long>(::getpid())},
                                {"started", processStartTime(::getpid())},
                                {"crtcs", std::move(crtcs)}};
    if (!zelk::files::createDirectories(recordFolder_).ok())
        return;
    (void)zelk::files::writeAtomically(recordFile_, record.dump());
}

void RandRGammaTables::restoreLeftByEndedProcesses(const Report& report) {
    std::error_code error;
    std::vector<std::filesystem::path> records;
    for (const auto& entry : std::filesystem::directory_iterator(recordFolder_, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(kRecordPrefix) && name.ends_with(kRecordSuffix) && entry.path() != recordFile_)
            records.push_back(entry.path());
    }
    int restored = 0;
    auto guard = session_->lock();
    auto snapshot = session_->snapshot(false);
    Display* x = session_->display();
    for (const auto& file : records) {
        auto bytes = zelk::files::readAll(file, 4 * 1024 * 1024);
        if (!bytes.ok())
            continue;
        const auto record = nlohmann::json::parse(bytes.value(), nullptr, false);
        const auto stem = file.stem().string().substr(std::string_view(kRecordPrefix).size());
        long pid = 0;
        std::from_chars(stem.data(), stem.data() + stem.size(), pid);
        std::uint64_t started = 0;
        if (record.is_object() && record.contains("started") && record["started"].is_number_unsigned())
            started = record["started"].get<std::uint64_t>();
        if (processRuns(pid, started))
            continue;
        // Another X server's record waits for a start on that server.
        if (record.is_object() && record.contains("server") && record["server"].is_string() &&
            record["server"].get<std::string>() != server_)
            continue;
        if (record.is_object() && record.contains("crtcs") && record["crtcs"].is_array() && snapshot) {
            for (const auto& entry : record["crtcs"]) {
                if (!entry.is_object() || !entry.contains("crtc") || !entry["crtc"].is_number_unsigned() ||
                    !entry.contains("lastSet") || !entry["lastSet"].is_string())
                    continue;
                const auto id = entry["crtc"].get<std::uint64_t>();
                const auto* crtc = snapshot->crtc(static_cast<std::uint32_t>(id));
                const int size = crtc && crtc->mode != 0 ? gammaSize(x, crtc->id) : 0;
                if (size <= 1)
                    continue;
                const auto now = currentRamps(x, crtc->id, size);
                if (now[0].empty() || hex(gammaFingerprint(now[0], now[1], now[2])) != entry["lastSet"])
                    continue; // changed since: not this application's ramps any more
                auto red = rampFrom(entry.value("red", nlohmann::json()));
                auto green = rampFrom(entry.value("green", nlohmann::json()));
                auto blue = rampFrom(entry.value("blue", nlohmann::json()));
                const auto count = static_cast<std::size_t>(size);
                DisplayStatus status = kDisplayFailure;
                if (red && green && blue && red->size() == count && green->size() == count &&
                    blue->size() == count)
                    status = setRamps(x, crtc->id, *red, *green, *blue);
                else {
                    const auto identity = identityRamp(count);
                    status = setRamps(x, crtc->id, identity, identity, identity);
                }
                if (status == kDisplaySuccess)
                    ++restored;
            }
        }
        std::filesystem::remove(file, error);
    }
    guard.unlock();
    if (restored == 0)
        return;
    const std::string message =
        "Restored gamma left by an ended process on " + std::to_string(restored) + " display(s)";
    if (report)
        report(message);
    else
        ZelkAppLogger::shared("ZelkDisplay").log(ZelkLogLevel::info, "gamma", message);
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

    if (!saved_.contains(crtc->id)) {
        auto current = currentRamps(x, crtc->id, size);
        // Empty: unknown, restored as identity.
        saved_[crtc->id] = Ramps{std::move(current[0]), std::move(current[1]), std::move(current[2])};
    }
    const auto count = static_cast<std::size_t>(size);
    auto newRed = resampleGammaTable(red, count);
    auto newGreen = resampleGammaTable(green, count);
    auto newBlue = resampleGammaTable(blue, count);
    // The record names the new ramps before they are set: a process killed in between leaves a
    // record that matches nothing, never ramps that no record gives back.
    lastSet_[crtc->id] = gammaFingerprint(newRed, newGreen, newBlue);
    writeRecord();
    return setRamps(x, crtc->id, newRed, newGreen, newBlue);
}

void RandRGammaTables::restoreSystemColor() {
    auto guard = session_->lock();
    auto snapshot = session_->snapshot(false);
    if (!snapshot)
        return;
    Display* x = session_->display();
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
        const Ramps& original = it->second;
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
    writeRecord();
}

} // namespace platform::native
