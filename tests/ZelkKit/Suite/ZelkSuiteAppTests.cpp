/*
 * Checks the table of suite members and the functions that find, recognise and launch them.
 * Expected names and symbols come from one table that is compared with allCases() position by
 * position. The launch tests set up the simulated workspace and desktop, call the function, and
 * then read back the actions those simulations recorded. What one step sets stays in force for the
 * following steps of the same test, so their order matters.
 */
#include <gtest/gtest.h>

#include "Support/TestEnvironment.hpp"
#include "ZelkKit/Suite/ZelkSuiteApp.hpp"
#include "tests/ZelkKit/Suite/SuiteTestSupport.hpp"

namespace {
using namespace suite_test;
using platform::RunningApplication;

// Expected values for one member. A row's position counts too, since it must equal the member's
// index in allCases().
struct Row {
    ZelkSuiteApp app;
    const char* raw;
    const char* symbol;
};

// The member table as published to the suite's members.
const Row table[] = {
    {ZelkSuiteApp::zelkKill, "ZelkKill", "xmark.octagon.fill"},
    {ZelkSuiteApp::zelkRAM, "ZelkRAM", "memorychip.fill"},
    {ZelkSuiteApp::zelkPulse, "ZelkPulse", "waveform.path.ecg"},
    {ZelkSuiteApp::zelkNet, "ZelkNet", "antenna.radiowaves.left.and.right"},
    {ZelkSuiteApp::zelkClean, "ZelkClean", "sparkles"},
    {ZelkSuiteApp::zelkWake, "ZelkWake", "cup.and.saucer.fill"},
    {ZelkSuiteApp::zelkFocus, "ZelkFocus", "timer"},
    {ZelkSuiteApp::zelkTask, "ZelkTask", "checklist.checked"},
    {ZelkSuiteApp::zelkMan, "ZelkMan", "paperplane.fill"},
    {ZelkSuiteApp::zelkBeam, "ZelkBeam", "arrow.left.arrow.right.circle.fill"},
    {ZelkSuiteApp::zelkTorrent, "ZelkTorrent", "arrow.down.circle.fill"},
    {ZelkSuiteApp::zelkDownloader, "ZelkDownloader", "arrow.down.to.line.circle.fill"},
    {ZelkSuiteApp::zelkCam, "ZelkCam", "camera.aperture"},
    {ZelkSuiteApp::zelkVolt, "ZelkVolt", "bolt.batteryblock.fill"},
    {ZelkSuiteApp::zelkNotch, "ZelkNotch", "rectangle.topthird.inset.filled"},
    {ZelkSuiteApp::zelkTweak, "ZelkTweak", "slider.horizontal.2.square.on.square"},
    {ZelkSuiteApp::zelkVoice, "ZelkVoice", "waveform.and.mic"},
    {ZelkSuiteApp::zelkPlay, "ZelkPlay", "play.rectangle.on.rectangle.fill"},
    {ZelkSuiteApp::zelkProxy, "ZelkProxy", "network.badge.shield.half.filled"},
    {ZelkSuiteApp::zelkTerm, "ZelkTerm", "terminal.fill"},
    {ZelkSuiteApp::zelkTor, "ZelkTor", "shield.lefthalf.filled"},
    {ZelkSuiteApp::zelkDNS, "ZelkDNS", "lock.shield.fill"},
    {ZelkSuiteApp::zelkFlow, "ZelkFlow", "point.3.connected.trianglepath.dotted"},
    {ZelkSuiteApp::zelkFind, "ZelkFind", "magnifyingglass.circle.fill"},
    {ZelkSuiteApp::zelkRead, "ZelkRead", "book.pages.fill"},
    {ZelkSuiteApp::zelkWave, "ZelkWave", "waveform.path"},
    {ZelkSuiteApp::zelkCanvas, "ZelkCanvas", "scribble.variable"},
    {ZelkSuiteApp::zelkDesign, "ZelkDesign", "ruler.fill"},
    {ZelkSuiteApp::zelkMusic, "ZelkMusic", "music.note.list"},
    {ZelkSuiteApp::zelkLink, "ZelkLink", "iphone.and.arrow.forward"},
    {ZelkSuiteApp::zelkMixer, "ZelkMixer", "slider.horizontal.3"},
    {ZelkSuiteApp::zelkMind, "ZelkMind", "brain.head.profile"},
    {ZelkSuiteApp::zelkMail, "ZelkMail", "envelope.badge.shield.half.filled.fill"},
    {ZelkSuiteApp::zelkDB, "ZelkDB", "cylinder.split.1x2.fill"},
    {ZelkSuiteApp::zelkServe, "ZelkServe", "server.rack"},
    {ZelkSuiteApp::zelkPass, "ZelkPass", "key.viewfinder"},
    {ZelkSuiteApp::zelkContainer, "ZelkContainer", "shippingbox.fill"},
    {ZelkSuiteApp::zelkGit, "ZelkGit", "arrow.triangle.branch"},
    {ZelkSuiteApp::zelkDisk, "ZelkDisk", "externaldrive.fill.badge.checkmark"},
    {ZelkSuiteApp::zelkSheet, "ZelkSheet", "tablecells.fill"},
    {ZelkSuiteApp::zelkWall, "ZelkWall", "checkerboard.shield"},
    {ZelkSuiteApp::zelkVM, "ZelkVM", "desktopcomputer.and.macbook"},
    {ZelkSuiteApp::zelkPhoto, "ZelkPhoto", "camera.filters"},
    {ZelkSuiteApp::zelkPhone, "ZelkPhone", "iphone.gen3.radiowaves.left.and.right"},
    {ZelkSuiteApp::zelkRescue, "ZelkRescue", "externaldrive.badge.timemachine"},
    {ZelkSuiteApp::zelkSMART, "ZelkSMART", "stethoscope"},
    {ZelkSuiteApp::zelkVPN, "ZelkVPN", "checkmark.shield.fill"},
    {ZelkSuiteApp::zelkFinder, "ZelkFinder", "folder.fill.badge.gearshape"},
    {ZelkSuiteApp::zelkBackup, "ZelkBackup", "externaldrive.badge.checkmark"},
};

// The running applications, installed entries and recorded actions live in the global services, so
// these are reinstalled before each test; otherwise one test's launches would show up in the next
// test's lists.
class SuiteAppTest : public testing::Test {
protected:
    void SetUp() override { zelk::test::reinstallServices(); }
};

TEST_F(SuiteAppTest, MembersInOrderWithRawValuesSymbolsAndBundleIdentifiers) {
    const auto& all = ZelkSuiteApps::allCases();
    // This has to stop the test on a mismatch, because the loop uses one index for both lists and
    // would read past the end of the shorter one.
    ASSERT_EQ(all.size(), std::size(table));
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(table[i].raw);
        EXPECT_EQ(all[i], table[i].app);
        EXPECT_EQ(toRaw(all[i]), table[i].raw);
        EXPECT_EQ(symbolName(all[i]), table[i].symbol);
        EXPECT_EQ(fromRaw<ZelkSuiteApp>(table[i].raw), table[i].app);
    }
    // The last part of the identifier is the raw name in lower case, capitals inside it included:
    // ZelkSMART gives zelksmart.
    EXPECT_EQ(bundleIdentifier(ZelkSuiteApp::zelkRAM), "com.vantelo.zelkram");
    EXPECT_EQ(bundleIdentifier(ZelkSuiteApp::zelkSMART), "com.vantelo.zelksmart");
    // Reading a raw name is exact about case, unlike the matching of running applications below,
    // so zelkram names no member here.
    EXPECT_EQ(fromRaw<ZelkSuiteApp>("zelkram"), std::nullopt);
    EXPECT_EQ(fromRaw<ZelkSuiteApp>(""), std::nullopt);
}

