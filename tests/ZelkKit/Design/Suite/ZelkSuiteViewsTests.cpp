// The suite's four views, fed from records that the telemetry bus wrote into a temporary folder,
// with members installed as desktop entries in a temporary XDG_DATA_HOME.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <unistd.h>

#include "Platform/Linux/LinuxSuite.hpp"
#include "Support/TestEnvironment.hpp"
#include "Support/ui/ImageCompare.hpp"
#include "ZelkKit/Design/Suite/ZelkOffloadProgressBanner.hpp"
#include "ZelkKit/Design/Suite/ZelkSuiteQuickActionsStrip.hpp"
#include "ZelkKit/Design/Suite/ZelkSuiteViewParts.hpp"
#include "ZelkKit/Design/Suite/ZelkVirtualMemoryGaugeCard.hpp"
#include "ZelkKit/Design/Suite/ZelkVirtualMemoryHeaderPill.hpp"
#include "ZelkKit/Design/ZelkGlassComponents.hpp"
#include "ZelkKit/Suite/ZelkSuiteCommandBus.hpp"
#include "ZelkKit/Suite/ZelkSuiteTelemetryBus.hpp"
#include "tests/ZelkKit/Suite/SuiteTestSupport.hpp"

namespace {
using namespace suite_test;
using A = ZelkSuiteApp;

// Written out as literals so that the colour checks don't lean on the views' own constants. Violet
// is expected for a running banner under normal pressure, and for the pill or card when disk pools
// or RAM disks are in use.
constexpr ZelkColor kViolet = ZelkColor::fromHex(0xA98BFF);
// Expected for the pill of a calm machine, for the card's virtual memory gauge when only swap is
// in use, and for the Pulse HUD chip.
constexpr ZelkColor kCyan = ZelkColor::fromHex(0x38E8FF);

// Shared ground for the view tests. A test installs members as desktop files, marks some as
// running on the fake workspace, and gets its summaries mostly by publishing a status and reading
// it back. Presses are then judged by the pending envelope, the posted notifications, the
// workspace's recorded actions and the feedback texts.
class SuiteViewsTest : public testing::Test {
protected:
    // Order matters here: the services are reset first, then one of them is swapped for the real
    // desktop-entry reader, which has to find the XDG variables already pointing at the temporary
    // folders.
    void SetUp() override {
        zelk::test::reinstallServices();
        dataHome = zelk::test::makeTempFolder("xdg-data");
        // std::string can't be built from a null pointer, so an unset variable is kept as an empty
        // string. The copy is taken before setenv, which may invalidate the pointer that getenv
        // returned.
        savedDataHome = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
        ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        ::setenv("XDG_DATA_DIRS", zelk::test::makeTempFolder("xdg-system").c_str(), 1);
        // Works on a copy of the freshly installed set, so the fakes the tests query later
        // (workspace, notifications, clock, kernel) stay in place and just the application lookup
        // changes.
        platform::Services services = platform::services();
        services.desktopApplications = std::make_shared<platform::native::XdgDesktopApplications>();
        platform::installServices(services);
        telemetry = std::make_unique<ZelkSuiteTelemetryBus>(zelk::test::makeTempFolder("telemetry"));
        // The command bus is a shared object and its folder outlives a single test. Without this,
        // an envelope left by an earlier test could satisfy pending() or a check that no mailbox
        // file exists.
        std::filesystem::remove_all(ZelkSuiteCommandBus::shared()->commandsDirectory());
    }
    // The environment belongs to the whole process, so the variables must not go on pointing at
    // this test's folders once it ends.
    void TearDown() override {
        ::setenv("XDG_DATA_HOME", savedDataHome.c_str(), 1);
        ::unsetenv("XDG_DATA_DIRS");
    }

    // Named after the same bundle identifier that run() reports, so an installed member and a
    // running one are recognised as the same application.
    std::filesystem::path entryPath(A app) {
        return dataHome / "applications" / (bundleIdentifier(app) + ".desktop");
    }
    // Can be called for several members in a row, because create_directories accepts a folder that
    // is already there. The stream is a temporary that closes at the end of the statement, so the
    // entry is on disk when the method returns.
    void install(A app) {
        std::filesystem::create_directories(dataHome / "applications");
        std::ofstream(entryPath(app))
            << "[Desktop Entry]\nType=Application\nName=" << toRaw(app) << "\nExec=true\n";
    }
    // Removing an entry that isn't there is no error, so this may be called whatever the state.
    void uninstall(A app) { std::filesystem::remove(entryPath(app)); }
    // Running members are rung instead of started, so no test starts a program.
    void run(std::initializer_list<A> apps) {
        // Each call hands over a whole new list, so members not named no longer count as running,
        // and run({}) leaves none. The pids are made up and count up from 700.
        std::vector<platform::RunningApplication> running;
        int pid = 700;
        for (A app : apps)
            running.push_back({bundleIdentifier(app), std::string(toRaw(app)), pid++});
        workspace()->setRunningApplications(running);
    }
    // The manual clock stands still unless a test moves it, so a record written and read in the
    // same test doesn't age in between, however slow the machine is.
    zelk::SystemTime now() { return manualClock()->wallNow(); }

