/*
 * Checks the store that keeps file locations as bookmarks in a defaults entry and resolves them
 * back to paths. Saving, removing and resolving all go through the one entry named bookmarks, held
 * in memory here, so the tests can read it, damage it and count its writes. Scoped access is
 * checked through the store's counter of active accesses.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "Platform/Sim/SimSystem.hpp"
#include "Support/TestEnvironment.hpp"
#include "ZelkKit/System/ZelkSecurityBookmarks.hpp"
#include "ZelkKit/Utilities/ZelkFiles.hpp"

namespace {
namespace fs = std::filesystem;

class BookmarksTest : public ::testing::Test {
protected:
    std::shared_ptr<platform::sim::MemoryDefaults> defaults =
        std::make_shared<platform::sim::MemoryDefaults>();
    // Takes defaults, so it must stay declared after it.
    ZelkSecurityBookmarkStore store{"bookmarks", defaults};
    // Made canonical because resolved paths and stored keys are compared with it literally.
    fs::path folder = fs::canonical(zelk::test::makeTempFolder("bookmarks"));
};

TEST_F(BookmarksTest, SaveResolveAndRemove) {
    ASSERT_TRUE(zelk::files::createDirectories(folder / "b"));
    ASSERT_TRUE(zelk::files::writeAtomically(folder / "a.txt", "a"));
    ASSERT_TRUE(store.saveBookmark(folder / "b"));
    ASSERT_TRUE(store.saveBookmark(folder / "a.txt"));
    // The dots cancel out to folder / "b", which is already stored, so no third entry may appear.
    ASSERT_TRUE(store.saveBookmark(folder / "b" / "." / ".." / "b" / "."));
    // Sorted by path and not in the order of saving: b was saved first.
    EXPECT_EQ(store.resolveAllBookmarks(), (std::vector<fs::path>{folder / "a.txt", folder / "b"}));
    EXPECT_EQ(defaults->value("bookmarks")->size(), 2u) << "the same place is stored once";
    EXPECT_TRUE(defaults->value("bookmarks")->contains((folder / "b").string()));

    // A place that cannot be bookmarked changes nothing.
    auto missing = store.saveBookmark(folder / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
    // The optional allows the result to be assigned inside EXPECT_NO_THROW. The check after it
    // needs both the outer value to be set and the inner result to be a failure.
    std::optional<zelk::Result<void, std::error_code>> empty;
    EXPECT_NO_THROW(empty = store.saveBookmark(""));
    ASSERT_TRUE(empty && !*empty);
    EXPECT_EQ(empty->error(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(defaults->value("bookmarks")->size(), 2u);

    // A bookmark that no longer resolves is skipped but kept.
    fs::remove(folder / "a.txt");
    EXPECT_EQ(store.resolveAllBookmarks(), std::vector<fs::path>{folder / "b"});
    EXPECT_EQ(defaults->value("bookmarks")->size(), 2u);

    // Forgets the earlier saves, so the list shows only what the removal writes.
    defaults->clearWrites();
    store.removeBookmark("not stored");
    EXPECT_EQ(defaults->writes(), std::vector<std::string>{"set bookmarks"}) << "rewritten unchanged";
    EXPECT_EQ(defaults->value("bookmarks")->size(), 2u);
    // Removal goes by the stored path text, so it works although the file itself is gone.
    store.removeBookmark((folder / "a.txt").string());
    EXPECT_EQ(defaults->value("bookmarks")->size(), 1u);
}

TEST_F(BookmarksTest, AnEntryOfTheWrongShapeReadsAsEmpty) {
    ASSERT_TRUE(store.saveBookmark(folder));
    // In turn: an array, an object whose value is a number, one whose value does not decode, and a
    // bare string. Each is to be read as no bookmarks and not as an error.
    for (const char* stored : {R"([1,2])", R"({"/tmp":3})", R"({"/tmp":"not base64!"})", R"("text")"}) {
        defaults->setValue("bookmarks", nlohmann::json::parse(stored));
        EXPECT_TRUE(store.resolveAllBookmarks().empty()) << stored;
    }
    ASSERT_TRUE(store.saveBookmark(folder));
    EXPECT_EQ(store.resolveAllBookmarks(), std::vector<fs::path>{folder})
        << "the next save writes a new entry";
}

TEST_F(BookmarksTest, ScopedAccessStopsEvenWhenTheBodyFails) {
    // The body sees a count of 1, so access has started before it runs and its return value is
    // passed through.
    EXPECT_EQ(store.withScopedAccess(folder, [&] { return store.activeAccesses(); }), 1);
    EXPECT_EQ(store.activeAccesses(), 0);
    // The exception must reach the caller, and access must still end on the way out.
    EXPECT_THROW(store.withScopedAccess(folder, []() -> int { throw std::runtime_error("body failed"); }),
                 std::runtime_error);
    EXPECT_EQ(store.activeAccesses(), 0);
}
} // namespace
