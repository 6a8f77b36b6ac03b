/*
 * Carries display control requests to three platform services: DDC/CI over I2C for external
 * monitors, the backlight for built-in panels, and gamma tables for colour and dimming in
 * software. The DDC calls funnel through writeDDC and readDDC, which look up a bus by its index in
 * a channel list that is filled at construction and replaced on refresh, under a lock. A service
 * may be absent, in which case its calls report false or no value, or do nothing. Hardware
 * failures come back as return values too, with many of them also logged.
 */
#include "ZelkDisplayCore/Services/DisplayHardwareBridge.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <string>

#include "ZelkDisplayCore/Engine/DDCPacketCodec.hpp"
#include "ZelkDisplayCore/Engine/GammaColorEngine.hpp"
#include "ZelkKit/Utilities/ZelkAppLogger.hpp"
#include "platform/Services.hpp"

namespace {

using namespace std::chrono_literals;

// Slept after each failed attempt in writeDDC, so a write that fails twice adds 24 ms.
constexpr auto kWriteRetryPause = 12ms;
constexpr auto kReplyWait = 40ms;
constexpr int kReplyLength = 12;
// Shared by applyGamma and resetGammaForDisplay, so adjusted and neutral tables have the same
// length.
constexpr int kGammaTableSize = 256;

std::string decimal(long long value) {
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return {buffer, end};
}

// Upper-case hexadecimal, zero-padded to `digits`.
std::string hex(std::uint32_t value, int digits) {
    // A 32-bit value has at most 8 hexadecimal digits, so the buffer can't overflow. Padding only
    // lengthens: 10 with two digits gives "0A", while 0x1AB with two digits stays "1AB".
    char buffer[16];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value, 16).ptr;
    std::string text(buffer, end);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'a' && c <= 'f' ? c - 32 : c; });
    if (static_cast<int>(text.size()) < digits)
        text.insert(0, digits - text.size(), '0');
    return text;
}

std::string codeHex(VCPCode code) {
    return hex(toRaw(code), 2);
}
// The cast shows a negative status as its bit pattern, so -1 reads FFFFFFFF instead of carrying a
// minus sign.
std::string statusHex(std::int32_t status) {
    return hex(static_cast<std::uint32_t>(status), 8);
}
const char* flag(bool value) {
    return value ? "true" : "false";
}

// A record with no location counts as external, so its channel stays addressable. The comparison
// ignores ASCII case without depending on the locale.
bool isEmbedded(const std::optional<std::string>& location) {
    if (!location)
        return false;
    std::string lower = *location;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return lower == "embedded";
}

// Applied to both reads and writes of the backlight: a request for 0 is sent as 0.05, and a
// reading of 0 is reported as 0.05. The negated comparison is what catches NaN, which would slip
// past a plain "value <= 0.05".
double clampBacklight(double value) {
    if (!(value > 0.05))
        return 0.05; // also NaN
    return std::min(value, 1.0);
}

DisplayHardwareBridge::Platform installedPlatform() {
    const auto& services = platform::services();
    return {services.ddc, services.backlight, services.gamma, services.sleeper};
}

} // namespace

DisplayHardwareBridge::DisplayHardwareBridge() : DisplayHardwareBridge(installedPlatform()) {}

// The parameter has been moved from by the time the body runs, so the body must use platform_. The
// refresh comes last because it needs platform_ and logger_ in place; after it, DDC calls can be
// made at once.
DisplayHardwareBridge::DisplayHardwareBridge(Platform platform)
    : platform_(std::move(platform)), logger_(ZelkAppLogger::shared("ZelkDisplay")) {
    logger_.log(ZelkLogLevel::debug, "ddc",
                std::string("Loaded display bridge services: backlight=") +
                    flag(platform_.backlight && platform_.backlight->hasHardware()) +
                    ", i2c-dev=" + flag(platform_.ddc && platform_.ddc->hasHardware()));
    refreshDDCChannels();
}