    // A plain starting point: 12 of 16 decimal gigabytes used (75%), normal pressure, no swap,
    // pools, disks or frozen apps set. The sender is this test process, a pid that exists for as
    // long as the test runs. Tests add just the fields they are about.
    ZelkRAMLiveStatus ramStatus() {
        ZelkRAMLiveStatus status;
        status.timestamp = now();
        status.senderPID = static_cast<std::int32_t>(::getpid());
        status.physicalTotalBytes = 16'000'000'000;
        status.physicalUsedBytes = 12'000'000'000;
        status.pressureLevel = "normal";
        return status;
    }
    // The record as another member would see it: written by the bus, read back fresh.
    ZelkVirtualMemorySummary summaryThroughBus(const ZelkRAMLiveStatus& status) {
        // Publishing comes first, since the summary is built from what the bus finds on reading.
        // The result is a value, so a summary a test holds on to keeps its figures when a later
        // call publishes another status.
        telemetry->publishRAMStatus(status, false);
        return telemetry->readVirtualMemorySummary(now());
    }
    // Wraps the progress in an otherwise plain RAM status, because that is the record it travels
    // in.
    ZelkRAMOffloadLiveProgress progressThroughBus(const ZelkRAMOffloadLiveProgress& progress) {
        auto status = ramStatus();
        status.offloadProgress = progress;
        telemetry->publishRAMStatus(status, false);
        const auto read = telemetry->readRAMStatus(now(), 18);
        EXPECT_TRUE(read && read->offloadProgress);
        // EXPECT_TRUE records a failure but lets the test go on, so an empty result must not be
        // dereferenced. The caller then gets its own input back.
        return read && read->offloadProgress ? *read->offloadProgress : progress;
    }
    // Looks without taking the command away, so a mailbox file stays behind after a check. Tests
    // that later expect no file delete it first.
    std::optional<ZelkSuiteCommandEnvelope> pending(A app) {
        return ZelkSuiteCommandBus::shared()->peekPendingCommand(app, now(), 25);
    }

    // The ground owns `view`; `check` looks at it once it is laid out.
    static void render(QWidget* view, int width, const std::string& name,
                       const std::function<void()>& check = {}) {
        // A local window: once `view` is added to its layout, the window is its parent and deletes
        // it when this function returns. Callers therefore pass a view made with `new` and use it
        // no later than `check`.
        ZelkGroundBackground ground(ZelkProductPalette::deepViolet);
        auto* column = new QVBoxLayout(&ground);
        column->setContentsMargins(12, 12, 12, 12);
        column->addWidget(view);
        // The stretch takes up spare height, so the view sits at the top instead of being pulled
        // to fill the window.
        column->addStretch(1);
        ground.show();
        // The views reflow with their width, so the height is asked of the layout for this very
        // width.
        ground.resize(width, column->totalHeightForWidth(width) + 24);
        // Lets pending layout and resize events run. Without it `check` and the picture could see
        // sizes from before the resize.
        QApplication::processEvents();
        if (check)
            check();
        // Comes after `check`, so the picture shows the state that was checked.
        zelk::test::saveRender(zelk::test::renderWidget(ground), name);
    }

    std::filesystem::path dataHome;
    std::string savedDataHome;
    // Both writer and reader in these tests. SetUp gives it a new folder per test, so no status
    // carries over from another one.
    std::unique_ptr<ZelkSuiteTelemetryBus> telemetry;
};

// Keeps the order of the chips, which the tests also rely on when they pick a chip by index.
std::vector<std::string> titles(const ZelkSuiteQuickActionsStrip& strip) {
    std::vector<std::string> out;
    for (auto* chip : strip.chips())
        out.push_back(chip->title().toStdString());
    return out;
}

// ---- quick-actions strip ----------------------------------------------------------------------

TEST_F(SuiteViewsTest, StripShowsInstalledSiblingsOnlyWithLiveCounts) {
    install(A::zelkRAM);
    install(A::zelkKill);
    install(A::zelkPulse);
    // Two problem apps, the figure expected in "Kill Frozen (2)" and the reason that chip is
    // emphasised. It goes through the bus, so the strip gets a decoded record.
    ZelkKillLiveStatus kill;
    kill.timestamp = now();
    kill.senderPID = static_cast<std::int32_t>(::getpid());
    kill.problematicCount = 2;
    telemetry->publishKillStatus(kill);
    const auto killStatus = telemetry->readKillStatus(now(), 18);
    ASSERT_TRUE(killStatus);

    // zelkRAM is installed too, but a strip leaves out the chips of the member it sits in. What
    // remains is four chips of ZelkKill (0 to 3) followed by two of ZelkPulse (4 and 5).
    ZelkSuiteQuickActionsStrip inRAM(A::zelkRAM, std::nullopt, killStatus, ZelkLanguage::en, false, {});
    EXPECT_EQ(titles(inRAM), (std::vector<std::string>{"Kill Frozen (2)", "Target Window", "Quick Kill HUD",
                                                       "24h Usage", "Pulse HUD", "Thermals & Fan"}));
    ASSERT_NE(inRAM.titleView(), nullptr);
    const auto* killChip = inRAM.chips()[0];
    EXPECT_TRUE(killChip->isEmphasized());
    EXPECT_EQ(killChip->contentColor(), ZelkColor::white());
    EXPECT_EQ(killChip->fillColor(), ZelkGlassTokens::danger.withAlpha(0.30));
    EXPECT_EQ(killChip->symbolName(), "xmark.octagon.fill");
    EXPECT_EQ(inRAM.chips()[4]->tint(), kCyan);
    EXPECT_EQ(inRAM.chips()[1]->borderColor(), ZelkColor::fromHex(0xFF6B81).withAlpha(0.32));
    EXPECT_EQ(inRAM.chips()[4]->toolTip(), "Show or hide the ZelkPulse floating desktop telemetry HUD");

    // Compact form in ZelkPulse: no heading, and neither the Disk Lab nor the 24h Usage chip. The
    // 3 frozen apps bring the thaw chip with its count. As no kill status is given, the kill chip
    // has no number and isn't emphasised.
    ZelkVirtualMemorySummary frozen;
    frozen.frozenAppCount = 3;
    ZelkSuiteQuickActionsStrip compactInPulse(A::zelkPulse, frozen, std::nullopt, ZelkLanguage::tr, true, {});
    EXPECT_EQ(titles(compactInPulse),
              (std::vector<std::string>{"Akıllı RAM Aç", "Donukları Uyandır (3)", "Donmuşları Öldür",
                                        "Pencere Hedefle", "Hızlı Öldür HUD"}));
    EXPECT_EQ(compactInPulse.titleView(), nullptr);
    EXPECT_FALSE(compactInPulse.chips()[2]->isEmphasized());
    EXPECT_EQ(compactInPulse.chips()[1]->tint(), ZelkGlassTokens::warning);

    // With no frozen apps in the summary there is no thaw chip, where the strip above showed one
    // for 3.
    ZelkVirtualMemorySummary none;
    ZelkSuiteQuickActionsStrip trInKill(A::zelkKill, none, std::nullopt, ZelkLanguage::tr, false, {});
    EXPECT_EQ(titles(trInKill),
              (std::vector<std::string>{"Akıllı RAM Aç", "Sanal Disk Lab", "Pulse HUD", "Sıcaklık & Fan"}));

    for (auto [language, name] :
         {std::pair{ZelkLanguage::en, "suite-strip-en"}, {ZelkLanguage::tr, "suite-strip-tr"}}) {
        // Seen from zelkTask, the three installed members are all siblings. The strips are made
        // with `new` because render() hands them to its window, which deletes them.
        auto* strip = new ZelkSuiteQuickActionsStrip(A::zelkTask, frozen, killStatus, language, false, {});
        render(strip, 900, name);
        auto* compact = new ZelkSuiteQuickActionsStrip(A::zelkTask, frozen, killStatus, language, true, {});
        render(compact, 640, std::string(name) + "-compact");
    }
}

TEST_F(SuiteViewsTest, StripWithoutInstalledSiblingsDrawsNothing) {
    // The one installed member is the strip's own, so no sibling is left to offer. The strip must
    // then ask for no room and hold no child widgets, not even its heading.
    install(A::zelkRAM);
    ZelkSuiteQuickActionsStrip strip(A::zelkRAM, std::nullopt, std::nullopt, ZelkLanguage::en, false, {});
    EXPECT_TRUE(strip.isEmpty());
    EXPECT_EQ(strip.titleView(), nullptr);
    EXPECT_EQ(strip.sizeHint(), QSize(0, 0));
    EXPECT_TRUE(strip.findChildren<QWidget*>().isEmpty());
}

TEST_F(SuiteViewsTest, ChipPressWritesTheEnvelopeAndReportsTheOutcome) {
    install(A::zelkKill);
    install(A::zelkPulse);
    // Both members count as running, so a press notifies them and launches nothing.
    run({A::zelkKill, A::zelkPulse});
    std::vector<std::string> feedback;
    ZelkSuiteQuickActionsStrip strip(A::zelkRAM, std::nullopt, std::nullopt, ZelkLanguage::en, false,
                                     [&](const std::string& text) { feedback.push_back(text); });
    strip.chips()[0]->click(); // Kill Frozen
    auto command = pending(A::zelkKill);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->kind, ZelkSuiteCommandKind::killAllFrozen);
    EXPECT_EQ(command->sourceApp, A::zelkRAM);
    EXPECT_EQ(command->targetApp, A::zelkKill);
    EXPECT_FALSE(command->targetPID);
    EXPECT_FALSE(command->payload);
    // Exactly one post, addressed to the target: ZelkPulse is running as well but must not be
    // woken by a command for ZelkKill.
    EXPECT_EQ(notifications()->posts(), std::vector<std::string>{"com.vantelo.suite.command.zelkkill"});
    EXPECT_TRUE(workspace()->actions().empty()) << "no bring-to-front for Kill Frozen";

