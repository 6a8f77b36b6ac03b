/*
 * Reads and sets the panel's brightness as a fraction from 0 to 1 on top of the raw integer levels
 * a backlight device keeps in text files. Reading and setting both ask config_.isBuiltin about the
 * display first, then choose the device afresh, so no device or maximum is remembered between
 * calls. Setting scales the fraction by max_brightness and tries the file first, with
 * config_.setThroughSession as the second route.
 */
#include "Platform/Linux/SysfsBacklight.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <regex>
#include <unistd.h>
#include <vector>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

namespace platform::native {
namespace fs = std::filesystem;

namespace {

bool isPlainDeviceName(const std::string& name) {
    // A leading dot and any slash are refused, so an accepted name stays a single folder directly
    // under the root.
    static const std::regex pattern("[A-Za-z0-9_:-][A-Za-z0-9_.:-]{0,63}");
    return std::regex_match(name, pattern);
}

std::optional<std::string> readLine(const fs::path& file) {
    std::ifstream in(file);
    std::string text;
    if (!in || !std::getline(in, text))
        return std::nullopt;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::optional<std::uint32_t> readLevel(const fs::path& file) {
    const auto text = readLine(file);
    // Nine digits at most keep the value below 1,000,000,000, so std::stoul cannot throw and the
    // cast cannot overflow; signs and blanks fail the digit test.
    if (!text || text->empty() || text->size() > 9 ||
        !std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(*text));
}

} // namespace

std::optional<std::string> choosePanelBacklight(const fs::path& root) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error_code forms, a missing or unreadable root ends the loop instead of throwing.
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        auto name = it->path().filename().string();
        if (isPlainDeviceName(name))
            names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    // Type outranks name: given "a" of type raw and "b" of type platform, "b" is returned.
    for (const char* type : {"firmware", "platform", "raw"})
        for (const auto& name : names)
            if (readLine(root / name / "type").value_or("") == type)
                return name;
    return std::nullopt;
}

DisplayStatus setBrightnessThroughLogind(const std::string& device, std::uint32_t level) {
    auto bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return kDisplayFailure;
    auto call =
        QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1/session/auto",
                                       "org.freedesktop.login1.Session", "SetBrightness");
    call << QString("backlight") << QString::fromStdString(device) << static_cast<quint32>(level);
    // Blocks the calling thread for up to 5000 ms; an error reply or a timeout counts as failure.
    const auto reply = bus.call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage ? kDisplaySuccess : kDisplayFailure;
}

SysfsBacklight::SysfsBacklight(Config config) : config_(std::move(config)) {}

bool SysfsBacklight::hasHardware() const {
    return choosePanelBacklight(config_.backlightRoot).has_value();
}

BacklightReading SysfsBacklight::brightness(DisplayID display) {
    if (!config_.isBuiltin || !config_.isBuiltin(display))
        return {kDisplayIllegalArgument, 0};
    const auto device = choosePanelBacklight(config_.backlightRoot);
    if (!device)
        return {kDisplayCannotComplete, 0};
    const auto folder = config_.backlightRoot / *device;
    auto level = readLevel(folder / "actual_brightness");
    if (!level)
        level = readLevel(folder / "brightness");
    const auto maximum = readLevel(folder / "max_brightness");
    if (!level || !maximum || *maximum == 0)
        return {kDisplayCannotComplete, 0};
    // A level of 300 with a maximum of 1200 reads as 0.25.
    return {kDisplaySuccess,
            std::clamp(static_cast<float>(*level) / static_cast<float>(*maximum), 0.0f, 1.0f)};
}

DisplayStatus SysfsBacklight::setBrightness(DisplayID display, float value) {
    // NaN would pass through std::clamp unchanged and leave std::lround without a meaningful
    // result.
    if (!config_.isBuiltin || !config_.isBuiltin(display) || std::isnan(value))
        return kDisplayIllegalArgument;
    const auto device = choosePanelBacklight(config_.backlightRoot);
    if (!device)
        return kDisplayCannotComplete;
    const auto folder = config_.backlightRoot / *device;
    const auto maximum = readLevel(folder / "max_brightness");
    if (!maximum || *maximum == 0)
        return kDisplayCannotComplete;
    // Halves round away from zero: 0.5 of 937 is 468.5 and becomes 469.
    const auto level = static_cast<std::uint32_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * *maximum));

    const auto file = folder / "brightness";
    if (::access(file.c_str(), W_OK) == 0) {
        char text[16];
        auto end = std::to_chars(text, text + sizeof text - 1, level).ptr;
        *end++ = '\n';
        std::ofstream out(file);
        out.write(text, end - text);
        // A write the kernel refuses shows up only once the buffer is flushed, so this must
        // precede the test of the stream.
        out.flush();
        if (out)
            return kDisplaySuccess;
    }
    // Reached when the file is not writable and also when the write itself failed.
    return config_.setThroughSession ? config_.setThroughSession(*device, level) : kDisplayCannotComplete;
}

} // namespace platform::native