TEST_F(SuiteAppTest, RunningApplicationsMatchByBundleIdentifierThenNameIgnoringCase) {
    // Either field is enough. The first case matches by identifier with no name at all, the second
    // by name although the identifier belongs to something else, and the third by name with no
    // identifier.
    EXPECT_TRUE(matches(RunningApplication{"COM.VANTELO.ZELKRAM", std::nullopt, 10}, ZelkSuiteApp::zelkRAM));
    EXPECT_TRUE(matches(RunningApplication{"org.example.other", "zelkram", 11}, ZelkSuiteApp::zelkRAM));
    EXPECT_TRUE(matches(RunningApplication{std::nullopt, "ZELKRAM", 12}, ZelkSuiteApp::zelkRAM));
    // With neither field present there is nothing to compare, and two missing values must not
    // count as a match.
    EXPECT_FALSE(matches(RunningApplication{std::nullopt, std::nullopt, 13}, ZelkSuiteApp::zelkRAM));
    EXPECT_FALSE(matches(RunningApplication{"com.vantelo.zelkram", "x", 14}, ZelkSuiteApp::zelkKill));

    // Nothing has been put in the workspace yet, so this is the result for an empty list.
    EXPECT_FALSE(isRunning(ZelkSuiteApp::zelkRAM));
    // The match is the second entry and rests on its name alone, so the search has to go past the
    // first application and look beyond the identifier.
    workspace()->setRunningApplications({{"org.example.Editor", "Editor", 20}, {"x.y", "zelkram", 21}});
    EXPECT_TRUE(isRunning(ZelkSuiteApp::zelkRAM));
    EXPECT_FALSE(isRunning(ZelkSuiteApp::zelkKill));
}

TEST_F(SuiteAppTest, LaunchActivatesARunningMemberElseStartsItsEntry) {
    // Running: activated, nothing started.
    workspace()->setRunningApplications({{"com.vantelo.zelkkill", "ZelkKill", 30}});
    // The member is not installed here, so success can only come from the running application; the
    // recorded action names the identifier that was activated.
    EXPECT_TRUE(launch(ZelkSuiteApp::zelkKill));
    EXPECT_EQ(workspace()->actions(), std::vector<std::string>{"activate com.vantelo.zelkkill"});
    EXPECT_TRUE(desktop()->launches().empty());

    // Neither running nor installed.
    EXPECT_FALSE(isInstalled(ZelkSuiteApp::zelkRAM));
    // Only zelkKill is in the running list, so zelkRAM gets past the activation step and fails for
    // want of an installed entry. The empty launch list shows that no start was even tried.
    EXPECT_FALSE(launch(ZelkSuiteApp::zelkRAM));
    EXPECT_TRUE(desktop()->launches().empty());

    // Installed: started and brought to the front, without waiting for it.
    desktop()->install("com.vantelo.zelkram.desktop", "/apps/com.vantelo.zelkram.desktop");
    // The lookup returns the path given to install, and the same path appears in the launch record
    // below.
    EXPECT_EQ(installedURL(ZelkSuiteApp::zelkRAM),
              std::filesystem::path("/apps/com.vantelo.zelkram.desktop"));
    EXPECT_TRUE(launch(ZelkSuiteApp::zelkRAM));
    EXPECT_EQ(desktop()->launches(),
              std::vector<std::string>{"launch /apps/com.vantelo.zelkram.desktop activate"});

    // A start that fails is a failure, not a success.
    desktop()->setLaunchFails(true);
    // zelkRAM is still installed and still absent from the running list, so this call takes the
    // same path as the successful one above and only the outcome of the start differs.
    EXPECT_FALSE(launch(ZelkSuiteApp::zelkRAM));
}
} // namespace