    // Index 5 is the last chip: ZelkKill's four come first, then Pulse HUD at 4 and Thermals at 5.
    // Unlike Kill Frozen, this command opens something to look at, so an activation is expected
    // besides the envelope.
    strip.chips()[5]->click(); // Thermals & Fan brings ZelkPulse to the front
    command = pending(A::zelkPulse);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->kind, ZelkSuiteCommandKind::pulseOpenThermalsPower);
    EXPECT_EQ(workspace()->actions(), std::vector<std::string>{"activate com.vantelo.zelkpulse"});
    EXPECT_EQ(feedback, (std::vector<std::string>{"Sent Kill All Frozen command to ZelkKill",
                                                  "Opening ZelkPulse Thermals & Power"}));

    // Removed after the strip was built and not running: the failure text, and no file.
    ZelkSuiteQuickActionsStrip turkish(A::zelkRAM, std::nullopt, std::nullopt, ZelkLanguage::tr, false,
                                       [&](const std::string& text) { feedback.push_back(text); });
    // The first press left its envelope here, as pending() just peeks. With the file gone, the
    // check below speaks for the refused press alone.
    std::filesystem::remove(ZelkSuiteCommandBus::shared()->mailboxPath(A::zelkKill));
    uninstall(A::zelkKill);
    run({});
    // The strip was built while ZelkKill was still installed, so its chip is there to press.
    // Installation is looked at again at the press, not remembered from the build.
    turkish.chips()[1]->click();
    EXPECT_EQ(feedback.back(), "ZelkKill kurulu değil");
    EXPECT_FALSE(std::filesystem::exists(ZelkSuiteCommandBus::shared()->mailboxPath(A::zelkKill)));
    // Calling trigger() directly is refused the same way. Neither of the two texts passed in is
    // reported: the callback gets the refusal, in the language of this strip.
    strip.trigger(ZelkSuiteCommandKind::killAllFrozen, A::zelkKill, false, "x", "y");
    EXPECT_EQ(feedback.back(), "ZelkKill is not installed");
}

// ---- offload progress banner -------------------------------------------------------------------

ZelkRAMOffloadLiveProgress runningStep2(std::string pressure = "normal") {
    // Step 2 of 4, half done. The fraction (0.5) and the bytes (3.2 of 8 GB, which would be 40%)
    // differ on purpose of the checks: a banner showing "50%" has taken its percentage from the
    // fraction.
    ZelkRAMOffloadLiveProgress p;
    p.timestamp = *zelk::dates::parseIso8601("2026-03-01T10:00:00Z");
    p.isRunning = true;
    p.stepIndex = 2;
    p.totalSteps = 4;
    p.fractionCompleted = 0.5;
    p.phaseTitleEN = "Freezing idle apps";
    p.phaseTitleTR = "Pasif uygulamalar donduruluyor";
    p.detailEN = "Safari, Mail, Notes";
    p.detailTR = "Safari, Posta, Notlar";
    p.allocatedBytes = 3'200'000'000;
    p.targetBytes = 8'000'000'000;
    p.livePressure = std::move(pressure);
    return p;
}

