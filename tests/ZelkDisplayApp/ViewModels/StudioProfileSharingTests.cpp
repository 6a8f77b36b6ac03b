// Two studio processes of one user (one per X display) on one profile folder: what one saves
// survives the other's saves and shows in the other's studio.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "StudioViewModelFixture.hpp"

namespace zelk::test {
namespace {

class StudioProfileSharing : public StudioViewModelTest {
protected:
    // The second process, started on the same profile folder after the first.
    void startOther() {
        other = DisplayStudioViewModel::create({nullptr, nullptr, nullptr, nullptr, profileFolder});
        other->start();
        executor->runPending();
    }
    // Lets virtual time run until `condition` holds, a minute at most.
    bool waitFor(const std::function<bool()>& condition) {
        for (int second = 0; second < 60 && !condition(); ++second)
            executor->advance(1s);
        return condition();
    }
    static bool hasPreset(const DisplayStudioViewModel& model, const std::string& name) {
        const auto& list = model.presets.get();
        return std::any_of(list.begin(), list.end(), [&](const auto& p) { return p.name == name; });
    }
    static bool hasAppRule(const DisplayStudioViewModel& model, const std::string& name) {
        const auto& rules = model.settings->appRules;
        return std::any_of(rules.begin(), rules.end(), [&](const auto& r) { return r.appName == name; });
    }
    void TearDown() override {
        other.reset();
        StudioViewModelTest::TearDown();
    }

    std::shared_ptr<DisplayStudioViewModel> other;
};

TEST_F(StudioProfileSharing, APresetSavedInOneProcessSurvivesTheOthersSaveAndShowsInBoth) {
    startViewModel();
    startOther();
    vm->addCustomPreset("Evening");
    EXPECT_EQ(toast(), "Saved preset 'Evening'.");

    // The other process, loaded before, saves a change of its own.
    other->addAppRule("Editor", "org.example.editor", true, false);
    const auto stored = DisplayProfileStore(profileFolder).load();
    EXPECT_TRUE(std::any_of(stored.presets.begin(), stored.presets.end(),
                            [](const auto& p) { return p.name == "Evening"; }));
    EXPECT_TRUE(std::any_of(stored.settings.appRules.begin(), stored.settings.appRules.end(),
                            [](const auto& r) { return r.appName == "Editor"; }));
    EXPECT_TRUE(hasPreset(*other, "Evening")) << "shown once its save read it";

    // The first, idle, shows the other's rule soon.
    EXPECT_TRUE(waitFor([&] { return hasAppRule(*vm, "Editor"); }));
    EXPECT_TRUE(hasPreset(*vm, "Evening"));
}

TEST_F(StudioProfileSharing, AnIdleStudioShowsAPresetTheOtherProcessSaved) {
    startViewModel();
    startOther();
    other->addCustomPreset("Night");
    EXPECT_TRUE(waitFor([&] { return hasPreset(*vm, "Night"); }));
    // Removed there, it goes here too.
    const auto night = other->presets->back();
    other->removePreset(night);
    EXPECT_TRUE(waitFor([&] { return !hasPreset(*vm, "Night"); }));
}

} // namespace
} // namespace zelk::test
