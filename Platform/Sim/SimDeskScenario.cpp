/*
 * Produces the list of displays a simulated desk starts with, either from JSON or from a fixed set
 * of four. fromEnvironment picks the source and calls fromFile, which reads the text for
 * fromJSONText, which decodes one display at a time. The decoding helpers report bad input by
 * throwing DecodeError; fromJSONText catches it and returns nullopt with a message, so one bad
 * entry rejects the whole scenario. fromEnvironment then falls back to the fixed set.
 */
#include "Platform/Sim/SimDeskScenario.hpp"

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "ZelkKit/Utilities/ZelkFiles.hpp"
#include "ZelkKit/Utilities/ZelkJSON.hpp"

namespace platform::sim {
namespace {

namespace zj = zelk::json;

// Reads 64 bits first so that a large number is refused rather than wrapped: 4294967296 would
// otherwise become 0.
std::uint32_t toUInt32(const zj::Json& value) {
    const auto v = zj::toUInt64(value);
    if (v > std::numeric_limits<std::uint32_t>::max())
        throw zj::DecodeError("number out of 32-bit range");
    return static_cast<std::uint32_t>(v);
}

std::uint16_t toUInt16(const zj::Json& value) {
    const auto v = zj::toUInt64(value);
    if (v > 0xFFFF)
        throw zj::DecodeError("number out of 16-bit range");
    return static_cast<std::uint16_t>(v);
}

// Only width and height are required. A mode of just 1280 by 720 becomes 1280x720 pixels at 60 Hz.
DisplayMode decodeMode(const zj::Json& json) {
    zj::toObject(json);
    const auto width = zj::required(json, "width", zj::toInt64);
    const auto height = zj::required(json, "height", zj::toInt64);
    return simMode(width, height, zj::optional(json, "refreshRate", 60.0, zj::toDouble),
                   zj::optional(json, "pixelWidth", width, zj::toInt64),
                   zj::optional(json, "pixelHeight", height, zj::toInt64));
}

SimDisplaySetup decodeDisplay(const zj::Json& json) {
    zj::toObject(json);
    SimDisplaySetup setup;
    setup.id = zj::required(json, "id", toUInt32);
    if (setup.id == 0)
        throw zj::DecodeError("display id 0 is not an identifier");
    if (auto* name = zj::member(json, "name"))
        setup.name = zj::toString(*name);
    setup.builtin = zj::optional(json, "builtin", false, zj::toBool);
    // Left unset when absent, which lets the desk decide from the frame's origin; an explicit
    // false is kept as false.
    if (auto* main = zj::member(json, "main"))
        setup.main = zj::toBool(*main);
    setup.vendor = zj::optional(json, "vendor", std::uint32_t{0}, toUInt32);
    setup.model = zj::optional(json, "model", std::uint32_t{0}, toUInt32);
    setup.serial = zj::optional(json, "serial", std::uint32_t{0}, toUInt32);
    if (auto* frame = zj::member(json, "frame")) {
        zj::toObject(*frame);
        setup.frame = {zj::optional(*frame, "x", 0.0, zj::toDouble),
                      zj::optional(*frame, "y", 0.0, zj::toDouble),
                      zj::optional(*frame, "width", 0.0, zj::toDouble),
                      zj::optional(*frame, "height", 0.0, zj::toDouble)};
    }
    if (auto* modes = zj::member(json, "modes"))
        for (const auto& mode : zj::toArray(*modes))
            setup.modes.push_back(decodeMode(mode));
    // A missing value means the first mode. With three modes, 0 to 2 are indexes, -1 means no
    // current mode, and 3 or -2 is an error. With no modes, any integer ends as no current mode.
    // The sign is tested before the cast because a negative number would turn into a huge index.
    const auto current = zj::optional(json, "currentMode", std::int64_t{0}, zj::toInt64);
    if (current >= 0 && static_cast<std::size_t>(current) < setup.modes.size())
        setup.currentMode = static_cast<std::size_t>(current);
    else if (current == -1 || setup.modes.empty())
        setup.currentMode.reset();
    else
        throw zj::DecodeError("currentMode is not an index into modes");
    // Needs the modes and current mode decoded above. A frame giving only x 1512 with a 2560x1440
    // mode becomes 2560x1440 at x 1512. A zero width also replaces a height that was given.
    if (setup.frame.width == 0 && setup.currentMode) {
        setup.frame.width = static_cast<double>(setup.modes[*setup.currentMode].width);
        setup.frame.height = static_cast<double>(setup.modes[*setup.currentMode].height);
    }
    setup.modesReadable = zj::optional(json, "modesReadable", true, zj::toBool);
    setup.ddc = zj::optional(json, "ddc", false, zj::toBool);
    if (auto* location = zj::member(json, "ddcLocation"))
        setup.ddcLocation = zj::toString(*location);
    else if (setup.builtin)
        setup.ddcLocation = "embedded";
    if (auto* vcp = zj::member(json, "vcp")) {
        for (const auto& entry : zj::toArray(*vcp)) {
            zj::toObject(entry);
            const auto code = zj::required(entry, "code", toUInt16);
            // The map key has 8 bits, so 256 would wrap to 0 without this check. If a code is
            // listed twice, the later entry replaces the earlier one.
            if (code > 0xFF)
                throw zj::DecodeError("VCP code out of range");
            setup.vcp[static_cast<std::uint8_t>(code)] = {
                zj::optional(entry, "current", std::uint16_t{0}, toUInt16),
                zj::optional(entry, "maximum", std::uint16_t{100}, toUInt16)};
        }
    }
    // Without this member the display has no backlight, and the desk then refuses brightness reads
    // and writes for it. The level is not range-checked.
    if (auto* backlight = zj::member(json, "backlight"))
        setup.backlight = static_cast<float>(zj::toDouble(*backlight));
    return setup;
}

} // namespace

// Pixel sizes of zero or less fall back to the logical size. The handle stays 0 here; the desk
// assigns one when it adds the display.
DisplayMode simMode(std::int64_t width, std::int64_t height, double refreshRate, std::int64_t pixelWidth,
                    std::int64_t pixelHeight) {
    return DisplayMode{
        width,       height, pixelWidth > 0 ? pixelWidth : width, pixelHeight > 0 ? pixelHeight : height,
        refreshRate, 0};
}

SimScenario SimScenario::builtInDefault() {
    SimScenario scenario;

    SimDisplaySetup panel;
    panel.id = 1;
    panel.name = "Built-in Panel";
    panel.builtin = true;
    panel.vendor = 0x0610;
    panel.model = 0xA045;
    panel.serial = 0;
    // The four frames stand side by side from the origin: 1512, then 1512 + 2560 = 4072, then 4072
    // + 1920 = 5992. A changed width means moving the frames after it.
    panel.frame = {0, 0, 1512, 982};
    panel.modes = {simMode(1512, 982, 120, 3024, 1964),  simMode(1512, 982, 60, 3024, 1964),
                   simMode(1728, 1117, 120, 3456, 2234), simMode(1352, 878, 120, 2704, 1756),
                   simMode(1147, 745, 120, 2294, 1490),  simMode(3024, 1964, 120)};
    panel.currentMode = 0;
    panel.ddcLocation = "Embedded";
    panel.backlight = 0.7f;
    scenario.displays.push_back(panel);

    SimDisplaySetup studio;
    studio.id = 2;
    studio.name = "Studio Monitor 27";
    studio.vendor = 0x1234;
    studio.model = 0x0027;
    studio.serial = 7001;
    studio.frame = {1512, 0, 2560, 1440};
    // Some entries differ only in refresh rate (60 and 59.94) or only in pixel size (the two
    // 1280x720 modes), so matching has to compare those fields too.
    studio.modes = {simMode(2560, 1440, 60), simMode(2560, 1440, 59.94),
                    simMode(1920, 1080, 60), simMode(1280, 720, 60, 2560, 1440),
                    simMode(1280, 720, 60),  simMode(800, 600, 60),
                    simMode(640, 480, 60)};
    studio.currentMode = 0;
    studio.ddc = true;
    studio.ddcLocation = "DP-1";
    studio.vcp = {{0x10, {60, 100}}};
    scenario.displays.push_back(studio);

    SimDisplaySetup office;
    office.id = 3;
    office.name = "Office Monitor 24";
    office.vendor = 0x1234;
    office.model = 0x0024;
    office.serial = 7002;
    office.frame = {4072, 0, 1920, 1200};
    office.modes = {simMode(1920, 1200, 60), simMode(1920, 1080, 60), simMode(1680, 1050, 60)};
    office.currentMode = 0;
    office.ddc = true;
    office.ddcLocation = "DP-2";
    office.vcp = {{0x10, {40, 100}}};
    scenario.displays.push_back(office);

    SimDisplaySetup projector;
    projector.id = 4;
    projector.name = "Meeting Room Projector";
    projector.vendor = 0x2345;
    projector.model = 0x0100;
    projector.serial = 0;
    projector.frame = {5992, 0, 1920, 1080};
    projector.modes = {simMode(1920, 1080, 60), simMode(1280, 720, 60)};
    projector.currentMode = 0;
    // Has a location but no DDC turned on here, unlike displays 2 and 3.
    projector.ddcLocation = "HDMI-1";
    scenario.displays.push_back(projector);

    return scenario;
}

std::optional<SimScenario> SimScenario::fromJSONText(std::string_view text, std::string* error) {
    auto parsed = zj::parse(text);
    if (!parsed) {
        if (error)
            *error = "not a JSON document";
        return std::nullopt;
    }
    try {
        SimScenario scenario;
        zj::toObject(*parsed);
        // A document without "displays" is accepted and gives an empty desk.
        if (auto* displays = zj::member(*parsed, "displays"))
            for (const auto& display : zj::toArray(*displays)) {
                auto setup = decodeDisplay(display);
                // Ids must be unique because the desk looks displays up by id and stops at the
                // first match, so a second one could not be reached.
                for (const auto& other : scenario.displays)
                    if (other.id == setup.id)
                        throw zj::DecodeError("display id used twice");
                scenario.displays.push_back(std::move(setup));
            }
        return scenario;
    } catch (const zj::DecodeError& e) {
        // The error pointer is optional, and on success it is left untouched.
        if (error)
            *error = e.what();
        return std::nullopt;
    }
}

std::optional<SimScenario> SimScenario::fromFile(const std::filesystem::path& file, std::string* error) {
    auto text = zelk::files::readAll(file);
    if (!text) {
        if (error)
            *error = text.error().message();
        return std::nullopt;
    }
    return fromJSONText(*text, error);
}

SimScenario SimScenario::fromEnvironment() {
    const char* path = std::getenv("ZELK_SIM_SCENARIO");
    // An unset or empty variable selects the built-in desk without a message; only a scenario that
    // was named but could not be used is reported on stderr.
    if (!path || !*path)
        return builtInDefault();
    std::string error;
    if (auto scenario = fromFile(path, &error))
        return std::move(*scenario);
    std::fprintf(stderr, "simulated desk: scenario %s not used (%s); using the built-in desk\n", path,
                 error.c_str());
    return builtInDefault();
}

} // namespace platform::sim