using State = ZelkOffloadProgressBanner::StepState;
// Reduces the pills to their states, in step order, so a whole row can be compared at once.
std::vector<State> states(const ZelkOffloadProgressBanner& banner) {
    std::vector<State> out;
    for (const auto& pill : banner.stepPills())
        out.push_back(pill.state);
    return out;
}

TEST_F(SuiteViewsTest, BannerOfARunningStep) {
    const auto progress = progressThroughBus(runningStep2());
    int cancels = 0;
    ZelkOffloadProgressBanner banner(
        progress, ZelkLanguage::en, false, [&] { ++cancels; }, [] {});
    EXPECT_TRUE(banner.showsSpinner());
    EXPECT_EQ(banner.stepBadge()->text(), "STEP 2/4");
    EXPECT_EQ(banner.phaseTitle()->text(), "Freezing idle apps");
    ASSERT_NE(banner.byteFigures(), nullptr);
    EXPECT_EQ(banner.byteFigures()->text(), "3.20 GB / 8.00 GB");
    EXPECT_EQ(banner.percentLabel()->text(), "50%");
    EXPECT_EQ(banner.accent(), kViolet);
    // The step index counts from 1. At index 2 the pill before it is done, the second is current
    // and the later ones are pending.
    EXPECT_EQ(states(banner),
              (std::vector<State>{State::done, State::current, State::pending, State::pending}));
    EXPECT_EQ(banner.stepPills()[1].color, kViolet);
    EXPECT_EQ(banner.stepPills()[3].title->text(), "4. Release & Verify");
    // Both handlers were given, yet a running step offers just the cancel button.
    EXPECT_EQ(banner.dismissButton(), nullptr);
    ASSERT_NE(banner.cancelButton(), nullptr);
    banner.cancelButton()->click();
    EXPECT_EQ(cancels, 1);

    ZelkOffloadProgressBanner turkish(progress, ZelkLanguage::tr, false, [] {}, {});
    EXPECT_EQ(turkish.stepBadge()->text(), "ADIM 2/4");
    EXPECT_EQ(turkish.cancelButton()->text(), "İptal");
    EXPECT_EQ(turkish.stepPills()[0].title->text(), "1. Bellek Ölçümü");

    // With a target of zero there is nothing to measure the bytes against, so the figures are left
    // out altogether, even though 3.2 GB is allocated.
    auto noTarget = runningStep2();
    noTarget.targetBytes = 0;
    EXPECT_EQ(ZelkOffloadProgressBanner(progressThroughBus(noTarget), ZelkLanguage::en, false, {}, {})
                  .byteFigures(),
              nullptr);
    // Same running progress but no cancel handler: a button that could do nothing isn't shown.
    EXPECT_EQ(ZelkOffloadProgressBanner(progress, ZelkLanguage::en, false, {}, {}).cancelButton(), nullptr);

    // The pressure text is matched exactly, case included. "Warning" with a capital isn't
    // recognised and gets the normal violet.
    EXPECT_EQ(ZelkOffloadProgressBanner::accentColor(runningStep2("critical")), ZelkGlassTokens::danger);
    EXPECT_EQ(ZelkOffloadProgressBanner::accentColor(runningStep2("warning")), ZelkGlassTokens::warning);
    EXPECT_EQ(ZelkOffloadProgressBanner::accentColor(runningStep2("Warning")), kViolet);

    render(new ZelkOffloadProgressBanner(progress, ZelkLanguage::en, false, [] {}, {}), 620,
           "suite-banner-running-en");
    render(new ZelkOffloadProgressBanner(progress, ZelkLanguage::tr, false, [] {}, {}), 620,
           "suite-banner-running-tr");
    render(new ZelkOffloadProgressBanner(progressThroughBus(runningStep2("critical")), ZelkLanguage::en, true,
                                         [] {}, {}),
           420, "suite-banner-critical-compact-en");
}

