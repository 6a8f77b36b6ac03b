#pragma once
// Controllers of the overlay and picture-in-picture windows that draw nothing and record what
// the view model asked of them, with the state a real controller would keep (which displays have
// a curtain or a window), so tests check the view model's requests and their effect.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ZelkDisplayApp/ViewModels/DisplayOverlayControllers.hpp"
#include "ZelkDisplayApp/ViewModels/PictureInPictureController.hpp"

namespace zelk::test {

class RecordingOSDController : public OnScreenIndicatorController {
public:
    void present(const DisplayOSDMessage& message) override { messages.push_back(message); }
    std::vector<DisplayOSDMessage> messages;
};

class RecordingIdentifyController : public DisplayIdentificationController {
public:
    void identify(const std::vector<DisplayDescriptor>& displays) override { requests.push_back(displays); }
    void dismissAll() override { ++dismissCount; }
    std::vector<std::vector<DisplayDescriptor>> requests;
    int dismissCount = 0;
};

class RecordingCurtainController : public PrivacyCurtainController {
public:
    bool showCurtain(const PrivacyCurtainRequest& request) override {
        requests.push_back(request);
        if (screenless.count(request.displayID))
            return false;
        curtains[request.displayID] = request;
        return true;
    }
    void removeCurtain(std::uint32_t displayID) override {
        removals.push_back(displayID);
        curtains.erase(displayID);
    }
    void removeAll() override {
        ++removeAllCount;
        curtains.clear();
    }
    std::vector<std::uint32_t> curtainDisplayIDs() const override {
        std::vector<std::uint32_t> ids;
        for (const auto& entry : curtains)
            ids.push_back(entry.first);
        return ids;
    }
    bool hasBlackoutCurtain() const override {
        return std::any_of(curtains.begin(), curtains.end(), [](const auto& e) { return e.second.blackout; });
    }
    // Presses the wake action of the display's curtain, as a click on it would.
    bool wake(std::uint32_t displayID) {
        auto it = curtains.find(displayID);
        if (it == curtains.end() || !it->second.onWake)
            return false;
        auto action = it->second.onWake; // the action may replace the entry
        action();
        return true;
    }

    std::map<std::uint32_t, PrivacyCurtainRequest> curtains; // what is on screen
    std::vector<PrivacyCurtainRequest> requests;
    std::vector<std::uint32_t> removals;
    int removeAllCount = 0;
    std::set<std::uint32_t> screenless; // displays for which no screen is found
};

class RecordingPIPController : public PictureInPictureController {
public:
    struct Opening {
        DisplayDescriptor descriptor;
        ZelkLanguage language;
    };
    void openPIP(const DisplayDescriptor& descriptor, ZelkLanguage language) override {
        openings.push_back({descriptor, language});
        calls.push_back("open " + std::to_string(descriptor.displayID));
        open.insert(descriptor.displayID);
        activeDisplayIDs = open;
    }
    void closePIP(std::uint32_t displayID) override {
        calls.push_back("close " + std::to_string(displayID));
        open.erase(displayID);
        activeDisplayIDs = open;
    }
    void pruneDisconnectedDisplays(const std::set<std::uint32_t>& active) override {
        prunes.push_back(active);
        std::erase_if(open, [&](std::uint32_t id) { return !active.count(id); });
        activeDisplayIDs = open;
    }
    void togglePIP(const DisplayDescriptor& descriptor, ZelkLanguage language) override {
        if (open.count(descriptor.displayID))
            closePIP(descriptor.displayID);
        else
            openPIP(descriptor, language);
    }
    void closeAllPIPs() override {
        for (auto id : std::set<std::uint32_t>(open))
            closePIP(id);
    }

    std::set<std::uint32_t> open;
    std::vector<Opening> openings;
    std::vector<std::string> calls; // "open 7", "close 7", in order
    std::vector<std::set<std::uint32_t>> prunes;
};

} // namespace zelk::test
