#pragma once
// Turns the platform's active displays into DisplayDescriptor records (identity, frame, modes,
// control back end and a first brightness), ranks display modes, and switches a display's mode.
// Runs on the main thread and works on fresh platform data every call.
#include <cstdint>
#include <optional>
#include <vector>

#include "ZelkDisplayCore/Models/DisplayModels.hpp"

class DisplayHardwareBridge;

namespace DisplayInventoryService {

// The active displays in the platform's order. Call after bridge.refreshDDCChannels().
std::vector<DisplayDescriptor> discoverDisplays(DisplayHardwareBridge& hardwareBridge,
                                                bool preferHardwareDDC);

// The display's modes, ranked; the current mode alone when the platform lists none.
std::vector<DisplayModeOption> enumerateModes(std::uint32_t displayID,
                                              const std::optional<DisplayModeOption>& currentMode);

// Drops modes below 800 × 600, keeps one mode per logical size, HiDPI flag and whole refresh
// rate, and sorts HiDPI first, then by larger width, larger height and higher rate.
std::vector<DisplayModeOption> rankModes(const std::vector<DisplayModeOption>& modes);

// Switches the display to the platform mode that matches `mode` (same sizes and a rate within
// 1 Hz, else the first mode of the same logical size), permanently. False on any failure.
bool applyMode(const DisplayModeOption& mode, std::uint32_t displayID);

} // namespace DisplayInventoryService