TEST_F(SuiteViewsTest, BannerOfAFinishedAndAStoppedRun) {
    // A finished run needs both flags: not running and marked as a completed summary. With the
    // second one unset it counts as stopped, as further down.
    auto summary = runningStep2();
    summary.isRunning = false;
    summary.isCompletedSummary = true;
    summary.stepIndex = 4;
    summary.fractionCompleted = 1;
    summary.phaseTitleEN = "Offload complete";
    summary.phaseTitleTR = "Rahatlatma tamamlandı";
    summary = progressThroughBus(summary);
    int dismissals = 0;
    ZelkOffloadProgressBanner done(
        summary, ZelkLanguage::en, false, [] {}, [&] { ++dismissals; });
    EXPECT_FALSE(done.showsSpinner());
    EXPECT_EQ(done.statusIcon()->property("zelkSymbolName").toString(), "checkmark.seal.fill");
    EXPECT_EQ(done.stepBadge()->text(), "DONE");
    EXPECT_EQ(done.accent(), ZelkGlassTokens::success);
    // The record still carries 3.2 and 8 GB, so it is the finished state that hides the figures.
    EXPECT_EQ(done.byteFigures(), nullptr);
    // The index is 4, which in a running banner would make the fourth pill the current one. A
    // completed summary shows it as done.
    EXPECT_EQ(states(done), std::vector<State>(4, State::done));
    // The reverse of a running step: the cancel handler is given but goes unused, and the dismiss
    // button appears. That one needs its handler too, as the case without it shows.
    EXPECT_EQ(done.cancelButton(), nullptr);
    ASSERT_NE(done.dismissButton(), nullptr);
    done.dismissButton()->click();
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(ZelkOffloadProgressBanner(summary, ZelkLanguage::tr, false, {}, {}).stepBadge()->text(),
              "TAMAMLANDI");
    EXPECT_EQ(ZelkOffloadProgressBanner(summary, ZelkLanguage::tr, false, {}, {}).dismissButton(), nullptr);

    // Neither running nor completed, so it was halted in step 3. The badge keeps "STEP 3/4", but
    // no pill is current: steps 1 and 2 are done, and 3 falls back to pending with 4.
    auto stopped = runningStep2();
    stopped.isRunning = false;
    stopped.stepIndex = 3;
    ZelkOffloadProgressBanner halted(progressThroughBus(stopped), ZelkLanguage::en, false, {}, {});
    EXPECT_EQ(halted.stepBadge()->text(), "STEP 3/4");
    EXPECT_FALSE(halted.showsSpinner());
    EXPECT_EQ(states(halted), (std::vector<State>{State::done, State::done, State::pending, State::pending}));

    // Indexes outside 1 to 4 must not upset the pills. At 5 each step lies before the index and is
    // done; at 0 none has been reached and all are pending.
    auto beyond = runningStep2();
    beyond.stepIndex = 5;
    EXPECT_EQ(states(ZelkOffloadProgressBanner(beyond, ZelkLanguage::en, false, {}, {})),
              std::vector<State>(4, State::done));
    beyond.stepIndex = 0;
    EXPECT_EQ(states(ZelkOffloadProgressBanner(beyond, ZelkLanguage::en, false, {}, {})),
              std::vector<State>(4, State::pending));

    render(new ZelkOffloadProgressBanner(summary, ZelkLanguage::en, false, {}, [] {}), 620,
           "suite-banner-done-en");
    render(new ZelkOffloadProgressBanner(summary, ZelkLanguage::tr, false, {}, [] {}), 620,
           "suite-banner-done-tr");
}

