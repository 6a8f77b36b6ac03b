// The studio view model's start-up, refresh, saving, toast and the mode-change countdown, on the
// simulated desk in virtual time.
#include "Platform/Linux/X11Workspace.hpp"
#include "Platform/Sim/SimSession.hpp"
#include "StudioViewModelFixture.hpp"
#include "ZelkDisplayCore/Services/DisplayProfileStore.hpp"
#include "ZelkKit/Cloud/ZelkFeedbackService.hpp"
#include "ZelkKit/Utilities/ZelkAppLogger.hpp"
#include "ZelkKit/Utilities/ZelkFiles.hpp"
#include "ZelkKit/Utilities/ZelkNotificationCenter.hpp"

#include <fstream>
#include <thread>

using namespace zelk::test;

namespace {

// Does not start the view model in SetUp: these tests first prepare the profile folder or the log,
// which are read during the start.
class StudioStartup : public StudioViewModelTest {};

TEST_F(StudioStartup, LogsTheBootLineRefreshesOnceAndWritesNoHardware) {
    startViewModel();
    EXPECT_EQ(linesOf("lifecycle"), std::vector<std::string>{"INFO lifecycle ZelkDisplay ViewModel booting (presets=4, topologyRules=0, appRules=2)"});
    // Other topology lines may be logged as well, so those about an update are picked out. Exactly
    // one of them means the start refreshed once.
    std::vector<std::string> topology;
    for (auto& line : linesOf("topology"))
        if (line.find("Monitor topology updated") != std::string::npos)
            topology.push_back(line);
    ASSERT_EQ(topology.size(), 1u) << ::testing::PrintToString(topology);
    // A search from position 0 that returns 0 is a prefix test; the rest of the line is left open.
    EXPECT_EQ(topology[0].rfind("INFO topology Monitor topology updated (launch): 4-Ekran · ", 0), 0u) << topology[0];

    EXPECT_EQ(vm->displays->size(), 4u);
    EXPECT_EQ(vm->selectedDisplayID.get(), 1u);
    EXPECT_EQ(vm->currentTopologySignature->displayCount, 4);
    EXPECT_EQ(vm->presets->size(), 4u);
    // Nothing is written at start-up: stored values only reach the records.
    EXPECT_TRUE(desk->gammaCalls().empty());
    EXPECT_TRUE(desk->backlightWrites().empty());
    EXPECT_TRUE(setRequests(2).empty());
    EXPECT_TRUE(setRequests(3).empty());
    // The five hot keys are registered with Command-Option.
    ASSERT_EQ(hotkeys().registrations().size(), 5u);
    std::vector<std::uint32_t> codes;
    for (auto& r : hotkeys().registrations()) {
        codes.push_back(r.keyCode);
        // 0x900 combines the Carbon flags 0x100 for Command and 0x800 for Option.
        EXPECT_EQ(r.modifiers, 0x900u);
    }
    EXPECT_EQ(codes, (std::vector<std::uint32_t>{126, 125, 29, 11, 34}));
}

TEST_F(StudioStartup, AnEmptyStoredPresetListGivesTheFourBuiltInPresetsAndStoredValuesReachTheRecords) {
    // The folder has to be chosen and filled before the start, because that is when the view model
    // loads its profile.
    profileFolder = makeTempFolder("profiles");
    DisplayProfileStore store(profileFolder);
    DisplayProfileStore::StoredPayload payload;
    payload.presets.clear();
    payload.displayWarmthByKey["4660-39-7001-ext"] = 4200; // the studio monitor
    store.save(payload);

    startViewModel();
    EXPECT_EQ(linesOf("lifecycle"),
              std::vector<std::string>{"INFO lifecycle ZelkDisplay ViewModel booting (presets=4, topologyRules=0, appRules=2)"});
    EXPECT_EQ(vm->presets.get(), DisplayPreset::defaultPresets());
    EXPECT_EQ(record(2).colorTemperatureKelvin, 4200);
    // Contrast was not stored for this monitor, so it keeps the default of 0.75, and display 3,
    // without an entry, keeps 6500 K.
    EXPECT_EQ(record(2).contrast, 0.75);
    EXPECT_EQ(record(3).colorTemperatureKelvin, 6500);
    EXPECT_TRUE(desk->gammaCalls().empty());
}

TEST_F(StudioStartup, ALogFailingBeforeTheStartIsAnErrorToastOnce) {
    // The log folder is a link, so the lines before the start are lost.
    const auto logs = logger().logDirectoryURL();
    std::filesystem::remove_all(logs);
    std::filesystem::create_directory_symlink(makeTempFolder("elsewhere"), logs);
    testing::internal::CaptureStderr();
    // This failure is announced before a view model exists to hear it. The start must therefore
    // ask the logger for its state and cannot rely on the notification alone.
    logger().log(ZelkLogLevel::info, "lifecycle", "lost");
    startViewModel();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(toast(), "Could not write the log file.");
    EXPECT_TRUE(vm->toastIsError.get());

    // The toast is emptied first, so that a repeated message would show. A second notification of
    // the same trouble must leave it empty.
    vm->toastMessage = std::nullopt;
    zelk::NotificationCenter::shared().post(ZelkAppLogger::writeFailedNotification, "ZelkDisplay");
    executor->runPending();
    EXPECT_EQ(toast(), "<none>") << "said once";
    // With the link gone the next line can be written, and that success ends the failing state.
    std::filesystem::remove(logs);
    logger().log(ZelkLogLevel::info, "lifecycle", "back");
    EXPECT_FALSE(logger().isFailingToWrite());
}

TEST_F(StudioStartup, AStoredPresetOutOfRangeIsAppliedWithinRangeByItsTopologyRule) {
    const DisplayPreset preset = DisplayPreset::defaultPresets()[1];
    startViewModel();
    // Ties the present set of displays to the preset, so the second start applies it without a
    // further call.
    vm->bindCurrentTopology(preset.id);
    // The first view model is gone before the file is edited, so it cannot save over the edit.
    vm.reset();
    // The file as a hand edit left it.
    const auto file = profileFolder / DisplayProfileStore::fileName;
    auto document = zelk::json::parse(*zelk::files::readAll(file));
    ASSERT_TRUE(document);
    (*document)["presets"][1]["colorTemperatureKelvin"] = 1e19;
    // The file now holds 1e19 as a colour temperature. That is beyond a signed 64-bit integer,
    // whose limit is about 9.2e18, so it has to be clamped before it is converted for the log
    // line. The result is the upper limit, 6500K.
    std::ofstream(file, std::ios::trunc) << document->dump();
    logger().clear();

    startViewModel();
    EXPECT_EQ(linesOf("presets"),
              std::vector<std::string>{"INFO presets Applied preset '" + preset.name +
                                       "' across 4 display(s) (brightness=72%, contrast=72%, "
                                       "kelvin=6500K)"});
    for (const auto& display : vm->displays.get())
        EXPECT_EQ(display.colorTemperatureKelvin, 6500) << display.name;
}

TEST_F(StudioStartup, AProfileFileThatCannotBeReadIsLeftAsItIsAndTheUserIsTold) {
    profileFolder = makeTempFolder("profiles");
    const auto file = profileFolder / DisplayProfileStore::fileName;
    // The content is a valid profile; just the spaces behind it push the file over the read limit.
    // It is thus refused for its size, not for its text.
    const std::string text = R"({"presets": []})" + std::string(zelk::files::defaultReadLimit, ' ');
    std::ofstream(file) << text;

    startViewModel();
    // The toast says it in short and whole; Settings say it with the file's path.
    EXPECT_EQ(toast(), "The profile file cannot be read: changes are not saved. Details are in Settings.");
    EXPECT_TRUE(vm->toastIsError.get());
    EXPECT_EQ(vm->profileLoadProblemText(),
              "Changes are not being saved: the saved settings in " + file.string() +
                  " are left untouched because the file cannot be read. Defaults are in use until that is "
                  "mended.");
    // Would normally write the file. As the stored settings were never read, saving now would
    // replace them with defaults.
    vm->setWarmth(4200, 2); // a change that is saved otherwise
    // Reads with a raised limit, since the default one is what this file exceeds. The bytes must
    // match to the last space.
    const auto bytes = zelk::files::readAll(file, 2 * text.size());
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(*bytes == text) << "the file was replaced"; // too big to print
}

// Everything that saves while saving is held back says so, and the state is published for as long
// as it lasts; a Save Preset is told, a dragged slider once.
TEST_F(StudioStartup, WhileSavingIsHeldBackNoOperationSaysItSaved) {
    profileFolder = makeTempFolder("profiles");
    const auto file = profileFolder / DisplayProfileStore::fileName;
    // The relative target does not exist. Writing through the link would need a new folder named
    // elsewhere, and replacing the link would lose where it points; the last two checks rule out
    // both.
    std::filesystem::create_symlink("elsewhere/display-profiles.json", file); // leads nowhere

    startViewModel();
    EXPECT_TRUE(vm->isSavingHeldBack.get());
    EXPECT_TRUE(vm->toastIsError.get());
    int toasts = 0;
    // A subscription reports later changes and not the present value, so the toast from the start
    // is not counted.
    const auto counted = vm->toastMessage.subscribe([&](const auto&) { ++toasts; });
    // Ten warmth changes stand for a dragged slider. Each would save, but repeating the message on
    // every step would be noise.
    for (double kelvin = 4000; kelvin < 5000; kelvin += 100)
        vm->setWarmth(kelvin, 2);
    EXPECT_EQ(toasts, 0) << "the start said it already";

    // Saving a preset is a deliberate act, so its failure is told even though the start has
    // already warned.
    vm->addCustomPreset("Evening");
    EXPECT_EQ(toast(), "Not saved: the saved settings could not be read and are left untouched.");
    EXPECT_TRUE(vm->toastIsError.get());
    EXPECT_TRUE(vm->isSavingHeldBack.get());
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    EXPECT_FALSE(std::filesystem::exists(profileFolder / "elsewhere"));
}

// A profile that could not be used is not turned into defaults without a word: the start says
// what happened, Settings also where the file as it was is kept, and it stays said for the run.
TEST_F(StudioStartup, AProfileReplacedByDefaultsIsToldWithWhereItsCopyIs) {
    profileFolder = makeTempFolder("profiles");
    const auto file = profileFolder / DisplayProfileStore::fileName;
    // NaN is not valid JSON, so the file is readable but cannot be parsed. Unlike an unreadable
    // file, it can be copied aside.
    std::ofstream(file) << R"({"settings": {"brightnessStep": NaN}})";

    startViewModel();
    const auto& problem = vm->profileLoadProblem.get();
    ASSERT_TRUE(problem && problem->copy);
    EXPECT_EQ(problem->reason, DisplayProfileStore::LoadProblem::Reason::notAProfile);
    EXPECT_EQ(toast(),
              "The profile file is not a valid profile: ZelkDisplay started from defaults. Details are "
              "in Settings.");
    EXPECT_TRUE(vm->toastIsError.get());
    EXPECT_EQ(vm->profileLoadProblemText(),
              "The saved settings in " + file.string() +
                  " could not be used because the file is not a valid profile: ZelkDisplay started from "
                  "defaults, and the file as it was is kept at " +
                  problem->copy->string() + ".");
    // Because the old file is kept as a copy, saving may go on. The unreadable file above has no
    // copy, and there saving is held back.
    EXPECT_FALSE(vm->isSavingHeldBack.get());
    // The text is built when it is asked for, so it follows a change of language during the run.
    vm->language = ZelkLanguage::tr;
    EXPECT_EQ(vm->profileLoadProblemText(),
              file.string() +
                  " içindeki kayıtlı ayarlar kullanılamadı, çünkü dosya geçerli bir profil değil: "
                  "ZelkDisplay varsayılanlarla başladı ve dosyanın önceki hâli " +
                  problem->copy->string() + " konumunda saklanıyor.");

    // Four built-in presets and the new one make five in the fresh file. A successful save does
    // not clear the problem, since the user may still need the path of the copy.
    vm->addCustomPreset("Evening");
    EXPECT_EQ(DisplayProfileStore(profileFolder).load().presets.size(), 5u);
    EXPECT_TRUE(vm->profileLoadProblem.get()) << "still where the copy is";
}

TEST_F(StudioStartup, ASaveThatFailsIsAnErrorToastOncePerFailureNotASuccess) {
    startViewModel();
    EXPECT_FALSE(vm->isSavingHeldBack.get());
    const std::string failure = "Could not save the change: the profile file could not be written.";
    // The folder is replaced by a file: every save fails (also for root, whom modes do not stop).
    const auto breakFolder = [&] {
        // The folder is moved aside and not deleted, so mendFolder can bring it back with the
        // profile still in it. The two must be called in turn.
        std::filesystem::rename(profileFolder, profileFolder.string() + ".kept");
        std::ofstream(profileFolder) << "not a folder";
    };
    const auto mendFolder = [&] {
        std::filesystem::remove(profileFolder);
        std::filesystem::rename(profileFolder.string() + ".kept", profileFolder);
    };
    EXPECT_FALSE(vm->isSaveFailing.get());
    breakFolder();
    vm->addCustomPreset("Evening");
    EXPECT_EQ(toast(), failure);
    EXPECT_TRUE(vm->toastIsError.get());
    // Two separate states: held back means the view model will not save in order to protect the
    // file; failing means it tried and could not.
    EXPECT_FALSE(vm->isSavingHeldBack.get());
    EXPECT_TRUE(vm->isSaveFailing.get());

    int toasts = 0;
    const auto counted = vm->toastMessage.subscribe([&](const auto&) { ++toasts; });
    // Emptying the toast is itself a change that the subscription counts, so the counter is set
    // back to zero afterwards.
    vm->toastMessage = std::nullopt;
    toasts = 0;
    for (double kelvin = 4000; kelvin < 5000; kelvin += 100)
        vm->setWarmth(kelvin, 2);
    EXPECT_EQ(toasts, 0) << "the failure was shown already";
    EXPECT_TRUE(vm->isSaveFailing.get()) << "but it lasts, and so does its sign";
    // Each Save Preset is told again.
    vm->addCustomPreset("Evening");
    // The explicit save is reported again, where the ten slider steps before it added nothing to
    // the count.
    EXPECT_EQ(toasts, 1);
    EXPECT_EQ(toast(), failure);

    // Saving works again, then fails anew: the drag says it once.
    mendFolder();
    // One successful save ends the failing state without a toast. It also rearms the message, so
    // the next failure is news again.
    vm->setWarmth(4200, 2);
    EXPECT_EQ(toasts, 1);
    EXPECT_FALSE(vm->isSaveFailing.get());
    breakFolder();
    for (double kelvin = 4000; kelvin < 5000; kelvin += 100)
        vm->setWarmth(kelvin, 2);
    // One more than before: the first step of the drag reports the new failure and the other nine
    // stay quiet.
    EXPECT_EQ(toasts, 2);
    EXPECT_EQ(toast(), failure);
    EXPECT_TRUE(vm->toastIsError.get());

    mendFolder();
    vm->addCustomPreset("Evening");
    EXPECT_EQ(toast(), "Saved preset 'Evening'.");
    EXPECT_FALSE(vm->toastIsError.get());
    // The presets that were not saved stayed in the studio and are saved with it now.
    EXPECT_EQ(DisplayProfileStore(profileFolder).load().presets.size(), 7u);
}

// Starts the view model in SetUp, so these tests begin with the four displays already listed and
// the first one selected.
class StudioRefresh : public StudioViewModelTest {
protected:
    void SetUp() override {
        StudioViewModelTest::SetUp();
        startViewModel();
    }
};

TEST_F(StudioRefresh, SelectionFollowsTheDisplaysThatRemain) {
    vm->selectedDisplayID = 3u;
    vm->refreshDisplays(false, "manual");
    EXPECT_EQ(vm->selectedDisplayID.get(), 3u) << "a selected display that is still there stays selected";
    EXPECT_EQ(vm->selectedDisplay()->displayID, 3u);

    // The selected display leaves, so the refresh moves the selection to the first one that
    // remains.
    desk->disconnect(3);
    vm->refreshDisplays(false, "manual");
    EXPECT_EQ(vm->selectedDisplayID.get(), 1u);

    // Setting an unknown ID is not corrected in the field itself; the lookup falls back to the
    // first display when it is read.
    vm->selectedDisplayID = 99u;
    EXPECT_EQ(vm->selectedDisplay()->displayID, 1u) << "an unknown selection reads as the first display";

    // With no display left there is nothing to fall back to: the selection is empty and the
    // signature is that of an empty desk.
    for (auto id : desk->displayIDs())
        desk->disconnect(id);
    vm->refreshDisplays(false, "manual");
    EXPECT_EQ(vm->selectedDisplayID.get(), std::nullopt);
    EXPECT_FALSE(vm->selectedDisplay().has_value());
    EXPECT_EQ(vm->currentTopologySignature.get(), TopologySignature::empty());
}

TEST_F(StudioRefresh, ARefreshResetsUnsavedValuesKeepsStoredOnesAndLogsOnlyTopologyChanges) {
    // Warmth and contrast are written to the profile and survive the refresh. Volume, input, gains
    // and the blackout flag live in the record alone, so rebuilding it sets them back.
    vm->setWarmth(4200, 2);
    vm->setContrast(0.5, 3);
    vm->setVolume(0.3, 2);
    vm->switchInput(DisplayInputSource::hdmi1, 2);
    vm->setRGBCalibration({0.9, 0.8, 0.7}, 3);
    vm->togglePrivacyBlackout(4);
    // Counted after the changes, so the comparison covers the refresh alone.
    const auto topologyLines = linesOf("topology").size();

    vm->refreshDisplays(false, "manual");
    EXPECT_EQ(linesOf("topology").size(), topologyLines) << "same displays: no topology line";
    EXPECT_EQ(record(2).colorTemperatureKelvin, 4200);
    EXPECT_EQ(record(3).contrast, 0.5);
    EXPECT_EQ(record(2).volume, 0.5);
    EXPECT_EQ(record(2).activeInput, std::nullopt);
    EXPECT_EQ(record(3).rgbCalibration, RGBCalibration::neutral);
    EXPECT_FALSE(record(4).isPrivacyBlackout);
    EXPECT_EQ(curtains->curtainDisplayIDs(), (std::vector<std::uint32_t>{4})) << "the panel stays on screen";
}

TEST_F(StudioRefresh, ToastShowsAtOnceAndClearsTwoPointEightSecondsAfterTheLastOne) {
    vm->showToast("first", false);
    EXPECT_EQ(toast(), "first");
    executor->advance(1s);
    vm->showToast("second", true);
    EXPECT_EQ(toast(), "second");
    // By now 3.799 s have passed since the first toast, whose own 2.8 s are long over. The text is
    // still there because the second toast began a new period, which ends one millisecond later.
    executor->advance(2799ms);
    EXPECT_EQ(toast(), "second") << "the newer toast restarted the 2.8 s";
    executor->advance(1ms);
    EXPECT_EQ(toast(), "<none>");
    EXPECT_TRUE(vm->toastIsError.get()) << "the error flag of the last toast stays";
}

TEST_F(StudioRefresh, ALogThatStopsTakingLinesIsAnErrorToastOnTheMainThread) {
    vm->language = ZelkLanguage::tr;
    // Posting from another thread and joining it makes the check reliable: the notification has
    // been delivered, so an empty toast means the work was handed to the main thread, not that it
    // is late.
    std::thread([] {
        zelk::NotificationCenter::shared().post(ZelkAppLogger::writeFailedNotification, "ZelkDisplay");
    }).join();
    EXPECT_EQ(toast(), "<none>") << "not from the logging thread";
    executor->runPending();
    EXPECT_EQ(toast(), "Log dosyası yazılamadı.");
    EXPECT_TRUE(vm->toastIsError.get());
}

TEST_F(StudioRefresh, LaunchAtLoginReadsTheRealStateBackAndReportsAFailure) {
    vm->toggleLaunchAtLogin(true);
    EXPECT_TRUE(vm->launchAtLogin.get());
    EXPECT_EQ(toast(), "<none>");
    // The cast to a reference throws if another kind of login service is installed, so a wrong
    // setup fails loudly.
    dynamic_cast<platform::sim::SimLoginItems&>(*platform::services().loginItems).setFailing(true);
    // Switching off fails, so the published value is read back from the system and stays on,
    // instead of showing what was asked for.
    vm->toggleLaunchAtLogin(false);
    EXPECT_TRUE(vm->launchAtLogin.get());
    EXPECT_EQ(toast(), "Could not write the autostart entry.");
    EXPECT_TRUE(vm->toastIsError.get());
}

TEST_F(StudioRefresh, LaunchAtLoginThatCanNeverStartReadsOffAndSaysSoUntilWrittenAgain) {
    auto& login = dynamic_cast<platform::sim::SimLoginItems&>(*platform::services().loginItems);
    EXPECT_FALSE(vm->launchAtLoginCannotStart.get());
    // The status changes without the view model's knowledge, and the next line makes it look
    // again. An entry that cannot start anything reads as off, with a flag to explain it.
    login.setStatus(platform::LoginItemStatus::notFound);
    vm->refreshLaunchAtLogin();
    EXPECT_FALSE(vm->launchAtLogin.get());
    EXPECT_TRUE(vm->launchAtLoginCannotStart.get());
    // Switching on writes the entry again, which makes it startable and clears the flag.
    vm->toggleLaunchAtLogin(true);
    EXPECT_TRUE(vm->launchAtLogin.get());
    EXPECT_FALSE(vm->launchAtLoginCannotStart.get());
    EXPECT_EQ(toast(), "<none>");
}

// ---------------------------------------------------------------------------------------------

TEST_F(StudioRefresh, FeedbackThatNoProgramCanOpenIsAnErrorToastAndOneWarning) {
    // The desktop's opener on two systems: one where no opener can be found, one where the opener
    // starts but finds no browser and exits with an error. A refused address is told the same way.
    const auto noPrograms = zelk::test::makeTempFolder("no-programs");
    const auto failingOpener = zelk::test::makeTempFolder("failing-opener");
    {
        // A small script takes the place of the desktop's opener: it starts properly and then
        // exits with 3. The temporary stream is closed at the end of this statement, before the
        // file is made executable and run.
        std::ofstream(failingOpener / "xdg-open") << "#!/bin/sh\nexit 3\n";
        std::filesystem::permissions(failingOpener / "xdg-open", std::filesystem::perms::owner_all);
    }
    // Copied into a string because the loop overwrites the variable; it is put back at the end, as
    // the environment belongs to the whole process.
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Takes a copy of the installed services and exchanges the workspace alone, so the real opener
    // code runs while the rest stays simulated.
    auto services = platform::services();
    services.workspace = std::make_shared<platform::native::DesktopWorkspace>(nullptr);
    platform::installServices(services);
    const ZelkAppVersion version{"1.0.0", "100"};

    // openerStarts is what the call returns at once. In the second case that is true although the
    // opening fails later, because the exit status is not known yet. A null base leaves the
    // address at its default.
    struct Case {
        std::filesystem::path path;
        bool openerStarts;
        const char* warning;
        const char* base = nullptr;
    };
    for (const Case& c :
         {Case{noPrograms, false, "no program opens https://"},
          Case{failingOpener, true, "the desktop's opener could not open https://"},
          Case{failingOpener, false, "the address is refused: http://vantelo.com", "http://vantelo.com"}}) {
        ::setenv("PATH", c.path.c_str(), 1);
        if (c.base)
            ::setenv("VANTELO_FEEDBACK_BASE_URL", c.base, 1);
        else
            ::unsetenv("VANTELO_FEEDBACK_BASE_URL");
        // Cleared for each case, so the two warnings counted below are one for each language.
        logger().clear();
        for (auto [language, expected] : {std::pair{ZelkLanguage::en, "Could not open the feedback page."},
                                          std::pair{ZelkLanguage::tr, "Geri bildirim sayfası açılamadı."}}) {
            vm->language = language;
            // Emptied before the press, because the loop below waits for a toast to appear and
            // would otherwise stop at the one from the round before.
            vm->toastMessage = std::nullopt;
            EXPECT_EQ(ZelkFeedbackService::openInBrowser("ZelkDisplay", version, ZelkFeedbackKind::feature, language),
                      c.openerStarts);
            // A started opener is heard from when it exits, through the main executor.
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            // The opener is a real process, so virtual time does not help here: the loop polls in
            // real time, runs what its exit has queued, and gives up after 20 seconds instead of
            // hanging.
            while (toast() == "<none>" && std::chrono::steady_clock::now() < deadline) {
                executor->runPending();
                if (toast() == "<none>")
                    std::this_thread::sleep_for(5ms);
            }
            EXPECT_EQ(toast(), expected) << c.path;
            EXPECT_TRUE(vm->toastIsError.get());
        }
        const auto warnings = lines(ZelkLogLevel::warn);
        ASSERT_EQ(warnings.size(), 2u) << "one line a press";
        EXPECT_EQ(warnings[0].rfind(std::string("WARN feedback Could not open the feedback page: ") + c.warning, 0), 0u)
            << warnings[0];
    }
    ::setenv("PATH", savedPath.c_str(), 1);
    ::unsetenv("VANTELO_FEEDBACK_BASE_URL");
}

// Starts the view model and picks a target mode for display 2 that differs from its initial
// 2560×1440, so that both the change and its reversal are visible.
class StudioModes : public StudioViewModelTest {
protected:
    void SetUp() override {
        StudioViewModelTest::SetUp();
        startViewModel();
        target = findMode(2, 1920, 1080);
    }
    // Returns the first mode of that size that is not HiDPI. If there is none, the test is marked
    // as failed but goes on with an empty mode, since a helper with a return value cannot use a
    // fatal assertion.
    DisplayModeOption findMode(std::uint32_t id, int w, int h) const {
        for (const auto& mode : record(id).availableModes)
            if (mode.logicalWidth == w && mode.logicalHeight == h && !mode.isHiDPI)
                return mode;
        ADD_FAILURE() << "no mode " << w << "x" << h;
        return {};
    }
    // Asks the desk and not the view model's record, so the tests see the mode that is really set.
    std::pair<std::int64_t, std::int64_t> liveSize(platform::DisplayID id) const {
        auto mode = desk->currentMode(id);
        return {mode->width, mode->height};
    }
    using Size = std::pair<std::int64_t, std::int64_t>;
    DisplayModeOption target;
};

TEST_F(StudioModes, AnUnconfirmedChangeCountsDownTwelveSecondsAndRevertsExactlyOnce) {
    vm->applyDisplayMode(target, 2);
    EXPECT_EQ(liveSize(2), Size(1920, 1080));
    EXPECT_EQ(toast(), "Resolution set to 1920 × 1080 (60 Hz).");
    EXPECT_EQ(linesOf("modes").back(), "INFO modes Pending 12s confirm for 'Studio Monitor 27' (#2): 1920 × 1080 (60 Hz)");

    // The list starts with the present value, because a subscription delivers later changes alone.
    // Its index then equals the seconds gone by.
    std::vector<int> counts{vm->pendingModeRevertCountdown.get()};
    auto subscription = vm->pendingModeRevertCountdown.subscribe([&](int v) { counts.push_back(v); });
    for (int second = 1; second <= 11; ++second) {
        executor->advance(1s);
        EXPECT_EQ(vm->pendingModeRevertCountdown.get(), 12 - second);
    }
    // The single change is the one the test asked for; the revert will be the second.
    EXPECT_EQ(desk->modeChanges().size(), 1u) << "no revert before 12 s";
    executor->advance(1s);
    EXPECT_EQ(desk->modeChanges().size(), 2u);
    EXPECT_EQ(liveSize(2), Size(2560, 1440));
    EXPECT_EQ(linesOf("modes", ZelkLogLevel::warn),
              std::vector<std::string>{"WARN modes Reverted display #2 to 2560 × 1440 (60 Hz) reason=12s-timeout ok=true"});
    EXPECT_EQ(toast(), "Reverted to previous resolution.");
    // Runs well past another full countdown, to show that the timer stopped with the revert.
    executor->advance(30s);
    EXPECT_EQ(desk->modeChanges().size(), 2u) << "exactly one revert";
    // Twelve down to zero makes 13 values, so index 11 holds 1 and index 12 holds 0.
    ASSERT_GE(counts.size(), 13u);
    EXPECT_EQ(counts.front(), 12);
    EXPECT_EQ(counts[11], 1);
    EXPECT_EQ(counts[12], 0);
    EXPECT_EQ(vm->pendingModeRevertCountdown.get(), 0);
}

// The view model's repeating work holds neither the view model nor the executor: once the test
// lets go of both (and of the services that shared the executor), both are gone.
TEST_F(StudioModes, NeitherTheViewModelNorItsExecutorOutlivesTheirOwners) {
    // Leaves a countdown running, which is when repeating work is most likely to keep its owner
    // alive.
    vm->applyDisplayMode(target, 2);
    std::weak_ptr<DisplayStudioViewModel> weakModel = vm;
    std::weak_ptr<platform::sim::ManualExecutor> weakExecutor = executor;
    vm.reset();
    executor.reset();
    // The desk and the installed services also hold the executor, so they have to be let go before
    // the weak pointers can tell anything about the view model.
    desk.reset();
    reinstallServices();
    EXPECT_TRUE(weakModel.expired());
    EXPECT_TRUE(weakExecutor.expired());
}

// The mode handed in may be an element of the very list the change refreshes.
TEST_F(StudioModes, AModeFromTheShownListOutlivesTheRefresh) {
    vm->applyDisplayMode(record(2).availableModes[0], 2);
    EXPECT_EQ(
        linesOf("modes").back().rfind("INFO modes Pending 12s confirm for 'Studio Monitor 27' (#2): ", 0),
        0u);
    EXPECT_EQ(vm->pendingModeRevertCountdown.get(), 12);
}

TEST_F(StudioModes, ConfirmingAtFiveSecondsKeepsTheNewMode) {
    vm->applyDisplayMode(target, 2);
    // Five of the twelve seconds are used up, which leaves seven.
    executor->advance(5s);
    EXPECT_EQ(vm->pendingModeRevertCountdown.get(), 7);
    vm->confirmAppliedDisplayMode();
    EXPECT_EQ(vm->pendingModeRevertCountdown.get(), 0);
    EXPECT_EQ(linesOf("modes").back(), "INFO modes User confirmed resolution change on display #2");
    EXPECT_EQ(toast(), "Display resolution confirmed.");
    // Longer than the seven seconds that were left, so a countdown still alive would have reverted
    // by now.
    executor->advance(20s);
    EXPECT_EQ(desk->modeChanges().size(), 1u);

    const auto before = linesOf("modes").size();
    // A second confirmation finds nothing pending and does nothing, so a double click is harmless.
    vm->confirmAppliedDisplayMode();
    EXPECT_EQ(linesOf("modes").size(), before) << "nothing pending: no line";
    EXPECT_EQ(toast(), "Display resolution confirmed.");
}

// The revert target is the mode that was live just before the latest change. After 1920×1080 and
// then 800×600 it is therefore 1920×1080, not the original 2560×1440, and the countdown starts
// again at 12.
TEST_F(StudioModes, ASecondChangeOnTheSameDisplayRevertsToTheFirstNewMode) {
    vm->applyDisplayMode(target, 2);
    executor->advance(4s);
    vm->applyDisplayMode(findMode(2, 800, 600), 2);
    EXPECT_EQ(vm->pendingModeRevertCountdown.get(), 12);
    executor->advance(12s);
    EXPECT_EQ(liveSize(2), Size(1920, 1080));
}

TEST_F(StudioModes, AChangeOnAnotherDisplayFirstRevertsThePendingOne) {
    vm->applyDisplayMode(target, 2);
    // One change can be pending at a time. Display 2 is reverted before display 3 is changed,
    // because the single countdown could no longer look after both.
    vm->applyDisplayMode(findMode(3, 1680, 1050), 3);
    EXPECT_EQ(liveSize(2), Size(2560, 1440)) << "display 2 is not left unconfirmed";
    EXPECT_EQ(linesOf("modes", ZelkLogLevel::warn).size(), 1u);
    executor->advance(12s);
    EXPECT_EQ(liveSize(3), Size(1920, 1200));
}

TEST_F(StudioModes, RefusedChangesAndRevertsAreReportedAsErrors) {
    platform::sim::SimDesk::Failures failures;
    // The change is refused when it is completed, so the old mode stays and no countdown may start
    // for it.
    failures.completeStatus = platform::kDisplayFailure;
    desk->setFailures(failures);
    vm->applyDisplayMode(target, 2);
    EXPECT_EQ(toast(), "Could not apply display mode.");
    EXPECT_TRUE(vm->toastIsError.get());
    EXPECT_EQ(linesOf("modes").back(), "WARN modes Failed to apply resolution 1920 × 1080 to 'Studio Monitor 27' (#2)");
    EXPECT_EQ(vm->pendingModeRevertCountdown.get(), 0);

    desk->setFailures({});
    vm->applyDisplayMode(target, 2);
    // The failure returns after the change has gone through, so this time the revert is what gets
    // refused.
    desk->setFailures(failures);
    vm->revertAppliedDisplayMode("user-or-timeout");
    EXPECT_EQ(linesOf("modes").back(),
              "WARN modes Reverted display #2 to 2560 × 1440 (60 Hz) reason=user-or-timeout ok=false");
    EXPECT_EQ(toast(), "Could not revert to the previous resolution.");
    EXPECT_TRUE(vm->toastIsError.get());
    EXPECT_EQ(vm->pendingModeRevertCountdown.get(), 0);
    // A failed revert also ends the pending state and is not tried again, so the one successful
    // change remains the only one on the desk.
    executor->advance(15s);
    EXPECT_EQ(desk->modeChanges().size(), 1u);
}

} // namespace
