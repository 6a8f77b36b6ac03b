// Two studio processes of one user (one per X display) on one profile folder: what one saves
// survives the other's saves and shows in the other's studio.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "StudioViewModelFixture.hpp"
#include "Support/WithoutFileAccessOverride.hpp"
#include "ZelkDisplayCore/Services/DisplayProfileStore.hpp"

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

// What kept changes from being saved is mended without the file changing: the studio takes it up
// while idle, saves what waited and stops saying that changes are not saved.
TEST_F(StudioProfileSharing, ChangesThatCouldNotBeSavedAreSavedOnceThatIsMended) {
    namespace fs = std::filesystem;
    const WithoutFileAccessOverride asUser; // root writes a read-only file all the same
    const auto stored = [&](const std::string& name) {
        const auto presets = DisplayProfileStore(profileFolder).load().presets;
        return std::any_of(presets.begin(), presets.end(), [&](const auto& p) { return p.name == name; });
    };

    // The file made read-only: saves fail until it is writable again.
    profileFolder = makeTempFolder("profiles");
    const auto file = profileFolder / DisplayProfileStore::fileName;
    startViewModel();
    vm->addCustomPreset("Dusk");
    ASSERT_TRUE(stored("Dusk"));
    fs::permissions(file, fs::perms::owner_read);
    vm->addCustomPreset("Dawn");
    ASSERT_TRUE(vm->isSaveFailing.get());
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(waitFor([&] { return !vm->isSaveFailing.get(); }));
    EXPECT_TRUE(stored("Dawn"));

    // A link to the profile through a folder others may write: saves are held back until that
    // folder is the user's alone again.
    const auto shared = makeTempFolder("shared");
    fs::rename(file, shared / "profile.json");
    fs::create_symlink(shared / "profile.json", file);
    fs::permissions(shared, fs::perms::all);
    vm.reset();
    startViewModel();
    ASSERT_TRUE(vm->isSavingHeldBack.get());
    vm->addCustomPreset("Noon");
    EXPECT_FALSE(stored("Noon"));
    fs::permissions(shared, fs::perms::owner_all);
    EXPECT_TRUE(waitFor([&] { return !vm->isSavingHeldBack.get() && !vm->profileLoadProblem.get(); }));
    EXPECT_TRUE(stored("Noon"));
    EXPECT_TRUE(stored("Dawn"));
    EXPECT_TRUE(fs::is_symlink(file)) << "the link stays";
}

} // namespace
} // namespace zelk::test
