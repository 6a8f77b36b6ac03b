#pragma once
// The studio view model on the simulated desk: recording overlay and picture-in-picture
// controllers, a profile folder of its own, virtual time, and helpers that read what reached the
// simulated monitors and gamma tables.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Sim/SimHotkeys.hpp"
#include "Platform/Sim/SimSystem.hpp"
#include "Support/RecordingDisplayControllers.hpp"
#include "Support/SimDeskFixture.hpp"
#include "ZelkDisplayApp/ViewModels/DisplayStudioViewModel.hpp"
#include "ZelkDisplayCore/Engine/GammaColorEngine.hpp"

namespace zelk::test {

using namespace std::chrono_literals;

class StudioViewModelTest : public SimDeskTest {
protected:
    // Builds and starts the view model on the desk installed now.
    void startViewModel() {
        osd = std::make_shared<RecordingOSDController>();
        identify = std::make_shared<RecordingIdentifyController>();
        curtains = std::make_shared<RecordingCurtainController>();
        pip = std::make_shared<RecordingPIPController>();
        if (profileFolder.empty())
            profileFolder = makeTempFolder("profiles");
        vm = DisplayStudioViewModel::create({osd, identify, curtains, pip, profileFolder});
        vm->start();
        executor->runPending();
    }

    void TearDown() override {
        vm.reset();
        SimDeskTest::TearDown();
    }

    // The accepted Set VCP requests of a monitor as (code, value) pairs, in order.
    std::vector<std::pair<int, int>> setRequests(platform::DisplayID display) const {
        std::vector<std::pair<int, int>> out;
        for (const auto& frame : desk->monitor(display)->acceptedRequests())
            if (frame.size() >= 6 && frame[1] == 0x03) // opcode: Set VCP Feature
                out.emplace_back(frame[2], frame[3] << 8 | frame[4]);
        return out;
    }
    void clearMonitorRecords() const {
        for (auto id : desk->displayIDs())
            if (auto monitor = desk->monitor(id))
                monitor->clearRecords();
    }
    // The gamma calls of one display since the start.
    std::vector<platform::sim::SimDesk::GammaCall> gammaCallsFor(platform::DisplayID display) const {
        std::vector<platform::sim::SimDesk::GammaCall> out;
        for (auto& call : desk->gammaCalls())
            if (call.display == display)
                out.push_back(call);
        return out;
    }
    // Whether a gamma call carries the tables of these inputs.
    static bool carries(const platform::sim::SimDesk::GammaCall& call, double brightness, double contrast,
                        double kelvin, RGBCalibration gains = RGBCalibration::neutral) {
        const auto tables = GammaColorEngine::buildGammaTables(brightness, contrast, kelvin, gains,
                                                               static_cast<int>(call.red.size()));
        return tables.red == call.red && tables.green == call.green && tables.blue == call.blue;
    }
    const DisplayDescriptor& record(std::uint32_t id) const {
        const auto& list = vm->displays.get();
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.displayID == id; });
        EXPECT_NE(it, list.end()) << "no display #" << id;
        return *it;
    }
    std::vector<std::string> linesOf(const std::string& category, ZelkLogLevel minimum = ZelkLogLevel::debug) const {
        std::vector<std::string> out;
        for (auto& line : lines(minimum))
            if (line.find(" " + category + " ") != std::string::npos)
                out.push_back(line);
        return out;
    }
    // Whether a log line equals `text` (or contains it, with `part`).
    bool hasLine(const std::string& text, bool part = false) const {
        for (const auto& line : lines())
            if (part ? line.find(text) != std::string::npos : line == text)
                return true;
        return false;
    }
    static platform::sim::RecordingWorkspace& workspace() {
        return dynamic_cast<platform::sim::RecordingWorkspace&>(*platform::services().workspace);
    }
    static platform::sim::SimHotkeys& hotkeys() {
        return dynamic_cast<platform::sim::SimHotkeys&>(*platform::services().hotkeys);
    }
    std::string toast() const { return vm->toastMessage->value_or("<none>"); }
    // Connects a fifth monitor right of the others and lets the view model see it.
    void connectSideMonitor() {
        platform::sim::SimDisplaySetup extra;
        extra.id = 40;
        extra.name = "Side Monitor";
        extra.frame = {7912, 0, 1920, 1080};
        extra.modes = {platform::sim::simMode(1920, 1080, 60)};
        desk->connect(extra);
        executor->advance(1s);
    }

    std::filesystem::path profileFolder;
    std::shared_ptr<RecordingOSDController> osd;
    std::shared_ptr<RecordingIdentifyController> identify;
    std::shared_ptr<RecordingCurtainController> curtains;
    std::shared_ptr<RecordingPIPController> pip;
    std::shared_ptr<DisplayStudioViewModel> vm;
};

} // namespace zelk::test
