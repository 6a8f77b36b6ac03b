/*
 * Follows the frontmost application through being set, activated and quit, with observers called
 * through a manual executor. The workspace's own state changes at once, but observers hear of it
 * when the executor runs, so the test can look at the moment between the two.
 */
#include <gtest/gtest.h>

#include "Platform/Sim/ManualExecutor.hpp"
#include "Platform/Sim/SimSystem.hpp"

namespace {
using platform::RunningApplication;

RunningApplication app(int pid, std::string bundle, std::string name,
                       platform::ActivationPolicy policy = platform::ActivationPolicy::regular) {
    return {std::move(bundle), std::move(name), pid, policy};
}

TEST(SimWorkspaceTest, FrontmostChangesArePostedToObservers) {
    auto executor = std::make_shared<platform::sim::ManualExecutor>();
    platform::sim::RecordingWorkspace workspace(executor);
    std::vector<std::optional<RunningApplication>> seen;
    auto token = workspace.addFrontmostObserver([&](const auto& front) { seen.push_back(front); });

    const auto editor = app(10, "org.example.Editor", "Editor");
    const auto viewer = app(11, "org.example.Viewer", "Viewer");
    workspace.setRunningApplications({editor, viewer});
    workspace.setFrontmost(editor);
    EXPECT_TRUE(seen.empty()) << "delivered on the main executor";
    executor->runPending();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], editor);

    // Activation finds the application by pid alone: the empty bundle and name don't matter, and
    // viewer's own record becomes frontmost.
    EXPECT_TRUE(workspace.activate(app(11, "", "")));
    EXPECT_EQ(workspace.frontmostApplication(), viewer);
    EXPECT_FALSE(workspace.activate(app(99, "org.example.Missing", "Missing")));
    workspace.quit(11);
    executor->runPending();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1], viewer);
    // Quitting the frontmost application leaves none in front; editor is still running but is not
    // promoted.
    EXPECT_EQ(seen[2], std::nullopt);
    EXPECT_EQ(workspace.runningApplications(), std::vector<RunningApplication>{editor});

    // A change that is still queued when the observer goes away is not delivered.
    workspace.setFrontmost(editor);
    workspace.removeFrontmostObserver(token);
    executor->runPending();
    EXPECT_EQ(seen.size(), 3u);
    // The log holds successful activations; the failed one, setFrontmost and quit leave no entry.
    EXPECT_EQ(workspace.actions(), std::vector<std::string>{"activate org.example.Viewer"});
}
} // namespace
