// Two studio processes of one user (one per X display) on one profile folder: what one saves
// survives the other's saves and shows in the other's studio.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "StudioViewModelFixture.hpp"
#include "Support/WithoutFileAccessOverride.hpp"
#include "ZelkDisplayCore/Services/DisplayProfileStore.hpp"
#include "ZelkKit/Utilities/ZelkFiles.hpp"

namespace zelk::test {
namespace {

std::string readText(const std::filesystem::path& file) {
    auto bytes = files::readAll(file);
    return bytes ? *bytes : "<unreadable>";
}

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
    // A profile saved half-edited.
    static constexpr const char* cutOff = R"({"presets": [)";
    // Puts `bytes` in the profile file in place, as an editor or another program would.
    void writeProfile(const std::string& bytes) const {
        std::ofstream(profileFolder / DisplayProfileStore::fileName, std::ios::trunc) << bytes;
    }
    // Whether the profile file holds a preset of that name, as the next start reads it.
    bool storedPreset(const std::string& name) const {
        const auto presets = DisplayProfileStore(profileFolder).load().presets;
        return std::any_of(presets.begin(), presets.end(), [&](const auto& p) { return p.name == name; });
    }
    // What the copies of unusable profiles beside the profile hold, sorted.
    std::vector<std::string> corruptCopies() const {
        std::vector<std::string> held;
        for (const auto& item : std::filesystem::directory_iterator(profileFolder))
            if (item.path().filename().string().starts_with(std::string(DisplayProfileStore::fileName) +
                                                            ".corrupt-"))
                held.push_back(readText(item.path()));
        std::sort(held.begin(), held.end());
        return held;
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

// Another program leaves the profile unusable while the studio runs: the settings in use stay. A
// file that is no profile is copied aside and the settings in use take its place at the latest
// when ZelkDisplay quits (a start would otherwise find it and begin from the defaults); one that
// cannot be read is left as it is. Neither is told as a start from the defaults.
TEST_F(StudioProfileSharing, AFileMadeUnusableWhileRunningKeepsTheSettingsInUse) {
    startViewModel();
    vm->addCustomPreset("Dusk");
    const auto file = profileFolder / DisplayProfileStore::fileName;

    writeProfile(cutOff);
    ASSERT_TRUE(waitFor([&] { return vm->profileLoadProblem.get().has_value(); }));
    EXPECT_TRUE(vm->profileLoadProblem.get()->copyPending);
    EXPECT_TRUE(hasPreset(*vm, "Dusk"));
    EXPECT_EQ(
        vm->profileLoadProblemText(),
        "The saved settings in " + file.string() +
            " could not be used because the file is not a valid profile: the settings in use stay and "
            "take its place at the next change or when ZelkDisplay quits, and the file as it is then is "
            "kept beside it.");
    // Left for whoever mends it by hand until a change is saved or ZelkDisplay quits; then it is
    // copied aside, the settings in use take its place, and a start does not begin from the defaults.
    const auto left = files::readAll(file);
    ASSERT_TRUE(left);
    EXPECT_EQ(*left, cutOff);
    EXPECT_TRUE(corruptCopies().empty());
    vm->saveBeforeQuit();
    EXPECT_TRUE(storedPreset("Dusk")) << "the settings in use were not written in the file's place";
    EXPECT_EQ(corruptCopies(), std::vector<std::string>{cutOff});

    const std::string tooBig = R"({"presets": []})" + std::string(files::defaultReadLimit, ' ');
    writeProfile(tooBig);
    ASSERT_TRUE(waitFor([&] { return vm->isSavingHeldBack.get(); }));
    vm->addCustomPreset("Dawn");
    EXPECT_TRUE(hasPreset(*vm, "Dusk"));
    vm->saveBeforeQuit();
    EXPECT_EQ(std::filesystem::file_size(file), tooBig.size()) << "the file was replaced";
    EXPECT_EQ(vm->profileLoadProblemText(),
              "Changes are not being saved: the saved settings in " + file.string() +
                  " are left untouched because the file cannot be read. The settings in use stay until that "
                  "is mended.");
    vm->language = ZelkLanguage::tr;
    EXPECT_EQ(vm->profileLoadProblemText(),
              "Değişiklikler kaydedilmiyor: " + file.string() +
                  " içindeki kayıtlı ayarlar olduğu gibi bırakıldı, çünkü dosya okunamıyor. Bu düzeltilene "
                  "kadar kullanılan ayarlar korunuyor.");
}

// Saved half-edited a moment before ZelkDisplay quits (at logout), before any look at the file: the
// quit judges the file as it is then.
TEST_F(StudioProfileSharing, AProfileBrokenJustBeforeTheQuitIsCopiedAsideAndReplaced) {
    startViewModel();
    vm->addCustomPreset("Dusk");
    writeProfile(cutOff);
    vm->saveBeforeQuit();
    EXPECT_TRUE(storedPreset("Dusk")) << "the settings in use were not written in the file's place";
    EXPECT_EQ(corruptCopies(), std::vector<std::string>{cutOff});
}

// The file the start found broken is left for the next change, also at the quit. Once it changed,
// the same broken bytes back (a sync tool, a restore of the same copy) are a break found while
// running: the quit writes the settings in use, and no second copy of the same bytes is kept.
TEST_F(StudioProfileSharing, TheStartsBrokenBytesBackAfterASaveAreABreakOfTheRun) {
    profileFolder = makeTempFolder("profiles");
    const auto file = profileFolder / DisplayProfileStore::fileName;
    writeProfile(cutOff);
    startViewModel();
    ASSERT_TRUE(vm->profileLoadProblem.get() && vm->profileLoadProblem.get()->copy);
    vm->saveBeforeQuit();
    EXPECT_EQ(readText(file), cutOff) << "the start's break is left for the next change";

    vm->addCustomPreset("Dusk");
    writeProfile(cutOff);
    executor->advance(5s);
    EXPECT_TRUE(vm->profileLoadProblemText().starts_with("The saved settings in " + file.string() +
                                                         " could not be used because the file is not a "
                                                         "valid profile: the settings in use stay"))
        << vm->profileLoadProblemText();
    vm->saveBeforeQuit();
    EXPECT_TRUE(storedPreset("Dusk")) << "the settings in use were not written in the file's place";
    EXPECT_EQ(corruptCopies(), std::vector<std::string>{cutOff});
}

// A person edits the profile in place, saving as they type: no copy of each state. What a save
// or the quit writes over is copied once, as it is then; copies of what differs are all kept.
TEST_F(StudioProfileSharing, AProfileEditedInPlaceIsCopiedOnlyWhenWrittenOver) {
    startViewModel();
    vm->addCustomPreset("Dusk");
    const auto type = [&](const std::vector<std::string>& states) {
        for (const auto& state : states) {
            writeProfile(state);
            executor->advance(2s);
        }
    };
    type({"", R"({"presets": [)", R"({"presets": [{"name": "Du)"});
    EXPECT_TRUE(corruptCopies().empty());
    vm->addCustomPreset("Dawn");
    EXPECT_EQ(corruptCopies(), std::vector<std::string>{R"({"presets": [{"name": "Du)"});
    EXPECT_EQ(DisplayProfileStore(profileFolder).load().presets.size(), 6u);

    type({"{", R"({"settings": )"});
    vm->saveBeforeQuit();
    EXPECT_EQ(corruptCopies(),
              (std::vector<std::string>{R"({"presets": [{"name": "Du)", R"({"settings": )"}));
    EXPECT_EQ(DisplayProfileStore(profileFolder).load().presets.size(), 6u);
}

// Another process holding the turn too long is the reason told, not a file that could not be written.
TEST_F(StudioProfileSharing, ASaveThatDidNotGetItsTurnSaysWhy) {
    startViewModel();
    const int held = ::open((profileFolder / DisplayProfileStore::lockFileName).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    vm->addCustomPreset("Dusk");
    EXPECT_EQ(toast(),
              "Could not save the change: another process has been saving the profile file for too long.");
    EXPECT_TRUE(vm->isSaveFailing.get());
    ::close(held);
}

} // namespace
} // namespace zelk::test