void DisplayHardwareBridge::refreshDDCChannels() {
    std::size_t count = 0;
    {
        std::lock_guard lock(lock_);
        // Cleared before the service is asked, so an absent service or a failed match leaves no
        // channels rather than stale ones. Indices handed out before a refresh may mean another
        // monitor afterwards.
        channels_.clear();
        if (platform_.ddc) {
            if (auto records = platform_.ddc->matchServices()) {
                for (auto& record : *records) {
                    if (isEmbedded(record.location))
                        continue; // the built-in panel's bus
                    // An external record without a channel is still stored, as a null entry, so
                    // later monitors keep their position. For records embedded, external without a
                    // channel, external with one, the list is {null, channel}: index 1 works,
                    // index 0 finds nothing, and the logged count is 1.
                    if (record.channel)
                        ++count;
                    channels_.push_back(std::move(record.channel));
                }
            }
        }
    }
    logger_.log(ZelkLogLevel::info, "ddc",
                "Refreshed DDC/CI channels: " + decimal(static_cast<long long>(count)) +
                    " external i2c-dev channel(s)");
}

// Returns a shared copy so that callers can run slow bus transfers without holding the lock, and a
// refresh in the meantime can't destroy the channel they use. Null means either an index out of
// range or a monitor without a channel.
std::shared_ptr<platform::DDCChannel> DisplayHardwareBridge::channel(int externalIndex) const {
    std::lock_guard lock(lock_);
    if (externalIndex < 0 || static_cast<std::size_t>(externalIndex) >= channels_.size())
        return nullptr;
    return channels_[static_cast<std::size_t>(externalIndex)];
}

bool DisplayHardwareBridge::hasDDCChannel(int externalIndex) const {
    return channel(externalIndex) != nullptr;
}

// Without a sleeper this returns at once, so the DDC pauses vanish.
void DisplayHardwareBridge::sleep(platform::Duration duration) {
    if (platform_.sleeper)
        platform_.sleeper->sleep(duration);
}

// True means the bus accepted the frame with status 0; nothing is read back to confirm that the
// monitor acted on it.
bool DisplayHardwareBridge::writeDDC(int externalIndex, VCPCode code, std::uint16_t rawValue) {
    if (!platform_.ddc)
        return false;
    auto bus = channel(externalIndex);
    if (!bus) {
        logger_.log(ZelkLogLevel::warn, "ddc",
                    "DDC write skipped: no i2c-dev channel at externalIndex=" + decimal(externalIndex) +
                        " for VCP 0x" + codeHex(code));
        return false;
    }
    const auto frame = DDCPacketCodec::encodeSetVCP(code, rawValue);
    std::int32_t status = 0;
    // The same frame is sent at most twice, and the status logged below is that of the second
    // attempt.
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = bus->writeI2C(DDCPacketCodec::i2cChipAddress, DDCPacketCodec::i2cDataAddress, frame);
        if (status == 0)
            return true;
        sleep(kWriteRetryPause);
    }
    logger_.log(ZelkLogLevel::warn, "ddc",
                "DDC write failed on externalIndex=" + decimal(externalIndex) + " VCP=0x" + codeHex(code) +
                    " raw=" + decimal(rawValue) + " status=0x" + statusHex(status));
    return false;
}

// A DDC read is two transfers: a request, then, after a wait, a read of the reply. Any failing
// step ends it with no value and there is no retry. A missing channel is passed over without a log
// line, unlike in writeDDC.
std::optional<DDCVCPValue> DisplayHardwareBridge::readDDC(int externalIndex, VCPCode code) {
    if (!platform_.ddc)
        return std::nullopt;
    auto bus = channel(externalIndex);
    if (!bus)
        return std::nullopt;

    const auto request = DDCPacketCodec::encodeGetVCP(code);
    const std::string where = "externalIndex=" + decimal(externalIndex) + " VCP=0x" + codeHex(code);
    auto status = bus->writeI2C(DDCPacketCodec::i2cChipAddress, DDCPacketCodec::i2cDataAddress, request);
    if (status != 0) {
        logger_.log(ZelkLogLevel::debug, "ddc",
                    "DDC read request write failed on " + where + " status=0x" + statusHex(status));
        return std::nullopt;
    }
    sleep(kReplyWait); // the monitor needs this long to prepare its reply
    std::vector<std::uint8_t> reply(kReplyLength, 0);
    status = bus->readI2C(DDCPacketCodec::i2cChipAddress, 0, reply);
    if (status != 0) {
        logger_.log(ZelkLogLevel::debug, "ddc",
                    "DDC read reply failed on " + where + " status=0x" + statusHex(status));
        return std::nullopt;
    }
    // A transfer that succeeded can still carry an unusable reply, so the decoder has the last
    // word on whether there is a value.
    auto value = DDCPacketCodec::decodeGetVCPReply(reply);
    if (!value)
        logger_.log(ZelkLogLevel::debug, "ddc", "DDC reply checksum/format invalid on " + where);
    return value;
}