TEST_F(SuiteViewsTest, BannerDetailLineAndFractions) {
    // The fallback works one way. An English banner without English detail has no detail line,
    // although Turkish text exists, while a Turkish banner without Turkish detail shows the
    // English text.
    auto noEnglish = runningStep2();
    noEnglish.detailEN.clear();
    EXPECT_EQ(ZelkOffloadProgressBanner(noEnglish, ZelkLanguage::en, false, {}, {}).detailLine(), nullptr);
    auto* detail = ZelkOffloadProgressBanner(noEnglish, ZelkLanguage::tr, false, {}, {}).detailLine();
    ASSERT_NE(detail, nullptr);
    auto noTurkish = runningStep2();
    noTurkish.detailTR.clear();
    ZelkOffloadProgressBanner fallback(noTurkish, ZelkLanguage::tr, true, {}, {});
    ASSERT_NE(fallback.detailLine(), nullptr);
    EXPECT_EQ(fallback.detailLine()->text(), "Safari, Mail, Notes");
    EXPECT_TRUE(fallback.stepPills().empty()) << "compact leaves the pills out";
    EXPECT_EQ(fallback.progressBar()->look().height, 5);

    // One fraction, the percentage text it must give, and the filled width on a bar 200 wide.
    struct Case {
        double fraction;
        const char* percent;
        double fillOn200;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The text rounds halves up: 0.125 is 12.5%, shown as "13%", while the bar fills 25 of 200. At
    // 0.01 the true width would be 2, but a started bar is drawn at least 6 wide; zero stays
    // empty. Values above 1 stop at 100%, and negative ones and NaN count as zero.
    for (const Case& c :
         {Case{0.5, "50%", 100}, Case{0.125, "13%", 25}, Case{0, "0%", 0}, Case{0.01, "1%", 6},
          Case{1, "100%", 200}, Case{1.7, "100%", 200}, Case{-0.3, "0%", 0}, Case{nan, "0%", 0}}) {
        SCOPED_TRACE(c.fraction);
        auto p = runningStep2();
        p.fractionCompleted = c.fraction;
        // NaN goes to the banner directly; the other seven fractions make the trip through the
        // record first.
        if (!std::isnan(c.fraction))
            p = progressThroughBus(p); // a decoded record keeps the number as written
        ZelkOffloadProgressBanner banner(p, ZelkLanguage::en, false, {}, {});
        EXPECT_EQ(banner.percentLabel()->text().toStdString(), c.percent);
        // The bar is never laid out here, so it gets a fixed size. At 200 wide the expected fill
        // is simply the fraction times 200, apart from the minimum and the limits.
        banner.progressBar()->resize(200, 7);
        EXPECT_DOUBLE_EQ(banner.progressBar()->currentFillWidth(), c.fillOn200);
    }

    auto over = runningStep2();
    over.fractionCompleted = 1.7;
    auto* banner = new ZelkOffloadProgressBanner(progressThroughBus(over), ZelkLanguage::en, false, {}, {});
    // The same overflow on a bar sized by the real layout. Checking first that it is wider than
    // 500 makes sure the comparison isn't between two bars that were never laid out. `banner` is
    // still alive then, as the check runs inside render().
    render(banner, 620, "suite-banner-fraction-1.7", [banner] {
        EXPECT_GT(banner->progressBar()->width(), 500);
        EXPECT_EQ(banner->progressBar()->currentFillWidth(), banner->progressBar()->width())
            << "full, no wider";
    });
}

// ---- memory header pill ------------------------------------------------------------------------

TEST_F(SuiteViewsTest, PillTitleColourAndSymbol) {
    // A pool and used swap together, which the title has to join. The pool's virtual size is
    // named, and for swap the 1.5 GB used rather than the 2 GB total.
    auto pool = ramStatus();
    pool.activeDiskPoolCount = 1;
    pool.diskPoolVirtualBytes = 8'000'000'000;
    pool.swapTotalBytes = 2'000'000'000;
    pool.swapUsedBytes = 1'500'000'000;
    const auto poolSummary = summaryThroughBus(pool);
    ZelkVirtualMemoryHeaderPill english(poolSummary, ZelkLanguage::en, {});
    EXPECT_EQ(english.title(), "VM: Pool 8.00 GB + Swap 1.50 GB");
    EXPECT_EQ(english.statusColor(), kViolet);
    EXPECT_EQ(english.symbolName(), "externaldrive.badge.timemachine");
    EXPECT_EQ(english.toolTip(), "Virtual Memory active — click to open ZelkRAM");

    // Critical pressure outranks the pool's violet, but just in this exact spelling: "Critical"
    // leaves the pill violet.
    pool.pressureLevel = "critical";
    EXPECT_EQ(ZelkVirtualMemoryHeaderPill::statusColor(summaryThroughBus(pool)), ZelkGlassTokens::danger);
    pool.pressureLevel = "Critical";
    EXPECT_EQ(ZelkVirtualMemoryHeaderPill::statusColor(summaryThroughBus(pool)), kViolet);

    // A mounted RAM disk keeps the pill violet under a warning, whereas swap alone, tested next,
    // turns to the warning colour. Extra memory set up by ZelkRAM thus ranks above a warning and
    // below critical.
    auto ramDisk = ramStatus();
    ramDisk.pressureLevel = "warning";
    ramDisk.mountedRAMDiskCount = 1;
    ramDisk.ramDiskTotalBytes = 4'000'000'000;
    EXPECT_EQ(ZelkVirtualMemoryHeaderPill::statusColor(summaryThroughBus(ramDisk)), kViolet);

    auto swap = ramStatus();
    swap.pressureLevel = "warning";
    swap.swapTotalBytes = 4'000'000'000;
    swap.swapUsedBytes = 1'000'000'000;
    ZelkVirtualMemoryHeaderPill warning(summaryThroughBus(swap), ZelkLanguage::en, {});
    EXPECT_EQ(warning.statusColor(), ZelkGlassTokens::warning);
    EXPECT_EQ(warning.symbolName(), "memorychip");
    EXPECT_EQ(warning.title(), "VM: Swap 1.00 GB");
    // Swap that exists but is unused is still named, now with its total, since "Swap 0 B" alone
    // would say little. Without any swap the title is the plain "VM ON" below.
    swap.swapUsedBytes = 0;
    EXPECT_EQ(ZelkVirtualMemoryHeaderPill(summaryThroughBus(swap), ZelkLanguage::en, {}).title(),
              "VM: Swap 0 B / 4.00 GB");

    const auto calm = summaryThroughBus(ramStatus());
    ZelkVirtualMemoryHeaderPill nothing(calm, ZelkLanguage::en, {});
    EXPECT_EQ(nothing.title(), "VM ON");
    EXPECT_EQ(nothing.statusColor(), kCyan);
    ZelkVirtualMemoryHeaderPill turkish(calm, ZelkLanguage::tr, {});
    EXPECT_EQ(turkish.title(), "Sanal Bellek ON");
    EXPECT_EQ(turkish.toolTip(), "Sanal Bellek aktif — ZelkRAM ile yönetmek için tıklayın");

    // Four pills side by side for one picture: pool, pool under critical pressure, unused swap and
    // calm. `poolSummary` was read before the pressure changed, so the first pill still shows the
    // normal state.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->addWidget(new ZelkVirtualMemoryHeaderPill(poolSummary, ZelkLanguage::en, {}));
    pool.pressureLevel = "critical";
    layout->addWidget(new ZelkVirtualMemoryHeaderPill(summaryThroughBus(pool), ZelkLanguage::en, {}));
    layout->addWidget(new ZelkVirtualMemoryHeaderPill(summaryThroughBus(swap), ZelkLanguage::tr, {}));
    layout->addWidget(new ZelkVirtualMemoryHeaderPill(calm, ZelkLanguage::tr, {}));
    layout->addStretch(1);
    render(row, 980, "suite-pill");
}

TEST_F(SuiteViewsTest, PillClickRunsTheOwnersActionElseBringsTheRAMMemberForward) {
    install(A::zelkRAM);
    run({A::zelkRAM});
    int taps = 0;
    // An action given by the owner replaces the default: the tap is counted and the workspace
    // records nothing, although ZelkRAM is running and could have been brought forward.
    ZelkVirtualMemoryHeaderPill withAction(summaryThroughBus(ramStatus()), ZelkLanguage::en, [&] { ++taps; });
    withAction.click();
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(workspace()->actions().empty());

    ZelkVirtualMemoryHeaderPill plain(summaryThroughBus(ramStatus()), ZelkLanguage::en, {});
    plain.click();
    EXPECT_EQ(workspace()->actions(), std::vector<std::string>{"activate com.vantelo.zelkram"});

    uninstall(A::zelkRAM);
    run({});
    // Drops the activation recorded for the previous click, so the last check speaks for the next
    // one alone.
    workspace()->clear();
    plain.click(); // neither running nor installed: nothing happens
    EXPECT_TRUE(workspace()->actions().empty());
}

// ---- memory gauge card -------------------------------------------------------------------------

struct TileText {
    std::string label, value, detail;
    // Lets EXPECT_EQ compare whole rows of tiles.
    bool operator==(const TileText&) const = default;
};
std::vector<TileText> tileTexts(const ZelkVirtualMemoryGaugeCard& card) {
    std::vector<TileText> out;
    for (const auto& tile : card.tiles())
        out.push_back({tile.label->text().toStdString(), tile.value->text().toStdString(),
                       tile.detail ? tile.detail->text().toStdString() : "<none>"});
    return out;
}

TEST_F(SuiteViewsTest, CardOfThreeMemoryStates) {
    const ZelkColor accent = accentColor(ZelkProductPalette::deepCobalt);

    // Nothing in use and the RAM member silent: the kernel's zeros.
    kernel()->set({});
    const auto idle = telemetry->readVirtualMemorySummary(now());
    ZelkVirtualMemoryGaugeCard standby(idle, ZelkLanguage::en, accent, A::zelkTask, {});
    EXPECT_EQ(standby.stateBadge()->text(), "STANDBY");
    EXPECT_EQ(standby.stateBadge()->palette().color(QPalette::WindowText),
              ZelkGlassTokens::success.toQColor());
    EXPECT_EQ(standby.liveBadge(), nullptr);
    EXPECT_EQ(standby.effectiveBadge(), nullptr);
    EXPECT_TRUE(standby.actionButtons().empty()) << "the RAM member is not installed";
    ASSERT_EQ(standby.gauges().size(), 2u);
    EXPECT_EQ(standby.gauges()[1].value->text(), "0 B (Standby)");
    EXPECT_EQ(standby.gauges()[1].tint, ZelkGlassTokens::success);
    // An unused gauge stays empty: the minimum width that makes small values visible doesn't apply
    // to zero.
    standby.gauges()[1].bar->resize(300, 6);
    EXPECT_EQ(standby.gauges()[1].bar->currentFillWidth(), 0);
    EXPECT_EQ(tileTexts(standby), (std::vector<TileText>{{"Swap", "0 B / 0 B", "<none>"},
                                                         {"mmap Disk Pools", "Off", "<none>"},
                                                         {"Virtual APFS Disk", "Off", "<none>"},
                                                         {"RAM-Disk / Frozen", "0 frozen", "<none>"}}));
    EXPECT_EQ(standby.tiles()[3].tint, ZelkGlassTokens::textMuted);

    // Only swap in use, reported by the running RAM member.
    auto swapStatus = ramStatus();
    swapStatus.swapTotalBytes = 4'000'000'000;
    swapStatus.swapUsedBytes = 1'000'000'000;
    swapStatus.swapFileCount = 2;
    swapStatus.swapEncrypted = true;
    const auto swap = summaryThroughBus(swapStatus);
    ZelkVirtualMemoryGaugeCard swapCard(swap, ZelkLanguage::en, accent, A::zelkTask, {});
    EXPECT_EQ(swapCard.stateBadge()->text(), "ACTIVE");
    ASSERT_NE(swapCard.liveBadge(), nullptr);
    EXPECT_EQ(swapCard.liveBadge()->text(), "ZelkRAM Live");
    ASSERT_NE(swapCard.effectiveBadge(), nullptr);
    EXPECT_EQ(swapCard.effectiveBadge()->text(), "Effective: 20.00 GB");
    EXPECT_EQ(swapCard.gauges()[0].value->text(), "12.00 GB / 16.00 GB (75%)");
    EXPECT_EQ(swapCard.gauges()[0].tint, accent);
    EXPECT_EQ(swapCard.gauges()[1].value->text(), "1.00 GB / 4.00 GB (25%)");
    EXPECT_EQ(swapCard.gauges()[1].tint, kCyan);
    EXPECT_EQ(tileTexts(swapCard)[0], (TileText{"Swap (2)", "1.00 GB / 4.00 GB", "25% • AES-XTS"}));
    EXPECT_EQ(swapCard.tiles()[0].tint, kCyan);

    // The RAM member's expansion: pool, sparse disk and RAM disk, under critical pressure.
    auto full = ramStatus();
    full.pressureLevel = "critical";
    full.activeDiskPoolCount = 1;
    full.diskPoolVirtualBytes = 8'000'000'000;
    full.diskPoolActualDiskBytes = 2'000'000'000;
    full.diskPoolNames = {"pool-a", "pool-b"};
    full.mountedSparseDiskCount = 1;
    full.sparseDiskVirtualBytes = 50'000'000'000;
    full.sparseDiskActualBytes = 5'000'000'000;
    full.sparseDiskNames = {"ZelkRAM-Sparse"};
    full.mountedRAMDiskCount = 1;
    full.ramDiskTotalBytes = 2'000'000'000;
    full.ramDiskNames = {"RAMDisk1"};
    full.frozenAppCount = 3;
    full.reclaimedFromFrozenBytes = 2'000'000'000;
    const auto expanded = summaryThroughBus(full);
    ZelkVirtualMemoryGaugeCard critical(expanded, ZelkLanguage::en, accent, A::zelkTask, {});
    EXPECT_EQ(critical.gauges()[1].tint, ZelkGlassTokens::danger);
    EXPECT_EQ(tileTexts(critical),
              (std::vector<TileText>{{"Swap", "0 B / 0 B", "<none>"},
                                     {"mmap Disk Pools", "2.00 GB / 8.00 GB", "pool-a, pool-b"},
                                     {"Virtual APFS Disk", "5.00 GB / 50.00 GB", "ZelkRAM-Sparse"},
                                     {"RAM-Disk / Frozen", "2.00 GB", "↓ 2.00 GB"}}));
    EXPECT_EQ(critical.tiles()[2].tint, ZelkColor::fromHex(0x47E6C1));
    EXPECT_EQ(critical.tiles()[3].tint, ZelkGlassTokens::warning);
    // As with the pill, a warning doesn't displace the violet of extra memory; critical pressure
    // above did.
    full.pressureLevel = "warning";
    EXPECT_EQ(ZelkVirtualMemoryGaugeCard::statusColor(summaryThroughBus(full)), kViolet);

    // The bar's two limits. 0.001 of 300 is 0.3, raised to the minimum of 4; 1.3 of 300 would be
    // 390, cut to the full 300.
    EXPECT_EQ(ZelkSuiteProgressBar::fillWidth(0.001, 300, 4), 4);
    EXPECT_EQ(ZelkSuiteProgressBar::fillWidth(1.3, 300, 4), 300);

    // Installed just now, because the standby card above had to be built without the member to
    // have no buttons. From here on the pictures include them.
    install(A::zelkRAM);
    for (auto [language, suffix] : {std::pair{ZelkLanguage::en, "en"}, {ZelkLanguage::tr, "tr"}}) {
        render(new ZelkVirtualMemoryGaugeCard(idle, language, accent, A::zelkTask, {}), 640,
               std::string("suite-card-standby-") + suffix);
        render(new ZelkVirtualMemoryGaugeCard(swap, language, accent, A::zelkTask, {}), 640,
               std::string("suite-card-swap-") + suffix);
        auto* wide = new ZelkVirtualMemoryGaugeCard(expanded, language, accent, A::zelkTask, {});
        render(wide, 980, std::string("suite-card-expanded-") + suffix,
               [wide] { EXPECT_FALSE(wide->headerIsStacked()); });
    }
    // The longer check of the header: at 980 wide it stays in one row, at 380 it must stack.
    auto* narrow = new ZelkVirtualMemoryGaugeCard(expanded, ZelkLanguage::tr, accent, A::zelkTask, {});
    render(narrow, 380, "suite-card-narrow-tr", [narrow] { EXPECT_TRUE(narrow->headerIsStacked()); });
}

TEST_F(SuiteViewsTest, CardButtonsSendToTheRAMMember) {
    install(A::zelkRAM);
    run({A::zelkRAM});
    // The 3 frozen apps supply the count in "Thaw (3)".
    auto status = ramStatus();
    status.frozenAppCount = 3;
    std::vector<std::string> feedback;
    ZelkVirtualMemoryGaugeCard card(summaryThroughBus(status), ZelkLanguage::en, kViolet, A::zelkFocus,
                                    [&](const std::string& text) { feedback.push_back(text); });
    ASSERT_EQ(card.actionButtons().size(), 3u);
    EXPECT_EQ(card.actionButtons()[1]->text(), "Thaw (3)");
    EXPECT_TRUE(card.actionButtons()[0]->isActive());
    EXPECT_FALSE(card.actionButtons()[2]->isActive());

    card.actionButtons()[0]->click();
    auto command = pending(A::zelkRAM);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->kind, ZelkSuiteCommandKind::ramSmartOffload);
    // The envelope names the member that hosts the card, here zelkFocus, so the receiver can tell
    // where the command came from.
    EXPECT_EQ(command->sourceApp, A::zelkFocus);
    EXPECT_EQ(notifications()->posts().size(), 1u);
    EXPECT_TRUE(workspace()->actions().empty());
    EXPECT_EQ(feedback, std::vector<std::string>{"Triggered ZelkRAM Smart RAM Offload"});

    card.actionButtons()[2]->click(); // Disk Lab: in front, never confirmed
    // The peek now gives the later command, not the offload sent before it.
    EXPECT_EQ(pending(A::zelkRAM)->kind, ZelkSuiteCommandKind::ramOpenDiskLab);
    EXPECT_EQ(workspace()->actions(), std::vector<std::string>{"activate com.vantelo.zelkram"});
    EXPECT_EQ(feedback.size(), 1u);

    // Writes to the same feedback list as the first card. Disk Lab added nothing, so the thaw text
    // below is the second entry.
    ZelkVirtualMemoryGaugeCard turkish(summaryThroughBus(status), ZelkLanguage::tr, kViolet, A::zelkFocus,
                                       [&](const std::string& text) { feedback.push_back(text); });
    EXPECT_EQ(turkish.actionButtons()[1]->text(), "Uyandır (3)");
    turkish.actionButtons()[1]->click();
    EXPECT_EQ(pending(A::zelkRAM)->kind, ZelkSuiteCommandKind::ramThawAll);
    EXPECT_EQ(feedback.back(), "ZelkRAM donukları uyandırma komutu gönderildi");

    // Gone between the build and the press: refused, silent.
    uninstall(A::zelkRAM);
    run({});
    // Clears away the envelope of the thaw press, so a file found afterwards could only come from
    // the refused one.
    std::filesystem::remove(ZelkSuiteCommandBus::shared()->mailboxPath(A::zelkRAM));
    card.actionButtons()[0]->click();
    EXPECT_FALSE(std::filesystem::exists(ZelkSuiteCommandBus::shared()->mailboxPath(A::zelkRAM)));
    // Still the two earlier texts. The card keeps quiet when its member is gone, unlike the strip,
    // which reports that it isn't installed.
    EXPECT_EQ(feedback.size(), 2u);
}

} // namespace

