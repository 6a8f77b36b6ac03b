#pragma once
// What is on the simulated desk: displays with their identity, frame, modes, DDC/CI responder
// and backlight. Read from a JSON file named by ZELK_SIM_SCENARIO, else the built-in desk: a
// laptop panel, two monitors that speak DDC/CI and one monitor that does not.
//
// JSON form (every key but "id" optional):
//   {"displays": [{"id": 2, "name": "Studio Monitor", "builtin": false, "main": false,
//                  "vendor": 4660, "model": 39, "serial": 7001,
//                  "frame": {"x": 1512, "y": 0, "width": 2560, "height": 1440},
//                  "modes": [{"width": 2560, "height": 1440, "pixelWidth": 2560, "pixelHeight": 1440,
//                             "refreshRate": 60}],
//                  "currentMode": 0, "modesReadable": true,
//                  "ddc": true, "ddcLocation": "DP-1",
//                  "vcp": [{"code": 16, "current": 60, "maximum": 100}],
//                  "backlight": 0.7}]}
// "currentMode" is an index into "modes" (-1: the display reports no current mode); "main"
// defaults to the display whose frame starts at (0, 0); "pixelWidth"/"pixelHeight" default to
// the logical size; "ddcLocation" null means the bus reports no location; "vcp" entries replace
// the monitor's usual controls of the same code.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Sim/SimDDCMonitor.hpp"
#include "platform/Displays.hpp"

namespace platform::sim {

struct SimDisplaySetup {
    DisplayID id = 0;
    std::optional<std::string> name; // absent: the window system has no name for it
    bool builtin = false;
    std::optional<bool> main; // absent: main when the frame starts at the origin
    std::uint32_t vendor = 0;
    std::uint32_t model = 0;
    std::uint32_t serial = 0;
    DisplayRect frame;
    std::vector<DisplayMode> modes; // platformHandle is assigned by the desk
    std::optional<std::size_t> currentMode = 0;
    bool modesReadable = true; // false: the mode list cannot be read
    bool ddc = false;
    // The bus location; a built-in panel's bus is "embedded" unless the scenario says otherwise.
    std::optional<std::string> ddcLocation;
    std::map<std::uint8_t, SimDDCMonitor::Control> vcp; // overrides of the usual controls
    std::optional<float> backlight;                     // built-in panels: the backlight level
};

struct SimScenario {
    std::vector<SimDisplaySetup> displays;

    static SimScenario builtInDefault();
    // nullopt with a reason in `error` when the text is not a valid scenario.
    static std::optional<SimScenario> fromJSONText(std::string_view text, std::string* error = nullptr);
    static std::optional<SimScenario> fromFile(const std::filesystem::path& file,
                                               std::string* error = nullptr);
    // The file named by ZELK_SIM_SCENARIO, else the built-in desk. A file that cannot be read
    // gives the built-in desk and a line on standard error.
    static SimScenario fromEnvironment();
};

// A mode with pixel size equal to its logical size unless given.
DisplayMode simMode(std::int64_t width, std::int64_t height, double refreshRate, std::int64_t pixelWidth = 0,
                    std::int64_t pixelHeight = 0);

} // namespace platform::sim