// Scales by the maximum the monitor itself reports: 45 of 60 gives 0.75. A maximum of 0 yields 0
// instead of a division by zero, and a current value above the maximum is capped at 1. No value
// means the read failed, which differs from a brightness of 0.
std::optional<double> DisplayHardwareBridge::readDDCBrightness(int externalIndex) {
    auto value = readDDC(externalIndex, VCPCode::brightness);
    if (!value)
        return std::nullopt;
    if (value->maxValue == 0)
        return 0.0;
    return std::clamp(static_cast<double>(value->currentValue) / value->maxValue, 0.0, 1.0);
}

DDCProbeReport DisplayHardwareBridge::probeDDC(int externalIndex) {
    DDCProbeReport report;
    report.hasChannel = hasDDCChannel(externalIndex);
    // Each read stands alone, so a monitor that doesn't answer one code can still fill the others.
    // The reads run in sequence with a 40 ms wait each once the request is sent, so a full probe
    // blocks for at least 160 ms with a real sleeper.
    if (report.hasChannel) {
        report.brightnessValue = readDDC(externalIndex, VCPCode::brightness);
        report.contrastValue = readDDC(externalIndex, VCPCode::contrast);
        report.volumeValue = readDDC(externalIndex, VCPCode::audioVolume);
        report.inputValue = readDDC(externalIndex, VCPCode::inputSource);
    }
    logger_.log(ZelkLogLevel::info, "ddc",
                "DDC probe externalIndex=" + decimal(externalIndex) + ": " + report.summaryText());
    return report;
}

bool DisplayHardwareBridge::writeDDCMute(int externalIndex, bool muted) {
    // Unmuting sends 2, not 0, so the flag can't be passed on as a plain number.
    const bool ok = writeDDC(externalIndex, VCPCode::audioMute, muted ? 1 : 2);
    logger_.log(ZelkLogLevel::info, "ddc",
                "DDC mute externalIndex=" + decimal(externalIndex) + " muted=" + flag(muted) +
                    " ok=" + flag(ok));
    return ok;
}

bool DisplayHardwareBridge::writeDDCPowerStandby(int externalIndex, bool standby) {
    // Standby sends 4 and waking sends 1.
    const bool ok = writeDDC(externalIndex, VCPCode::powerMode, standby ? 4 : 1);
    logger_.log(ZelkLogLevel::info, "ddc",
                "DDC powerStandby externalIndex=" + decimal(externalIndex) + " standby=" + flag(standby) +
                    " ok=" + flag(ok));
    return ok;
}

bool DisplayHardwareBridge::writeDDCRGBGains(int externalIndex, const RGBCalibration& calibration) {
    // Maps a gain to 0–100 on a fixed scale, without asking the monitor for its maximum: 0.856
    // becomes 86, and 1.3 is capped to 100. NaN must be caught before llround, whose result for it
    // is unspecified.
    const auto raw = [](double gain) -> std::uint16_t {
        if (!(gain > 0))
            return 0; // at or below 0, and NaN
        return static_cast<std::uint16_t>(std::llround(std::min(gain, 1.0) * 100));
    };
    bool any = false;
    // The |= operator doesn't short-circuit, so all three gains are sent even if one fails. The
    // result is true when at least one was accepted, so true doesn't prove that the whole
    // calibration was applied.
    any |= writeDDC(externalIndex, VCPCode::redGain, raw(calibration.red));
    any |= writeDDC(externalIndex, VCPCode::greenGain, raw(calibration.green));
    any |= writeDDC(externalIndex, VCPCode::blueGain, raw(calibration.blue));
    return any;
}