namespace {
// An item 20 high.
class GridItem : public QWidget {
public:
    // The width of 50 is far below the grid's column width, so the widths measured in the test
    // come from the grid and not from the item.
    QSize sizeHint() const override { return {50, 20}; }
};
} // namespace

TEST(SuiteAdaptiveGridTest, FillsAsManyColumnsOfTheMinimumWidthAsFitWhateverTheItemCount) {
    // Columns at least 135 wide with gaps of 6. At 600, four need 4 × 135 + 3 × 6 = 558 and fit,
    // while five would need 699.
    ZelkAdaptiveGrid grid(135, 6, 6);
    auto* first = new GridItem;
    auto* second = new GridItem;
    for (auto* item : {first, second})
        grid.addItem(item);
    // Shown before it is resized, because Qt delivers the resize event at once just to a visible
    // widget; for a hidden one it waits until the widget is shown.
    grid.show();
    // 600 wide: four columns of (600 - 3 × 6) / 4 = 145.5; the two items take the first two.
    grid.resize(600, 100);
    EXPECT_EQ(first->geometry(), QRect(0, 0, 145, 20));
    // The second column starts at 145.5 + 6 = 151.5, which lands on pixel 152, while the width of
    // 145.5 is cut to 145.
    EXPECT_EQ(second->x(), 152);
    EXPECT_EQ(second->width(), 145);
    // Narrower than two columns: one above the other, each the whole width.
    grid.resize(200, 100);
    // Two columns would need 2 × 135 + 6 = 276, so at 200 there is one. The second item starts
    // below the first and the gap: 20 + 6 = 26.
    EXPECT_EQ(first->geometry(), QRect(0, 0, 200, 20));
    EXPECT_EQ(second->geometry(), QRect(0, 26, 200, 20));
}
