#include "ZelkDisplayApp/ViewModels/DisplayStudioViewModel.hpp"

#include <array>

namespace {
constexpr std::array<DisplayStudioTab, 5> kTabs = {DisplayStudioTab::monitors, DisplayStudioTab::topology,
                                                   DisplayStudioTab::modes, DisplayStudioTab::presets,
                                                   DisplayStudioTab::settings};
} // namespace

std::string_view toRaw(DisplayStudioTab tab) {
    switch (tab) {
    case DisplayStudioTab::monitors: return "monitors";
    case DisplayStudioTab::topology: return "topology";
    case DisplayStudioTab::modes: return "modes";
    case DisplayStudioTab::presets: return "presets";
    case DisplayStudioTab::settings: return "settings";
    }
    return "monitors";
}

std::optional<DisplayStudioTab> displayStudioTabFromRaw(std::string_view raw) {
    for (auto tab : kTabs)
        if (toRaw(tab) == raw)
            return tab;
    return std::nullopt;
}

std::span<const DisplayStudioTab> allDisplayStudioTabs() {
    return kTabs;
}
