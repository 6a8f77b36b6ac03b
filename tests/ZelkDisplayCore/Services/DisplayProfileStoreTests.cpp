/*
 * Checks how a display profile is loaded from and saved to its JSON file, using real files, links
 * and permissions in a temporary folder. A typical test lays bytes on disk, loads them through a
 * store and compares the payload, the log lines and the copies set aside, then saves and looks at
 * the outcome and the bytes left. Order matters: a store remembers from its last load whether the
 * file must be left alone, so the same save can be written, held back or refused depending on the
 * load before it. The log is shared by the whole process, which is why it is cleared before lines
 * are counted. Cases that need root, or need to be without root's file access, skip or pass over
 * themselves where that cannot be had.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Support/TestEnvironment.hpp"
#include "Support/WithoutFileAccessOverride.hpp"
#include "ZelkDisplayCore/Services/DisplayProfileStore.hpp"
#include "ZelkKit/Utilities/ZelkAppLogger.hpp"
#include "ZelkKit/Utilities/ZelkFiles.hpp"
#include "platform/Services.hpp"

namespace fs = std::filesystem;
using Payload = DisplayProfileStore::StoredPayload;

namespace {

// Tests compare either the start of a message with these or the whole message, built as prefix,
// reason and a closing remark in brackets. A change of wording in the store therefore has to be
// made here too.
const std::string decodeWarning = "Failed to decode display profiles store; falling back to defaults: ";
const std::string persistError = "Failed to persist display profiles store: ";

// Gives an empty string for a file that is missing or cannot be opened, just as for an empty one,
// so a comparison with non-empty bytes also proves that the file is there. Must not be used on a
// FIFO: opening one for reading waits until something opens it for writing.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

// Writes in place: an existing file keeps its mode, and a link is followed, so its target is what
// changes. Failure is not reported, and the folder must exist already. The stream is a temporary,
// closed at the end of the statement, so the bytes can be read by the next one.
void writeFile(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// Gives each test a folder of its own, so that file counts and copies start from nothing. The
// store is not a member, because several tests must put a file, a link or a mode in place before
// they create one, or need more than one.
class DisplayProfileStoreTest : public testing::Test {
protected:
    void SetUp() override {
        // The logger outlives a test; without this, lines of an earlier test in the same process
        // would be counted in this one.
        ZelkAppLogger::shared("ZelkDisplay").clear();
        folder = zelk::test::makeTempFolder("profiles");
        // Spelled out instead of taken from the store's constant, so that a change of the name
        // under which users' profiles lie on disk makes these tests fail.
        file = folder / "display-profiles.json";
    }

    // The store's log lines, oldest first.
    std::vector<ZelkLogEntry> storageLines() const {
        // Entries arrive newest first, and inserting each at the front turns them round. Asking
        // from debug level up means that a test expecting no lines also notices a mere debug line.
        // Other categories are dropped, so only what storage code logged is counted.
        std::vector<ZelkLogEntry> lines;
        for (auto& entry : ZelkAppLogger::shared("ZelkDisplay").recentEntries(1000, ZelkLogLevel::debug))
            if (entry.category == "storage")
                lines.insert(lines.begin(), entry);
        return lines;
    }

    // Looks only directly in the store's folder: a copy beside a link's target is not found here
    // and has to be looked for separately. The order of the result is unspecified, so tests index
    // it only after checking that there is one copy. The folder must be readable, else the
    // iterator throws; tests that take its permissions away restore them first.
    std::vector<fs::path> corruptCopies() const {
        std::vector<fs::path> copies;
        for (const auto& item : fs::directory_iterator(folder))
            if (item.path().filename().string().starts_with("display-profiles.json.corrupt-"))
                copies.push_back(item.path());
        return copies;
    }

    fs::path folder;
    fs::path file;
};

using zelk::test::WithoutFileAccessOverride;

// A user other than this process's: only root can give a file to it.
const uid_t anotherUser = ::geteuid() == 65534 ? 65533 : 65534;

// Tries a real open, because mode bits do not tell what root may do. O_NONBLOCK keeps the call
// from waiting for a writer should the path be a FIFO.
bool canOpenForReading(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

// 789012345.25 s after 2001-01-01 00:00:00 UTC, which is 978307200 s after 1970.
const zelk::SystemTime lastApplied = zelk::SystemTime{} + std::chrono::milliseconds(1767319545250);

// A payload that differs from the defaults in settings, rules, presets and both maps, so that a
// load which fell back cannot pass for one that worked. Tests compare a loaded payload with a
// fresh call of this, so two calls must give equal results: identifiers and the date are fixed,
// never random. It relies on at least three default presets and one default application rule.
Payload customPayload() {
    Payload payload;
    payload.settings.linkBrightnessAcrossDisplays = true;
    payload.settings.nightStartHour = 22;
    payload.settings.brightnessStep = 0.1;
    // An optional left empty, to show that it is omitted from the file and comes back empty
    // instead of taking the default rule's value. The two topology rules do the same for a date
    // that is set and one that is not.
    payload.settings.appRules.front().targetBrightness.reset();
    payload.settings.topologyRules = {
        {*zelk::Uuid::parse("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"), "topo-1-00000000000000ff",
         "1-Ekran \u00B7 A/B", payload.presets[2].id, true, lastApplied},
        {*zelk::Uuid::parse("bbbbbbbb-bbbb-4ccc-8ddd-eeeeeeeeeeee"), "topo-2-0000000000000001", "",
         payload.presets[0].id, false, std::nullopt}};
    // Letters beyond ASCII, a slash and the dot in the rule's name above check that text survives
    // encoding and decoding unchanged.
    payload.presets.push_back({*zelk::Uuid::parse("12345678-9abc-4def-8123-456789abcdef"), "Mine / Çalışma",
                               "star", 0.5, 0.7, 5000, false});
    payload.displayWarmthByKey = {{"1234-5678-0-ext", 4800}, {"1-2-3-builtin", 6500}};
    payload.displayContrastByKey = {{"1234-5678-0-ext", 0.8}};
    return payload;
}

} // namespace

// A missing file is the normal first start, not a problem: load gives the defaults, logs nothing
// and does not create the file. Only the save does that. The folder, by contrast, is made by the
// constructor.
TEST_F(DisplayProfileStoreTest, FirstStartCreatesTheFolderAndSavesAllFourKeys) {
    // Two levels that do not exist yet, so creating only the last one would not be enough.
    const fs::path nested = folder / "a" / "b";
    DisplayProfileStore store(nested);
    EXPECT_TRUE(fs::is_directory(nested));
    EXPECT_EQ(store.load(), Payload());
    EXPECT_FALSE(fs::exists(nested / "display-profiles.json"));
    EXPECT_TRUE(storageLines().empty());

    store.save(Payload());
    auto document = zelk::json::parse(readFile(nested / "display-profiles.json"));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->size(), 4u);
    // The default maps are empty, and they are still written as empty objects instead of being
    // left out; that is how the count reaches four.
    EXPECT_EQ((*document)["displayWarmthByKey"], zelk::json::Json::object());
    EXPECT_EQ((*document)["presets"].size(), 4u);
    EXPECT_EQ(store.load(), Payload());
    EXPECT_TRUE(storageLines().empty());
}

// The one test here that leaves the fixture's folder alone: it writes a real file under whatever
// application support folder the platform services name. It checks the folder before saving, as
// the constructor has to create it, and makes no claim about what a load finds there.
TEST_F(DisplayProfileStoreTest, DefaultFolderIsInApplicationSupport) {
    DisplayProfileStore store;
    const fs::path expected = platform::services().folders->applicationSupport() / "ZelkDisplay";
    EXPECT_TRUE(fs::is_directory(expected));
    store.save(Payload());
    EXPECT_TRUE(fs::is_regular_file(expected / "display-profiles.json"));
}

TEST_F(DisplayProfileStoreTest, DefaultPayload) {
    // Payload() is the expected result of every fallback in the tests below, so what it contains
    // is pinned down here once.
    const Payload payload;
    EXPECT_EQ(payload.settings, DisplaySettings());
    EXPECT_EQ(payload.settings.appRules, AppDisplayRule::defaultRules());
    EXPECT_TRUE(payload.settings.topologyRules.empty());
    EXPECT_EQ(payload.presets, DisplayPreset::defaultPresets());
    EXPECT_TRUE(payload.displayWarmthByKey.empty());
    EXPECT_TRUE(payload.displayContrastByKey.empty());
}

TEST_F(DisplayProfileStoreTest, LenientFilesLoadWithDefaultsPerKey) {
    DisplayProfileStore store(folder);
    // The expectation is a default payload with one change applied to it, so each case states only
    // where the file should differ from the defaults.
    struct Case {
        const char* text;
        std::function<void(Payload&)> expectedChange;
    };
    // A key that is null counts as absent and takes its default, within settings as well as at the
    // top. An empty array is a value of its own: "presets": [] gives no presets, not the default
    // ones. Unknown keys such as "future" are passed over when a known one is there.
    const Case cases[] = {
        {"{}", [](Payload&) {}},
        {R"({"settings": null, "presets": null, "displayWarmthByKey": null, "displayContrastByKey": null})",
         [](Payload&) {}},
        {R"({"presets": []})", [](Payload& p) { p.presets.clear(); }},
        {R"({"settings": {"nightScheduleEnabled": true, "nightStartHour": null}, "future": [1, 2]})",
         [](Payload& p) { p.settings.nightScheduleEnabled = true; }},
        {R"({"settings": {"appRules": [], "topologyRules": [{"id": "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee",
                                                             "topologyKey": "topo-1-00000000000000ff"}]}})",
         [](Payload& p) {
             // The rule in the file has only an identifier and a topology key. The rest is filled
             // in: an empty name, the first preset, enabled, never applied. The identifier is
             // given here in upper case and in the file in lower case, and the two must compare
             // equal.
             p.settings.appRules.clear();
             p.settings.topologyRules.push_back({*zelk::Uuid::parse("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"),
                                                 "topo-1-00000000000000ff", "", p.presets[0].id, true,
                                                 std::nullopt});
         }},
        {R"({"displayWarmthByKey": {"1234-5678-0-ext": 4200}, "displayContrastByKey": {"x": 1}})",
         [](Payload& p) {
             // JSON integers are accepted where a double is kept, and map keys are taken as they
             // stand: "x" does not have the shape of a display's key and is still loaded.
             p.displayWarmthByKey["1234-5678-0-ext"] = 4200;
             p.displayContrastByKey["x"] = 1;
         }},
    };
    // One store reads all the files in turn, so a value left over from an earlier load would show
    // up as a difference in a later case.
    for (const Case& c : cases) {
        writeFile(file, c.text);
        Payload expected;
        c.expectedChange(expected);
        EXPECT_EQ(store.load(), expected) << c.text;
    }
    EXPECT_TRUE(storageLines().empty());
    EXPECT_TRUE(corruptCopies().empty());
}

TEST_F(DisplayProfileStoreTest, StoredWarmthIsFoundByTheDisplaysPersistenceKey) {
    writeFile(file, R"({"displayWarmthByKey": {"1234-5678-0-ext": 4200}})");
    // The key is joined from vendor, model and serial number and an ending for external displays:
    // 1234, 5678 and 0 give "1234-5678-0-ext". The display ID of 77 does not appear in it, so a
    // display that is given another ID still finds its stored warmth.
    DisplayDescriptor monitor;
    monitor.displayID = 77;
    monitor.vendorNumber = 1234;
    monitor.modelNumber = 5678;
    monitor.serialNumber = 0;
    const Payload loaded = DisplayProfileStore(folder).load();
    ASSERT_TRUE(loaded.displayWarmthByKey.contains(monitor.persistenceKey()));
    EXPECT_EQ(loaded.displayWarmthByKey.at(monitor.persistenceKey()), 4200);
}

// Decoding is all or nothing: one bad value anywhere gives the full defaults, without any of the
// valid parts. This is stricter than for absent or null keys, which take their defaults one at a
// time. Since the next save would replace the file, its bytes must be in a copy first.
TEST_F(DisplayProfileStoreTest, UndecodableFilesFallBackWholeAndAreCopiedAside) {
    const std::string validPreset =
        R"({"id": "11111111-1111-4111-8111-111111111101", "name": "A", "symbolName": "s", "brightness": 1,
            "contrast": 0.75, "colorTemperatureKelvin": 6500, "isBuiltInPreset": true})";
    // Complete but for "symbolName", so that the missing field alone is what spoils the file it is
    // put into.
    const std::string presetWithoutSymbol =
        R"({"id": "11111111-1111-4111-8111-111111111102", "name": "B", "brightness": 1,
            "contrast": 0.75, "colorTemperatureKelvin": 6500, "isBuiltInPreset": false})";
    // The faults are of three kinds: a wrong type, a missing required field and text that is not
    // JSON. The last two entries are an array at the top and an empty file. An empty file counts
    // as damaged, unlike a missing one, so it is warned about and copied as well.
    const std::string bad[] = {
        R"({"settings": {"brightnessStep": "0.1"}})",
        // One incomplete preset discards the valid settings and maps too.
        R"({"settings": {"nightScheduleEnabled": true}, "displayWarmthByKey": {"k": 5000}, "presets": [)" +
            validPreset + ", " + presetWithoutSymbol + "]}",
        R"({"settings": {"appRules": [{"id": "55555555-5555-4555-8555-555555555501", "appName": "A",
            "bundleIdentifier": "b", "enforceColorAccurate6500K": true, "dimSecondaryDisplays": false}]}})",
        R"({"settings": {"topologyRules": [{"id": "not-a-uuid"}]}})",
        R"({"displayContrastByKey": {"k": "0.5"}})",
        R"({"presets": {}})",
        R"({"settings": {"nightSch)",
        // JSON has no NaN and no infinity: a file that holds one anyway is not JSON.
        R"({"settings": {"brightnessStep": NaN}})",
        R"({"settings": {"nightWarmthKelvin": -Infinity}})",
        "[]",
        "",
    };
    DisplayProfileStore store(folder);
    for (const std::string& text : bad) {
        ZelkAppLogger::shared("ZelkDisplay").clear();
        // Copies of the previous case go first, so that exactly one is expected each time. The
        // list was collected beforehand, so nothing is deleted from a folder still being walked.
        for (const auto& copy : corruptCopies())
            fs::remove(copy);
        writeFile(file, text);

        EXPECT_EQ(store.load(), Payload()) << text;
        EXPECT_EQ(readFile(file), text) << "the bad file stays untouched";
        const auto copies = corruptCopies();
        ASSERT_EQ(copies.size(), 1u) << text;
        EXPECT_EQ(readFile(copies[0]), text);
        const auto lines = storageLines();
        ASSERT_EQ(lines.size(), 1u) << text;
        EXPECT_EQ(lines[0].level, ZelkLogLevel::warn);
        EXPECT_TRUE(lines[0].message.starts_with(decodeWarning)) << lines[0].message;
        EXPECT_NE(lines[0].message.find(copies[0].string()), std::string::npos) << lines[0].message;
    }

    // Loading the same damaged file again keeps no second copy and names the first; another
    // damage gets its own copy.
    const auto first = corruptCopies();
    // At this point the file still holds the last bad text, the empty one, and its copy is the
    // only one in the folder. Loading it again must find that copy and name it in the new warning;
    // otherwise each start on a damaged file would add another.
    ZelkAppLogger::shared("ZelkDisplay").clear();
    store.load();
    EXPECT_EQ(corruptCopies(), first);
    ASSERT_EQ(storageLines().size(), 1u);
    EXPECT_NE(storageLines()[0].message.find(first[0].string()), std::string::npos);
    writeFile(file, "{");
    store.load();
    EXPECT_EQ(corruptCopies().size(), 2u);
}

// Neither target can be read to an end: /dev/zero never stops giving bytes, and opening a FIFO
// without a writer waits. A store that simply opened and read its file would hang this test
// instead of failing it. As nothing was read, there is nothing to copy aside.
TEST_F(DisplayProfileStoreTest, SpecialFilesAreUnreadableAndNeverCopied) {
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    DisplayProfileStore store(folder);
    for (const fs::path& target : {fs::path("/dev/zero"), folder / "fifo"}) {
        ZelkAppLogger::shared("ZelkDisplay").clear();
        // Removes the link of the previous round, not what it points to, so the device and the
        // FIFO stay. In the first round there is nothing to remove, which is no error.
        fs::remove(file);
        fs::create_symlink(target, file);
        EXPECT_EQ(store.load(), Payload()) << target;
        const auto lines = storageLines();
        ASSERT_EQ(lines.size(), 1u) << target;
        EXPECT_EQ(lines[0].level, ZelkLogLevel::warn);
        EXPECT_TRUE(lines[0].message.starts_with(decodeWarning)) << lines[0].message;
        EXPECT_TRUE(corruptCopies().empty()) << target;
    }
}

TEST_F(DisplayProfileStoreTest, AnotherUsersFileIsRefusedLikeADamagedOne) {
    DisplayProfileStore store(folder);
    store.save(customPayload());
    const std::string bytes = readFile(file);
    fs::permissions(file, fs::perms::others_read, fs::perm_options::add); // readable without root's override
    if (::chown(file.c_str(), anotherUser, anotherUser) != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    // The bytes are a valid, readable profile, so getting the defaults can only come from the
    // owner check. A copy is still expected, since saves may go on and replace the file.
    EXPECT_EQ(store.load(), Payload());
    const auto lines = storageLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, ZelkLogLevel::warn);
    EXPECT_TRUE(lines[0].message.starts_with(decodeWarning + "the file belongs to another user"))
        << lines[0].message;
    ASSERT_EQ(corruptCopies().size(), 1u);
    EXPECT_EQ(readFile(corruptCopies()[0]), bytes);
}

// Only what a save of this application left is removed, and only from the store's own folder.
TEST_F(DisplayProfileStoreTest, ASaveRemovesTemporaryFilesOfSavesThatNeverFinishedAndNothingElse) {
    // The profile is a link, so there are two folders in play: the one the store was given and the
    // one its file really lies in. Clearing up is allowed in the first and not in the second.
    const fs::path dotfiles = folder / "dotfiles";
    fs::create_directory(dotfiles);
    writeFile(dotfiles / "zelk.json", "{}");
    fs::create_symlink("dotfiles/zelk.json", file);
    // Only the first fits in both name and place. The next four lack the "zelk-tmp-" part and
    // could be anybody's backups; the last has the right name but lies beside the link's target.
    const fs::path leftovers[] = {folder / ".display-profiles.json.zelk-tmp-k3Xq9Z",
                                  folder / ".display-profiles.json.backup",
                                  folder / ".display-profiles.json.before",
                                  folder / ".display-profiles.json.orig12",
                                  dotfiles / ".zelk.json.backup",
                                  dotfiles / ".zelk.json.zelk-tmp-k3Xq9Z"};
    for (const fs::path& leftover : leftovers) {
        writeFile(leftover, "{\"settings\": {");
        // Dated ten minutes back, so that none of them looks like the temporary file of a save
        // still under way.
        fs::last_write_time(leftover, fs::file_time_type::clock::now() - std::chrono::minutes(10));
    }
    DisplayProfileStore store(folder);
    EXPECT_EQ(store.load(), Payload());
    EXPECT_EQ(store.save(customPayload()), DisplayProfileStore::SaveOutcome::written);
    EXPECT_EQ(store.load(), customPayload());
    // Compares by position in the list: the expectation is false for the first entry and true for
    // the other five.
    for (const fs::path& leftover : leftovers)
        EXPECT_EQ(fs::exists(leftover), leftover != leftovers[0]) << leftover;
}

// Unlike a damaged file, this one gave no bytes at all, so there is no copy and the store must not
// write. The save's result rests on the load before it, made by the same store.
TEST_F(DisplayProfileStoreTest, UnreadableFileFallsBackWithAWarning) {
    fs::create_directory(file); // a folder where the file should be
    DisplayProfileStore store(folder);
    EXPECT_EQ(store.load(), Payload());
    const auto lines = storageLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, ZelkLogLevel::warn);
    EXPECT_TRUE(lines[0].message.starts_with(decodeWarning)) << lines[0].message;

    // Not even tried: neither raised nor logged.
    EXPECT_EQ(store.save(Payload()), DisplayProfileStore::SaveOutcome::heldBack);
    EXPECT_EQ(storageLines().size(), 1u);
    EXPECT_TRUE(fs::is_directory(file));
}

// What the user's file held is never replaced by defaults it was not read into: the file is left
// as it is, saves write nothing, and a later load that reads it again lifts that.
TEST_F(DisplayProfileStoreTest, AFileThatCannotBeReadIsLeftAsItIsAndChangesAreNotSaved) {
    struct Case {
        std::string name;
        std::function<std::string()> spoil; // makes the file unreadable; gives the bytes it holds
        std::string reason;
    };
    // Each case starts from a good profile that a save has just written, then spoils it in its own
    // way. The reason is the text expected between the warning's prefix and its closing remark.
    const Case cases[] = {
        {"valid JSON over the read limit",
         [&] {
             // White space after the document is valid JSON, so only the size is wrong: the
             // padding alone is as long as the read limit, which puts the whole file beyond it.
             // The closing spaces can be cut off later to mend it.
             const std::string text = readFile(file) + std::string(zelk::files::defaultReadLimit, ' ');
             writeFile(file, text);
             return text;
         },
         "File too large"},
        {"a FIFO",
         [&] {
             // The regular file has to go first, as mkfifo fails on an existing path. The empty
             // string returned is what tells the checks further down that this is the FIFO case
             // and that there are no bytes to compare.
             fs::remove(file);
             EXPECT_EQ(::mkfifo(file.c_str(), 0600), 0);
             return std::string();
         },
         "Operation not supported"},
        // Last, as it may have to be skipped: root reads a file of mode 000 unless it gives up its
        // file access override.
        {"mode 000",
         [&] {
             // Read before the mode is taken away; afterwards the bytes could no longer be had for
             // the comparison.
             const std::string text = readFile(file);
             fs::permissions(file, fs::perms::none);
             return text;
         },
         "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZelkAppLogger::shared("ZelkDisplay").clear();
        // Clears away whatever the previous case left, of whatever kind, before a new store saves.
        // A fresh store also starts without a hold from the last case.
        fs::remove(file);
        DisplayProfileStore store(folder);
        store.save(customPayload());
        const std::string bytes = c.spoil();
        // Created only after the file has been spoiled, and in force until the end of this round.
        // Without it, root would read the mode 000 file and the load would succeed.
        WithoutFileAccessOverride asAnyUser;
        if (fs::status(file).permissions() == fs::perms::none && canOpenForReading(file))
            GTEST_SKIP() << "this process reads files of mode 000 and cannot give that up";

        EXPECT_EQ(store.load(), Payload());
        EXPECT_TRUE(store.keepsFileUnchanged());
        const auto lines = storageLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, ZelkLogLevel::warn);
        EXPECT_EQ(lines[0].message,
                  decodeWarning + c.reason + " (the file is left as it is and changes are not saved)");

        Payload changed;
        // Different from the defaults and from customPayload(), so the load at the end of the
        // round shows which of the three reached the file.
        changed.settings.nightScheduleEnabled = true;
        EXPECT_EQ(store.save(changed), DisplayProfileStore::SaveOutcome::heldBack);
        EXPECT_EQ(storageLines().size(), 1u) << "a held save logs nothing";
        EXPECT_TRUE(corruptCopies().empty());
        if (bytes.empty()) {
            EXPECT_TRUE(fs::is_fifo(file));
        } else {
            // Gives the mode 000 file back its permissions so that its bytes can be compared; the
            // oversized file only gets a plain mode.
            fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
            EXPECT_TRUE(readFile(file) == bytes) << "the file was replaced"; // too big to print

            // Readable again (the user mended it): loaded as it is, and saves go through.
            writeFile(file, bytes.substr(0, bytes.find_last_not_of(' ') + 1));
            // The padding is cut off by now (the mode 000 file had none), so the bytes are again
            // what the first save wrote. The same store that held saves back reads them, and that
            // load is what lifts the hold.
            EXPECT_EQ(store.load(), customPayload());
            EXPECT_FALSE(store.keepsFileUnchanged());
            EXPECT_EQ(store.save(changed), DisplayProfileStore::SaveOutcome::written);
            EXPECT_EQ(store.load(), changed);
        }
    }
}

// Every number of the file against its range, with the values a document can carry: NaN and the
// infinities only from memory (a file cannot hold them, see above), the rest from either.
TEST(StoredPayloadRanges, EveryNumberIsHeldToItsRange) {
    // One number of the profile: where it lies in the document, the name under which an adjustment
    // is reported, its allowed range and how to read it from a payload. The name has no index or
    // key, so each entry of a map or list reports the same one.
    struct Field {
        const char* pointer;
        const char* note;
        NumberRange range;
        // What a NaN turns into: the default, since NaN is nearer to neither end of the range.
        // Application rules have no default brightness, so there the value is dropped, and NaN
        // stands in this table for "none".
        double nanGives;
        std::function<double(const Payload&)> read;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto row = [](const char* pointer, const char* note, NumberRange range, double nanGives,
                        std::function<double(const Payload&)> read) {
        return Field{pointer, note, range, nanGives, std::move(read)};
    };
    const Field fields[] = {
        row("/settings/minimumSafeBrightness", "DisplaySettings.minimumSafeBrightness", {0, 1}, 0.12,
            [](const Payload& p) { return p.settings.minimumSafeBrightness; }),
        row("/settings/brightnessStep", "DisplaySettings.brightnessStep", {0, 1}, 0.06,
            [](const Payload& p) { return p.settings.brightnessStep; }),
        row("/settings/nightStartHour", "DisplaySettings.nightStartHour", {0, 23}, 21,
            [](const Payload& p) { return static_cast<double>(p.settings.nightStartHour); }),
        row("/settings/nightEndHour", "DisplaySettings.nightEndHour", {0, 23}, 7,
            [](const Payload& p) { return static_cast<double>(p.settings.nightEndHour); }),
        row("/settings/nightWarmthKelvin", "DisplaySettings.nightWarmthKelvin", {2700, 6500}, 3800,
            [](const Payload& p) { return p.settings.nightWarmthKelvin; }),
        row("/settings/cinemaDimSecondaryOpacity", "DisplaySettings.cinemaDimSecondaryOpacity", {0, 1}, 0.65,
            [](const Payload& p) { return p.settings.cinemaDimSecondaryOpacity; }),
        row("/settings/appRules/0/targetBrightness", "AppDisplayRule.targetBrightness", {0, 1}, nan,
            [&](const Payload& p) { return p.settings.appRules[0].targetBrightness.value_or(nan); }),
        row("/presets/0/brightness", "DisplayPreset.brightness", {0, 1}, 1,
            [](const Payload& p) { return p.presets[0].brightness; }),
        row("/presets/0/contrast", "DisplayPreset.contrast", {0, 1}, 0.75,
            [](const Payload& p) { return p.presets[0].contrast; }),
        row("/presets/0/colorTemperatureKelvin", "DisplayPreset.colorTemperatureKelvin", {2700, 6500}, 6500,
            [](const Payload& p) { return p.presets[0].colorTemperatureKelvin; }),
        row("/displayWarmthByKey/1234-5678-0-ext", "displayWarmthByKey", {2700, 6500}, 6500,
            [](const Payload& p) { return p.displayWarmthByKey.at("1234-5678-0-ext"); }),
        row("/displayContrastByKey/1234-5678-0-ext", "displayContrastByKey", {0, 1}, 0.75,
            [](const Payload& p) { return p.displayContrastByKey.at("1234-5678-0-ext"); }),
    };
    const double infinity = std::numeric_limits<double>::infinity();
    // Each path in the table must lead somewhere in this document, and its own numbers must all be
    // in range, or a note about another field would spoil the comparison below. The target
    // brightness is the exception: the payload has none, so the assignment adds it.
    const zelk::json::Json base = customPayload().toJSON();
    for (const Field& field : fields) {
        // Both ends of the range must pass untouched and one step beyond must be brought back: a
        // warmth of 2699 gives 2700, an hour of 24 gives 23. The two integer extremes are there
        // because JSON keeps integers apart from doubles; converted straight to int, the largest
        // unsigned value would become -1 and end up as hour 0 instead of 23.
        const zelk::json::Json values[] = {nan,
                                           infinity,
                                           -infinity,
                                           1e19,
                                           -1e19,
                                           std::numeric_limits<std::uint64_t>::max(),
                                           std::numeric_limits<std::int64_t>::min(),
                                           -1,
                                           field.range.minimum - 1,
                                           field.range.minimum,
                                           field.range.maximum,
                                           field.range.maximum + 1};
        for (const zelk::json::Json& value : values) {
            SCOPED_TRACE(std::string(field.pointer) + " = " + value.dump());
            zelk::json::Json document = base;
            document[zelk::json::Json::json_pointer(field.pointer)] = value;
            AdjustedFields adjusted;
            const Payload payload = Payload::fromJSON(document, &adjusted);

            const double number = value.get<double>();
            const bool inRange = number >= field.range.minimum && number <= field.range.maximum;
            // NaN has to be picked out before clamping: it compares false with both limits, so
            // std::clamp would hand it back unchanged. For the same reason inRange is false for
            // it, and a note is expected.
            const double expected = std::isnan(number)
                                        ? field.nanGives
                                        : std::clamp(number, field.range.minimum, field.range.maximum);
            const double read = field.read(payload);
            // NaN is not equal to itself, so the case of a dropped target brightness needs its own
            // test.
            EXPECT_TRUE(read == expected || (std::isnan(read) && std::isnan(expected))) << read;
            EXPECT_EQ(adjusted, inRange ? AdjustedFields{} : AdjustedFields{field.note});
        }
    }

    // A date the clock cannot hold is left out: the rule counts as never applied.
    const std::pair<double, bool> dates[] = {
        {nan, false},     {infinity, false}, {-infinity, false}, {1e19, false}, {-1e19, false}, {1e10, false},
        {-1.1e10, false}, {-1e10, true},     {-1, true},         {0, true},     {7e9, true},    {-7e9, true}};
    // Seconds count from 2001, and the limits fit a 64-bit count of nanoseconds from 1970, about
    // 9.22e9 s either way. With the 978307200 s between the two added, -1e10 becomes about -9.02e9
    // and fits, while -1.1e10 becomes about -10.02e9 and does not; 1e10 becomes about 10.98e9,
    // also too far.
    for (const auto& [seconds, kept] : dates) {
        SCOPED_TRACE(seconds);
        zelk::json::Json document = base;
        document["settings"]["topologyRules"][0]["lastAppliedAt"] = seconds;
        AdjustedFields adjusted;
        const Payload payload = Payload::fromJSON(document, &adjusted);
        EXPECT_EQ(payload.settings.topologyRules[0].lastAppliedAt.has_value(), kept);
        EXPECT_EQ(adjusted,
                  kept ? AdjustedFields{} : AdjustedFields{"TopologyAutoProfileRule.lastAppliedAt"});
    }
}

// The file as the user left it: 1e19 K, an hour before midnight and a number beyond every integer.
TEST_F(DisplayProfileStoreTest, NumbersOutOfRangeLoadInRangeAndTheFileIsCopiedAside) {
    const std::string text = R"({"settings": {"nightStartHour": -5},
        "presets": [{"id": "12345678-9abc-4def-8123-456789abcdef", "name": "Hot", "symbolName": "star",
                     "brightness": 0.5, "contrast": 0.7, "colorTemperatureKelvin": 1e19, "isBuiltInPreset": false}],
        "displayWarmthByKey": {"1234-5678-0-ext": 99999999999999999999999, "1-2-3-builtin": 4000}})";
    writeFile(file, text);
    Payload expected;
    // -5 goes to the nearest end, 0, not round the clock to 19. Likewise 1e19 K and the 23-digit
    // warmth become 6500, while 4000 beside them stays as it is.
    expected.settings.nightStartHour = 0;
    expected.presets = {
        {*zelk::Uuid::parse("12345678-9abc-4def-8123-456789abcdef"), "Hot", "star", 0.5, 0.7, 6500, false}};
    expected.displayWarmthByKey = {{"1234-5678-0-ext", 6500}, {"1-2-3-builtin", 4000}};

    DisplayProfileStore store(folder);
    EXPECT_EQ(store.load(), expected);
    // The file was usable, so saves go on. They will write the adjusted numbers over the original
    // ones, hence the copy; the load itself leaves the file alone.
    EXPECT_FALSE(store.keepsFileUnchanged());
    EXPECT_EQ(readFile(file), text);
    const auto copies = corruptCopies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readFile(copies[0]), text);
    const auto lines = storageLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, ZelkLogLevel::warn);
    // Each field is named once, in byte order, so capitals come before small letters and
    // "displayWarmthByKey" stands last. Two bad warmths in one map would still give one name.
    EXPECT_EQ(lines[0].message,
              "Display profiles store held numbers out of range, which were brought into range: "
              "DisplayPreset.colorTemperatureKelvin, DisplaySettings.nightStartHour, "
              "displayWarmthByKey (a copy of the file was kept at " +
                  copies[0].string() + ")");

    store.save(expected);
    EXPECT_EQ(store.load(), expected);
    EXPECT_EQ(storageLines().size(), 1u) << "what was saved is in range";
}

// Numbers a hand edit may leave that no integer or double holds as written: the rest of the file,
// presets and rules with it, is kept.
TEST_F(DisplayProfileStoreTest, HalfHoursAndNumbersBeyondADoubleAreHeldLikeOtherNumbers) {
    const std::string text = R"({"settings": {"nightEndHour": 7.5, "nightStartHour": 1e400,
            "nightWarmthKelvin": 1e400, "minimumSafeBrightness": -1e400, "appRules": []},
        "presets": [{"id": "12345678-9abc-4def-8123-456789abcdef", "name": "Evening", "symbolName": "star",
                     "brightness": 0.5, "contrast": 0.7, "colorTemperatureKelvin": 4000, "isBuiltInPreset": false}],
        "displayContrastByKey": {"1234-5678-0-ext": 1e400}})";
    writeFile(file, text);
    Payload expected;
    // 7.5 lies within 0 to 23 but is no whole hour. It is rounded up to 8, and as that changes
    // what the file said, it is listed among the adjusted numbers below.
    expected.settings.nightEndHour = 8;
    // 1e400 is beyond the largest double, about 1.8e308, and is treated as very large, not as a
    // parse error: it gives the upper end, 23 here and 6500 or 1 in the other fields. -1e400 gives
    // the lower end in the same way.
    expected.settings.nightStartHour = 23;
    expected.settings.nightWarmthKelvin = 6500;
    expected.settings.minimumSafeBrightness = 0;
    expected.settings.appRules.clear();
    expected.presets = {{*zelk::Uuid::parse("12345678-9abc-4def-8123-456789abcdef"), "Evening", "star", 0.5,
                         0.7, 4000, false}};
    expected.displayContrastByKey = {{"1234-5678-0-ext", 1}};

    DisplayProfileStore store(folder);
    EXPECT_EQ(store.load(), expected);
    EXPECT_FALSE(store.keepsFileUnchanged());
    const auto copies = corruptCopies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readFile(copies[0]), text);
    const auto lines = storageLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message,
              "Display profiles store held numbers out of range, which were brought into range: "
              "DisplaySettings.minimumSafeBrightness, DisplaySettings.nightEndHour, "
              "DisplaySettings.nightStartHour, DisplaySettings.nightWarmthKelvin, displayContrastByKey "
              "(a copy of the file was kept at " +
                  copies[0].string() + ")");
    EXPECT_EQ(store.save(expected), DisplayProfileStore::SaveOutcome::written);
    EXPECT_EQ(store.load(), expected);
}

// A save says whether it wrote, with real folders: one that cannot be written fails, one that
// cannot be searched may hide the user's file and holds saves back like an unreadable file.
TEST_F(DisplayProfileStoreTest, ASaveReportsAFolderThatCannotBeWrittenOrSearched) {
    using Outcome = DisplayProfileStore::SaveOutcome;
    DisplayProfileStore store(folder);
    ASSERT_EQ(store.save(customPayload()), Outcome::written);
    const std::string bytes = readFile(file);

    // The folder may be listed and searched but not changed: the profile in it still loads, while
    // a save cannot put a new file there.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    {
        // The inner block ends this guard before the permissions are restored, so the rest of the
        // test runs with the process's usual rights.
        WithoutFileAccessOverride asAnyUser;
        EXPECT_EQ(store.load(), customPayload());
        EXPECT_EQ(store.save(Payload()), Outcome::failed);
    }
    fs::permissions(folder, fs::perms::owner_all);
    // Comes after the permissions are restored, so that skipping does not leave behind a folder
    // that cannot be cleared away.
    if (readFile(file) != bytes)
        GTEST_SKIP() << "this process writes into a read-only folder and cannot give that up";
    auto lines = storageLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, ZelkLogLevel::error);
    EXPECT_EQ(lines[0].message, persistError + "Permission denied");

    ZelkAppLogger::shared("ZelkDisplay").clear();
    // Without search permission nobody can tell whether a profile exists. Taking that for a first
    // start would let a later save replace a file never seen, so the load must warn and hold saves
    // back.
    fs::permissions(folder, fs::perms::none);
    {
        WithoutFileAccessOverride asAnyUser;
        EXPECT_EQ(store.load(), Payload());
        EXPECT_TRUE(store.keepsFileUnchanged());
        EXPECT_EQ(store.save(Payload()), Outcome::heldBack);
    }
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(readFile(file), bytes);
    lines = storageLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, ZelkLogLevel::warn);
    EXPECT_EQ(lines[0].message,
              decodeWarning + "Permission denied (the file is left as it is and changes are not saved)");

    // Searchable again: the next start loads the file and saves go through.
    EXPECT_EQ(store.load(), customPayload());
    EXPECT_EQ(store.save(Payload()), Outcome::written);
}

// Settings kept elsewhere (in a repository, say) and linked into place stay linked: a save replaces
// the file the link leads to, and a link that leads nowhere is left for the user to mend.
TEST_F(DisplayProfileStoreTest, ALinkedProfileIsWrittenThroughAndADanglingLinkIsLeftAlone) {
    using Outcome = DisplayProfileStore::SaveOutcome;
    const fs::path repository = folder / "dotfiles";
    fs::create_directory(repository);
    const fs::path target = repository / "zelk.json";
    writeFile(target, *zelk::json::encode(customPayload().toJSON()));
    fs::create_symlink("dotfiles/zelk.json", file); // relative, as people make them

    DisplayProfileStore store(folder);
    EXPECT_EQ(store.load(), customPayload());
    // The link is followed for writing as well: if the new file were moved onto the link's own
    // name, the link would be gone and the repository would keep the old profile.
    EXPECT_EQ(store.save(Payload()), Outcome::written);
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(fs::read_symlink(file), "dotfiles/zelk.json");
    EXPECT_EQ(store.load(), Payload());
    // A store opened on the repository looks for "display-profiles.json" there, not "zelk.json",
    // so it finds no profile and gives the defaults.
    EXPECT_EQ(DisplayProfileStore(repository).load(), Payload()) << "not read from the target";
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(repository))
        names.push_back(item.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"zelk.json"}) << "no temporary file is left";
    EXPECT_TRUE(storageLines().empty());

    // The repository moved away: nothing is replaced, and the user hears of it once.
    fs::rename(repository, folder / "moved");
    // A link that leads nowhere is not taken for a first start, although no file is found in
    // either case. The link shows that the user has a profile somewhere, so the defaults are given
    // with a warning and a hold.
    EXPECT_EQ(store.load(), Payload());
    EXPECT_TRUE(store.keepsFileUnchanged());
    EXPECT_EQ(store.save(customPayload()), Outcome::heldBack);
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_FALSE(fs::exists(repository));
    EXPECT_TRUE(corruptCopies().empty());
    const auto lines = storageLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, ZelkLogLevel::warn);
    EXPECT_EQ(lines[0].message, decodeWarning + "the file is a link to a file that does not exist (the file "
                                                "is left as it is and changes are not saved)");

    // Gone between the start and a save: that save fails and the link stays.
    fs::rename(folder / "moved", repository);
    // This load finds the target again and so lifts the hold. With no hold in place, the save
    // below is really tried, and as the target has gone since, it reports failed and not heldBack.
    // It must not create the target anew.
    EXPECT_EQ(store.load(), Payload());
    fs::remove(target);
    EXPECT_EQ(store.save(customPayload()), Outcome::failed);
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_FALSE(fs::exists(target));
}

// The user linked the profile into a shared repository folder; another user who may write there
// replaces the file with a link to the user's notes. Nothing of the user's is written over.
TEST_F(DisplayProfileStoreTest, ALinkThatAnotherUserCouldTurnElsewhereWritesNothing) {
    using Outcome = DisplayProfileStore::SaveOutcome;
    const fs::path shared = folder / "shared";
    const fs::path notes = folder / "notes.txt";
    const std::string notesText = "the user's notes\n";
    fs::create_directory(shared);
    writeFile(notes, notesText);
    // Puts a fresh profile at the target and sets the folder's mode. The removal must come first:
    // after a swap the name is a link to the notes, and writeFile would follow it and overwrite
    // them itself.
    const auto share = [&](fs::perms mode) {
        fs::remove(shared / "zelk.json");
        writeFile(shared / "zelk.json", *zelk::json::encode(customPayload().toJSON()));
        fs::permissions(shared, mode);
    };
    const auto swapToNotes = [&] {
        fs::remove(shared / "zelk.json");
        fs::create_symlink(notes, shared / "zelk.json");
    };
    fs::create_symlink(shared / "zelk.json", file);
    const std::string refusal = "the file is a link that another user could turn elsewhere (a link or "
                                "folder on the way, or the file it leads to, is another user's or "
                                "writable by others)";

    // Writable by everyone from the start: not followed, and saves are held back.
    share(fs::perms::all);
    // The load refuses the link because of the folder's mode alone, while the target is still a
    // proper profile. The swap comes afterwards, and the hold from the load already stops the
    // save.
    DisplayProfileStore store(folder);
    EXPECT_EQ(store.load(), Payload());
    EXPECT_TRUE(store.keepsFileUnchanged());
    using Problem = DisplayProfileStore::LoadProblem;
    // The path named is the link itself, not its target, since it was not followed.
    EXPECT_EQ(store.loadProblem(), (Problem{Problem::Reason::untrustedLink, file, std::nullopt}));
    swapToNotes();
    EXPECT_EQ(store.save(Payload()), Outcome::heldBack);
    EXPECT_EQ(readFile(notes), notesText);
    auto lines = storageLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message,
              decodeWarning + refusal + " (the file is left as it is and changes are not saved)");

    // Made writable by others while the application runs: the next save fails.
    share(fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
          fs::perms::others_exec);
    // With mode 0755 only the owner can change the folder, so the same link is now followed and
    // the earlier problem is cleared.
    EXPECT_EQ(store.load(), customPayload());
    EXPECT_FALSE(store.loadProblem());
    fs::permissions(shared, fs::perms::others_write, fs::perm_options::add);
    swapToNotes();
    ZelkAppLogger::shared("ZelkDisplay").clear();
    // The last load was good, so no hold stops this save; it has to look at the way to the file
    // again by itself. Relying on what the load found would write the profile over the notes.
    EXPECT_EQ(store.save(Payload()), Outcome::failed);
    EXPECT_EQ(readFile(notes), notesText);
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_TRUE(fs::is_symlink(shared / "zelk.json"));
    lines = storageLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, persistError + refusal);
}

// A profile that cannot be used is told with what was read and where its copy is. What a link
// leads to and is no profile is left as it is, and no link is ever replaced by a file.
TEST_F(DisplayProfileStoreTest, AnUnusableProfileIsToldAndNoLinkIsReplaced) {
    using Reason = DisplayProfileStore::LoadProblem::Reason;
    const fs::path dot = folder / "dot";
    const std::string profile = *zelk::json::encode(customPayload().toJSON());
    // Writes the target before linking to it. Both steps rely on the loop below having emptied the
    // place first, since a symlink cannot be created over an existing name.
    const auto linkTo = [&](const fs::path& target, const std::string& text) {
        writeFile(target, text);
        fs::create_symlink(target, file);
    };
    // False when the process may not give files away, which the cases turn into "cannot be made"
    // instead of a failure.
    const auto giveAway = [](const fs::path& path) {
        return ::chown(path.c_str(), anotherUser, anotherUser) == 0;
    };
    struct Case {
        std::string name;
        // Lays the profile out; gives the file that is read, or none when the case cannot be made.
        std::function<std::optional<fs::path>()> make;
        Reason reason;
        bool copied; // else saves are held back
    };
    // What sets the outcome is the place of the bad file. In the profile's own place it is copied
    // and saves go on; behind a link nothing is copied and saves are held back. A link that may
    // not be followed reports its own path, while one that was followed reports the path of its
    // target.
    const Case cases[] = {
        {"a link to a dotfile",
         [&] {
             linkTo(dot / "bashrc", "export PATH=\"$HOME/bin:$PATH\"\nalias ll='ls -l'\n");
             return std::optional(dot / "bashrc");
         },
         Reason::notAProfile, false},
        {"a link to a cut-off profile",
         [&] {
             linkTo(dot / "zelk.json", profile.substr(0, profile.size() / 2));
             return std::optional(dot / "zelk.json");
         },
         Reason::notAProfile, false},
        {"a link to NaN",
         [&] {
             linkTo(dot / "zelk.json", R"({"settings": {"brightnessStep": NaN}})");
             return std::optional(dot / "zelk.json");
         },
         Reason::notAProfile, false},
        {"NaN in the file",
         [&] {
             writeFile(file, R"({"settings": {"brightnessStep": NaN}})");
             return std::optional(file);
         },
         Reason::notAProfile, true},
        {"a profile of the wrong shape",
         [&] {
             writeFile(file, R"({"presets": {}})");
             return std::optional(file);
         },
         Reason::notAProfile, true},
        {"another user's file",
         [&] {
             writeFile(file, profile);
             return giveAway(file) ? std::optional(file) : std::nullopt;
         },
         Reason::anotherUsersFile, true},
        {"a link to another user's file",
         [&] {
             linkTo(dot / "zelk.json", profile);
             return giveAway(dot / "zelk.json") ? std::optional(file) : std::nullopt;
         },
         Reason::untrustedLink, false},
        {"a link through another user's folder",
         [&] {
             linkTo(dot / "zelk.json", profile);
             return giveAway(dot) ? std::optional(file) : std::nullopt;
         },
         Reason::untrustedLink, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dot);
        fs::remove(file);
        for (const auto& copy : corruptCopies())
            fs::remove(copy);
        fs::create_directory(dot);
        // Set explicitly so that the result does not depend on the umask: a folder writable by
        // others would make each link into it untrusted and hide the reason a case is meant to
        // show.
        fs::permissions(dot, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        const std::optional<fs::path> read = c.make();
        // Moves on instead of skipping, so that the cases after it still run; the clearing at the
        // start of the next round takes away what was half laid out.
        if (!read)
            continue; // giving files to another user needs root
        // The path a case returns may be the link itself, so the file whose bytes must survive is
        // worked out here: the link's last name inside the linked folder, or the profile in its
        // own place.
        const fs::path target = fs::is_symlink(file) ? dot / fs::read_symlink(file).filename() : file;
        const std::string bytes = readFile(target);
        const bool linked = fs::is_symlink(file);

        DisplayProfileStore store(folder);
        EXPECT_EQ(store.load(), Payload());
        const auto copies = corruptCopies();
        ASSERT_EQ(copies.size(), c.copied ? 1u : 0u);
        using Problem = DisplayProfileStore::LoadProblem;
        EXPECT_EQ(store.loadProblem(),
                  (Problem{c.reason, *read, c.copied ? std::optional(copies[0]) : std::nullopt}));
        EXPECT_EQ(store.keepsFileUnchanged(), !c.copied);
        // The linked folder must hold its target and nothing else, and must be empty when the case
        // uses no link.
        EXPECT_EQ(std::distance(fs::directory_iterator(dot), fs::directory_iterator()), linked ? 1 : 0)
            << "no copy beside what a link leads to";

        // Saved by the store that has just found the problem. Whichever way it turns out, a link
        // must still be a link afterwards. After a written save the old bytes live on only in the
        // copy, which is compared again below.
        const auto saved = store.save(customPayload());
        EXPECT_EQ(fs::is_symlink(file), linked);
        if (c.copied) {
            EXPECT_EQ(saved, DisplayProfileStore::SaveOutcome::written);
            EXPECT_EQ(readFile(copies[0]), bytes);
            EXPECT_EQ(store.load(), customPayload());
        } else {
            EXPECT_EQ(saved, DisplayProfileStore::SaveOutcome::heldBack);
            EXPECT_EQ(readFile(target), bytes);
        }
    }
}

// A file kept elsewhere is the user's to shape: its mode stays, and one made read-only is not
// written over. Numbers out of range in it are copied aside next to it, not into the store's folder.
TEST_F(DisplayProfileStoreTest, AFileWrittenThroughALinkKeepsItsModeAndItsCopyAndAReadOnlyOneFails) {
    using Outcome = DisplayProfileStore::SaveOutcome;
    const fs::path dot = folder / "dot";
    const fs::path target = dot / "zelk.json";
    fs::create_directory(dot);
    writeFile(target, R"({"settings": {"nightStartHour": -5}})");
    fs::create_symlink(target, file);
    // Mode 0664, which a newly made private file would not have, so finding it again after the
    // save shows that the mode was carried over. Others may read but not write; writing by others
    // would make the link untrusted.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::group_write | fs::perms::others_read);

    DisplayProfileStore store(folder);
    Payload expected;
    expected.settings.nightStartHour = 0;
    EXPECT_EQ(store.load(), expected);
    EXPECT_FALSE(store.loadProblem()) << "the file was used";
    // This file could be used, so unlike an unusable link target it does get a copy, because the
    // next save will replace its out-of-range number. The copy lies beside the target and takes
    // its name from it, "zelk.json".
    EXPECT_TRUE(corruptCopies().empty());
    std::vector<fs::path> besideTarget;
    for (const auto& item : fs::directory_iterator(dot))
        if (item.path() != target)
            besideTarget.push_back(item.path());
    ASSERT_EQ(besideTarget.size(), 1u);
    EXPECT_TRUE(besideTarget[0].filename().string().starts_with("zelk.json.corrupt-"));
    EXPECT_EQ(readFile(besideTarget[0]), R"({"settings": {"nightStartHour": -5}})");

    EXPECT_EQ(store.save(customPayload()), Outcome::written);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::group_write | fs::perms::others_read);
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(store.load(), customPayload());

    const std::string bytes = readFile(target);
    // The folder stays writable, so swapping in a new file would still be possible; the save has
    // to respect the file's own mode. No guard against root's access is used, so the refusal is
    // expected whoever runs the test.
    fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ZelkAppLogger::shared("ZelkDisplay").clear();
    EXPECT_EQ(store.save(Payload()), Outcome::failed);
    EXPECT_EQ(readFile(target), bytes);
    const auto lines = storageLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, persistError + "Permission denied");
    fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
    // Making the file writable is enough: a failed save leaves no hold, so the same store writes
    // without another load.
    EXPECT_EQ(store.save(Payload()), Outcome::written);
}

TEST_F(DisplayProfileStoreTest, ADamagedFileThatCannotBeCopiedAsideIsLeftAsItIs) {
    writeFile(file, "{");
    DisplayProfileStore store(folder);
    // The damaged file can still be read, but no copy can be created beside it. With no copy,
    // replacing the file would lose its bytes for good, so this load must hold saves back where a
    // damaged file normally would not.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    {
        WithoutFileAccessOverride asAnyUser;
        EXPECT_EQ(store.load(), Payload());
        store.save(Payload());
    }
    fs::permissions(folder, fs::perms::owner_all);
    // A copy here means the folder's mode did not bind this process, so the case was never set up.
    if (!corruptCopies().empty())
        GTEST_SKIP() << "this process writes into a read-only folder and cannot give that up";
    EXPECT_TRUE(store.keepsFileUnchanged());
    const auto lines = storageLines();
    ASSERT_EQ(lines.size(), 1u) << "a held save logs nothing";
    EXPECT_EQ(lines[0].message, decodeWarning +
                                    "the file is not valid JSON (no copy of the file could be kept: "
                                    "Permission denied; the file is left as it is and changes are "
                                    "not saved)");
    EXPECT_EQ(readFile(file), "{");
}

TEST_F(DisplayProfileStoreTest, RoundTripWritesSortedKeysUpperCaseIdsAndReferenceDates) {
    DisplayProfileStore store(folder);
    const Payload payload = customPayload();
    store.save(payload);
    EXPECT_EQ(store.load(), payload);

    const std::string text = readFile(file);
    EXPECT_NE(text.find('\n'), std::string::npos); // pretty-printed
    // Finds where a quoted key first appears. Keys are sought in the text, not in the parsed
    // document, because their order on disk is what is being checked.
    const auto at = [&](const char* key) { return text.find(std::string("\"") + key + "\""); };
    EXPECT_LT(at("displayContrastByKey"), at("displayWarmthByKey"));
    EXPECT_LT(at("displayWarmthByKey"), at("presets"));
    EXPECT_LT(at("presets"), at("settings"));
    EXPECT_NE(text.find("\"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE\""), std::string::npos);
    EXPECT_NE(text.find("\"12345678-9ABC-4DEF-8123-456789ABCDEF\""), std::string::npos);
    EXPECT_EQ(text.find("aaaaaaaa"), std::string::npos);

    auto document = *zelk::json::parse(text);
    const auto& rules = document["settings"]["topologyRules"];
    // The payload's date is 1767319545.25 s after 1970; less 978307200 s that is 789012345.25 s
    // after 2001. A quarter has an exact binary form, so comparing for equality holds without a
    // tolerance.
    EXPECT_EQ(rules[0]["lastAppliedAt"], 789012345.25);
    // Empty optionals are left out altogether, not written as null.
    EXPECT_FALSE(rules[1].contains("lastAppliedAt"));
    EXPECT_FALSE(document["settings"]["appRules"][0].contains("targetBrightness"));

    // Identifiers read back equal whatever their letter case.
    std::string lower = text;
    // 36 is the length of an identifier's text, so only the letter case changes and the rest of
    // the file keeps its place.
    lower.replace(lower.find("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"), 36,
                  "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
    writeFile(file, lower);
    EXPECT_EQ(store.load(), payload);
    EXPECT_TRUE(storageLines().empty());
}

TEST_F(DisplayProfileStoreTest, UnwritableFolderLogsOnePersistErrorPerSave) {
    // A regular file in the middle of the path stops anyone from making the folder, root included,
    // so this test needs no skip.
    const fs::path blocker = folder / "blocker";
    writeFile(blocker, "a file, so no folder can be made below it");
    DisplayProfileStore store(blocker / "ZelkDisplay");
    EXPECT_EQ(store.load(), Payload());
    // A path that cannot exist counts as having no profile yet: no warning and no hold. The saves
    // below are therefore tried, and each one that fails logs its own error, whereas a held-back
    // save logs nothing.
    EXPECT_TRUE(storageLines().empty());

    EXPECT_EQ(store.save(Payload()), DisplayProfileStore::SaveOutcome::failed);
    EXPECT_EQ(store.save(customPayload()), DisplayProfileStore::SaveOutcome::failed);
    const auto lines = storageLines();
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
        EXPECT_EQ(line.level, ZelkLogLevel::error);
        EXPECT_TRUE(line.message.starts_with(persistError)) << line.message;
    }
}

TEST_F(DisplayProfileStoreTest, NonFiniteNumbersAreRefusedAndTheOldFileStays) {
    DisplayProfileStore store(folder);
    store.save(customPayload());
    const std::string before = readFile(file);

    // A NaN in a map, an infinity in a setting and a negative infinity in a preset. Reading would
    // bring such numbers into range, but JSON cannot express them, so the save must refuse the
    // whole payload before it touches the old file.
    Payload nanWarmth = customPayload();
    nanWarmth.displayWarmthByKey["x"] = std::nan("");
    Payload infiniteStep = customPayload();
    infiniteStep.settings.brightnessStep = std::numeric_limits<double>::infinity();
    Payload nanPreset = customPayload();
    nanPreset.presets[0].contrast = -std::numeric_limits<double>::infinity();
    for (const Payload& bad : {nanWarmth, infiniteStep, nanPreset})
        EXPECT_EQ(store.save(bad), DisplayProfileStore::SaveOutcome::failed);

    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(store.load(), customPayload());
    const auto lines = storageLines();
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines) {
        EXPECT_EQ(line.level, ZelkLogLevel::error);
        EXPECT_TRUE(line.message.starts_with(persistError)) << line.message;
    }
}

// A profile that grew large is written so that the next start reads it: compact when
// pretty-printed it would pass the read limit. One that passes it even so is not written.
TEST_F(DisplayProfileStoreTest, NoSaveWritesAProfileTheNextStartWouldNotRead) {
    using Outcome = DisplayProfileStore::SaveOutcome;
    using zelk::json::Style;
    const std::size_t limit = zelk::files::defaultReadLimit;
    Payload large = customPayload();
    for (int n = 0; n < 2'000; ++n)
        large.presets.push_back(
            {zelk::Uuid::random(), "Preset " + std::to_string(n), "sparkles", 0.5, 0.7, 5000, false});
    // One long name, which adds no white space, puts the compact file just below the limit and the
    // pretty one beyond it.
    const std::size_t compact = zelk::json::encode(large.toJSON(), {Style::compact, true})->size();
    const std::size_t pretty = zelk::json::encode(large.toJSON(), {Style::pretty, true})->size();
    // Puts the limit midway between the two sizes. Were they 300000 and 500000 bytes, the name
    // would grow by 16777216 - 300000 - 100000 = 16377216 characters, giving 16677216 bytes
    // compact and 16877216 pretty.
    const std::size_t longer = limit - compact - (pretty - compact) / 2;
    ASSERT_GT(pretty + longer, limit);
    large.presets.back().name += std::string(longer, 'x');

    DisplayProfileStore store(folder);
    ASSERT_EQ(store.save(large), Outcome::written);
    const std::string written = readFile(file);
    // Each added letter is one byte and needs no escape, so the exact size proves that the compact
    // form was written.
    EXPECT_EQ(written.size(), compact + longer);
    EXPECT_EQ(store.load(), large);
    EXPECT_FALSE(store.loadProblem());
    EXPECT_TRUE(storageLines().empty());

    Payload tooLarge = customPayload();
    // The name alone is as long as the limit, so with anything around it even the compact form is
    // too large.
    tooLarge.presets.back().name = std::string(limit, 'x');
    EXPECT_EQ(store.save(tooLarge), Outcome::failed);
    EXPECT_TRUE(readFile(file) == written) << "the file was written over"; // too big to print
    const auto lines = storageLines();
    ASSERT_EQ(lines.size(), 1u);
    // The message spells the limit out as a number, 16 * 1024 * 1024, so this text has to change
    // along with the limit.
    EXPECT_EQ(lines[0].message, persistError + "the profile would be larger than the 16777216 bytes that are "
                                               "read at a start");
}

// Another program's settings where the profile is, or where its link leads, are no empty profile:
// a save does not write over them. A link made by mistake holds saves back, as for a bashrc; the
// file in the profile's own place is copied aside like any undecodable file.
TEST_F(DisplayProfileStoreTest, AnotherProgramsJSONObjectIsNoProfile) {
    using Outcome = DisplayProfileStore::SaveOutcome;
    using Problem = DisplayProfileStore::LoadProblem;
    // A valid JSON object with keys, none of them a profile's. An empty object is different: "{}"
    // loads as a profile with all defaults and without a warning.
    const std::string editorSettings = R"({"editor.fontSize": 14, "editor.tabSize": 4})";
    const fs::path dot = folder / "dot";
    fs::create_directory(dot);
    writeFile(dot / "settings.json", editorSettings);
    fs::create_symlink(dot / "settings.json", file);
    DisplayProfileStore store(folder);
    EXPECT_EQ(store.load(), Payload());
    EXPECT_EQ(store.loadProblem(),
              (Problem{Problem::Reason::notAProfile, dot / "settings.json", std::nullopt}));
    EXPECT_EQ(store.save(customPayload()), Outcome::heldBack);
    EXPECT_EQ(readFile(dot / "settings.json"), editorSettings);
    ASSERT_EQ(storageLines().size(), 1u);
    EXPECT_EQ(storageLines()[0].message, decodeWarning +
                                             "the file holds none of a profile's keys (the file is "
                                             "left as it is and changes are not saved)");

    // Takes away the link only. The same settings now lie in the profile's own place, where the
    // rule turns round: a copy is made, the hold is lifted and the save replaces them.
    fs::remove(file);
    writeFile(file, editorSettings);
    EXPECT_EQ(store.load(), Payload());
    ASSERT_EQ(corruptCopies().size(), 1u);
    EXPECT_EQ(readFile(corruptCopies()[0]), editorSettings);
    EXPECT_EQ(store.save(customPayload()), Outcome::written);
    EXPECT_EQ(store.load(), customPayload());
}

// Saves held back for as long as the link leads nowhere: the reason is logged once, not at every save.
TEST_F(DisplayProfileStoreTest, WhileSavesAreHeldBackTheReasonIsLoggedOnce) {
    fs::create_symlink("elsewhere/display-profiles.json", file);
    DisplayProfileStore store(folder);
    Payload payload = store.loadTracked();
    for (int n = 0; n < 3; ++n) {
        // A different payload each time, so that no save can be passed over because nothing
        // changed.
        payload.settings.nightStartHour = 20 + n;
        EXPECT_EQ(store.saveTracked(payload), DisplayProfileStore::SaveOutcome::heldBack);
    }
    // The single line covers the load and all three saves.
    ASSERT_EQ(storageLines().size(), 1u);
    EXPECT_EQ(storageLines()[0].level, ZelkLogLevel::warn);

    // Mended, then broken anew: told again.
    fs::create_directory(folder / "elsewhere");
    writeFile(folder / "elsewhere" / "display-profiles.json", "{}");
    // No load comes between: saveTracked looks at the file itself, finds the link mended and
    // writes. For the same reason it reports heldBack once the target is gone again, where a plain
    // save after a good load reports failed.
    EXPECT_EQ(store.saveTracked(payload), DisplayProfileStore::SaveOutcome::written);
    fs::remove_all(folder / "elsewhere");
    EXPECT_EQ(store.saveTracked(payload), DisplayProfileStore::SaveOutcome::heldBack);
    EXPECT_EQ(store.saveTracked(payload), DisplayProfileStore::SaveOutcome::heldBack);
    // One line for each time the link broke. The successful save in between is what makes the
    // second break news; the repeated save after it adds nothing.
    EXPECT_EQ(storageLines().size(), 2u);
}