std::optional<double> DisplayHardwareBridge::readInternalBrightness(std::uint32_t displayID) {
    if (!platform_.backlight)
        return std::nullopt;
    const auto reading = platform_.backlight->brightness(displayID);
    if (reading.status != 0)
        return std::nullopt;
    return clampBacklight(static_cast<double>(reading.value));
}

// The value is clamped before it is narrowed to float, so NaN never reaches the service.
bool DisplayHardwareBridge::writeInternalBrightness(std::uint32_t displayID, double value) {
    if (!platform_.backlight)
        return false;
    const auto status =
        platform_.backlight->setBrightness(displayID, static_cast<float>(clampBacklight(value)));
    if (status == 0)
        return true;
    logger_.log(ZelkLogLevel::warn, "ddc",
                "Backlight brightness write failed for display " + decimal(displayID) +
                    " (status=" + decimal(status) + ")");
    return false;
}

// All six values must lie strictly within their tolerance: 6510 K passes, 6515 K doesn't. NaN
// fails every comparison and so is never neutral. The neutral brightness 1 and contrast 0.75 are
// repeated in resetGammaForDisplay, so the two places must change together.
bool DisplayHardwareBridge::isNeutralGamma(double softwareBrightness, double contrast, double kelvin,
                                           const RGBCalibration& rgbCalibration) {
    return std::abs(softwareBrightness - 1) < 0.005 && std::abs(contrast - 0.75) < 0.01 &&
           std::abs(kelvin - 6500) < 15 && std::abs(rgbCalibration.red - 1) < 0.005 &&
           std::abs(rgbCalibration.green - 1) < 0.005 && std::abs(rgbCalibration.blue - 1) < 0.005;
}

bool DisplayHardwareBridge::applyGamma(std::uint32_t displayID, double softwareBrightness, double contrast,
                                       double kelvin, const RGBCalibration& rgbCalibration) {
    // Settings close to neutral get the exact neutral tables, so small slider or rounding
    // differences leave no tint. A failure on this path returns false without the warning logged
    // below.
    if (isNeutralGamma(softwareBrightness, contrast, kelvin, rgbCalibration))
        return resetGammaForDisplay(displayID);
    if (!platform_.gamma)
        return false;
    const auto tables = GammaColorEngine::buildGammaTables(softwareBrightness, contrast, kelvin,
                                                           rgbCalibration, kGammaTableSize);
    const auto status = platform_.gamma->setTransferTables(displayID, tables.red, tables.green, tables.blue);
    if (status == 0)
        return true;
    logger_.log(ZelkLogLevel::warn, "gamma",
                "Setting the gamma ramps failed for display " + decimal(displayID) +
                    " (error=" + decimal(status) + ")");
    return false;
}

// Resets by building tables from neutral settings and installing them like any others, not by
// calling the service's restore function.
bool DisplayHardwareBridge::resetGammaForDisplay(std::uint32_t displayID) {
    if (!platform_.gamma)
        return false;
    const auto identity = GammaColorEngine::buildGammaTables(1, 0.75, GammaColorEngine::neutralKelvin,
                                                             RGBCalibration::neutral, kGammaTableSize);
    return platform_.gamma->setTransferTables(displayID, identity.red, identity.green, identity.blue) == 0;
}

// Scales through a separate service call instead of building tables here. The factor is passed on
// without clamping, only narrowed to float, so its range is up to the caller.
bool DisplayHardwareBridge::dimSystemColor(std::uint32_t displayID, double factor) {
    if (!platform_.gamma)
        return false;
    const auto status = platform_.gamma->scaleSystemColor(displayID, static_cast<float>(factor));
    if (status == 0)
        return true;
    logger_.log(ZelkLogLevel::warn, "gamma",
                "Dimming the gamma ramps failed for display " + decimal(displayID) + " (error=" + decimal(status) +
                    ")");
    return false;
}

void DisplayHardwareBridge::restoreSystemColor(std::uint32_t displayID) {
    if (platform_.gamma)
        platform_.gamma->restoreSystemColor(displayID);
}

// Uses the overload without a display ID, so callers needn't track which displays were dimmed.
void DisplayHardwareBridge::restoreAllSystemColorSync() {
    if (platform_.gamma)
        platform_.gamma->restoreSystemColor();
    logger_.log(ZelkLogLevel::info, "gamma", "Restored all system gamma tables");
}
