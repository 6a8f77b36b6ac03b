/*
 * Checks the text form of the studio's tabs in both directions, and that the recording curtain
 * controller used by other tests runs a curtain's own wake action.
 */
#include <gtest/gtest.h>

#include "Support/RecordingDisplayControllers.hpp"
#include "ZelkDisplayApp/ViewModels/DisplayStudioViewModel.hpp"

TEST(DisplayStudioTab, RawValuesAreTheCaseNamesInTabOrder) {
    std::vector<std::string> raws;
    for (auto tab : allDisplayStudioTabs())
        raws.emplace_back(toRaw(tab));
    EXPECT_EQ(raws, (std::vector<std::string>{"monitors", "topology", "modes", "presets", "settings"}));
    EXPECT_EQ(displayStudioTabFromRaw("monitors"), DisplayStudioTab::monitors);
    EXPECT_EQ(displayStudioTabFromRaw("settings"), DisplayStudioTab::settings);
    // Matching is exact: a different case or an empty text gives no tab instead of a default one.
    EXPECT_EQ(displayStudioTabFromRaw("Monitors"), std::nullopt);
    EXPECT_EQ(displayStudioTabFromRaw(""), std::nullopt);
}

TEST(RecordingCurtainController, WakeRunsTheCurtainsOwnAction) {
    zelk::test::RecordingCurtainController curtains;
    int woken = 0;
    EXPECT_TRUE(curtains.showCurtain({7, "A", true, 0.995, [&] { ++woken; }}));
    EXPECT_TRUE(curtains.hasBlackoutCurtain());
    EXPECT_TRUE(curtains.wake(7));
    // No curtain covers display 8, so waking it reports false and runs no action.
    EXPECT_FALSE(curtains.wake(8));
    EXPECT_EQ(woken, 1);
}
