/*
 * Tests the RandR model on data built in memory, so no X server is needed. Small tables cover
 * refresh rates and connector names, and a hand-made EDID block is filled with descriptors and
 * parsed back. For the desktop layout, DeskBuilder assembles snapshots by chained calls; the tests
 * ask one snapshot for its main output, or compare two of them and expect a list of display IDs
 * with change flags.
 */
#include <gtest/gtest.h>

#include "Platform/Linux/RandRModel.hpp"

using namespace platform::native;
namespace F = platform::DisplayChangeFlags;

namespace {

TEST(RandRModel, RefreshRateComesFromTheDotClock) {
    struct Case {
        RandRModeInfo mode;
        double hertz;
    };
    // The rate is dotClock / (hTotal * vTotal): 148500000 / (2200 * 1125) = 60. Interlace doubles
    // it, so 74250000 over the same totals gives 30 * 2 = 60. Double scan halves it: 25175000 /
    // (800 * 525) is about 59.94, which becomes 29.97. A zero clock or a zero total yields 0
    // instead of a division by zero.
    const Case cases[] = {
        {{.dotClock = 266950000, .hTotal = 2800, .vTotal = 1589}, 59.998}, // 2048x1536
        {{.dotClock = 148500000, .hTotal = 2200, .vTotal = 1125}, 60.0},   // CEA 1080p
        {{.dotClock = 74250000, .hTotal = 2200, .vTotal = 1125, .interlace = true}, 60.0},
        {{.dotClock = 25175000, .hTotal = 800, .vTotal = 525, .doubleScan = true}, 29.97},
        {{.dotClock = 0, .hTotal = 2200, .vTotal = 1125}, 0.0},
        {{.dotClock = 148500000, .hTotal = 0, .vTotal = 1125}, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(refreshRate(c.mode), c.hertz, 0.005) << c.mode.dotClock;
}

TEST(RandRModel, BuiltinPanelsAreEdpLvdsAndDsi) {
    // Letter case is ignored and the dash before the number is optional.
    for (const char* name : {"eDP-1", "eDP1", "EDP-2", "LVDS-1", "LVDS1", "DSI-1"})
        EXPECT_TRUE(isBuiltinConnectorName(name)) << name;
    // "DP-1" is contained in "eDP-1", so a match has to begin at the start of the name. "ED" is
    // shorter than the prefix it resembles and must not be read past its end.
    for (const char* name : {"DP-1", "HDMI-A-1", "DUMMY0", "VIRTUAL1", "DisplayPort-0", "ED", ""})
        EXPECT_FALSE(isBuiltinConnectorName(name)) << name;
}

// Gives the smallest block the tests parse: header and identity filled in, all descriptors zero.
// The last byte is not set to a matching checksum, so these tests hold only while parseEdid
// accepts a block without one.
std::vector<std::uint8_t> edidBlock() {
    std::vector<std::uint8_t> edid(128, 0);
    const std::uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(std::begin(header), std::end(header), edid.begin());
    // The vendor is stored high byte first, five bits a letter: 26, 12 and 11 pack into 0x698B.
    // Product and serial below are stored low byte first.
    edid[8] = 0x69; // "ZLK"
    edid[9] = 0x8B;
    edid[10] = 0x15; // product 0xA015
    edid[11] = 0xA0;
    edid[12] = 0x4C; // serial 0x3031324C
    edid[13] = 0x32;
    edid[14] = 0x31;
    edid[15] = 0x30;
    return edid;
}

// Fills one 18-byte descriptor: the tag goes at byte 3 and the text at bytes 5 to 17, which leaves
// room for 13 characters. Shorter text is ended by a line feed and padded with blanks. The copy of
// the text has no bound of its own, so callers must keep to 13 characters.
void putDescriptor(std::vector<std::uint8_t>& edid, std::size_t offset, std::uint8_t tag,
                   std::string_view text) {
    edid[offset + 3] = tag;
    std::size_t i = offset + 5;
    for (char c : text)
        edid[i++] = static_cast<std::uint8_t>(c);
    if (i < offset + 18)
        edid[i++] = 0x0A;
    while (i < offset + 18)
        edid[i++] = 0x20;
}

TEST(RandRModel, EdidGivesVendorProductSerialAndMonitorName) {
    auto edid = edidBlock();
    // A detailed timing first (non-zero pixel clock), then a serial string, then the name.
    edid[54] = 0x02;
    edid[55] = 0x3A;
    // This text descriptor comes before the name and has another tag, so a parser that took the
    // first text it met would return "ABC123".
    putDescriptor(edid, 72, 0xFF, "ABC123");
    putDescriptor(edid, 90, 0xFC, "ZLK View 27");
    const auto identity = parseEdid(edid);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->vendor, 0x698Bu);
    EXPECT_EQ(identity->product, 0xA015u);
    EXPECT_EQ(identity->serial, 0x3031324Cu);
    EXPECT_EQ(identity->name, "ZLK View 27");

    // Thirteen characters fill the descriptor with no line feed.
    putDescriptor(edid, 90, 0xFC, "ABCDEFGHIJKLM");
    EXPECT_EQ(parseEdid(edid)->name, "ABCDEFGHIJKLM");
}

TEST(RandRModel, EdidWithoutNameOrHeaderGivesNoName) {
    auto edid = edidBlock();
    EXPECT_EQ(parseEdid(edid)->name, std::nullopt);
    // Blanks and control characters leave nothing to show, so the result is no name at all, not an
    // empty one. Offset 108 is the last descriptor, which checks that the search reaches it.
    putDescriptor(edid, 108, 0xFC, "   \x01\x02");
    EXPECT_EQ(parseEdid(edid)->name, std::nullopt);

    auto broken = edidBlock();
    broken[0] = 0x01;
    EXPECT_FALSE(parseEdid(broken));
    const auto whole = edidBlock();
    // One byte short of a full block is refused even though the header is intact.
    EXPECT_FALSE(parseEdid(std::span(whole).first(127)));
}

// A desk of outputs 1..4 on CRTCs 11..14 with modes 21 (1920x1080) and 22 (1280x720).
struct DeskBuilder {
    RandRSnapshot snapshot;
    DeskBuilder() {
        snapshot.modes = {{.id = 21, .width = 1920, .height = 1080},
                          {.id = 22, .width = 1280, .height = 720}};
        // Each output starts switched off, with an idle CRTC of its own. IDs run without gaps from
        // 1 and 11, which lets on() turn them into indexes by subtraction.
        for (std::uint32_t i = 1; i <= 4; ++i) {
            snapshot.outputs.push_back({.id = i, .name = "DP-" + std::to_string(i), .crtcs = {10 + i}});
            snapshot.crtcs.push_back({.id = 10 + i});
        }
    }
    DeskBuilder& on(std::uint32_t output, std::int32_t x, std::int32_t y, std::uint32_t mode = 21,
                    std::uint32_t crtc = 0) {
        // Zero stands for the output's own CRTC. Passing another one makes outputs share it: on(1,
        // 0, 0).on(2, 0, 0, 21, 11) leaves CRTC 11 with outputs 1 and 2, and CRTC 12 idle.
        if (crtc == 0)
            crtc = 10 + output;
        snapshot.outputs[output - 1].crtc = crtc;
        auto& c = snapshot.crtcs[crtc - 11];
        // The pointer is used unchecked below, so the mode must be 21 or 22.
        const auto* m = snapshot.mode(mode);
        c.x = x;
        c.y = y;
        c.mode = mode;
        c.width = m->width;
        c.height = m->height;
        c.outputs.push_back(output);
        return *this;
    }
    // Accepts an output that is off, which the main-display test relies on.
    DeskBuilder& primary(std::uint32_t output) {
        snapshot.primary = output;
        return *this;
    }
};

TEST(RandRModel, MainIsThePrimaryElseTheDisplayAtTheOrigin) {
    EXPECT_EQ(DeskBuilder().on(1, 1920, 0).on(2, 0, 0).snapshot.mainOutput(), 2u);
    EXPECT_EQ(DeskBuilder().on(1, 1920, 0).on(2, 0, 0).primary(1).snapshot.mainOutput(), 1u);
    // A primary that is switched off does not count.
    EXPECT_EQ(DeskBuilder().on(1, 0, 0).primary(3).snapshot.mainOutput(), 1u);
    // With no primary and nothing at the origin there is no main output, reported as 0.
    EXPECT_EQ(DeskBuilder().on(1, 10, 0).snapshot.mainOutput(), 0u);
}

TEST(RandRModel, ChangesBetweenTwoStatesCarryTheFlagsOfEachDisplay) {
    const auto base = DeskBuilder().on(1, 0, 0).on(2, 1920, 0).primary(1).snapshot;
    using Changes = std::vector<std::pair<platform::DisplayID, std::uint32_t>>;
    struct Case {
        const char* what;
        RandRSnapshot after;
        Changes expected;
    };
    // Only displays that changed are listed, so enabling 3 says nothing about 1 and 2. The shape
    // flag is added to those entries when the desktop's area differs; changing the main display
    // alone leaves it out, and only the new main is reported.
    const Case cases[] = {
        {"nothing", base, {}},
        {"enable",
         DeskBuilder().on(1, 0, 0).on(2, 1920, 0).on(3, 3840, 0).primary(1).snapshot,
         {{3, F::add | F::enabled | F::desktopShapeChanged}}},
        {"disable",
         DeskBuilder().on(1, 0, 0).primary(1).snapshot,
         {{2, F::remove | F::disabled | F::desktopShapeChanged}}},
        {"move",
         DeskBuilder().on(1, 0, 0).on(2, 0, 1080).primary(1).snapshot,
         {{2, F::moved | F::desktopShapeChanged}}},
        {"mode",
         DeskBuilder().on(1, 0, 0).on(2, 1920, 0, 22).primary(1).snapshot,
         {{2, F::setMode | F::desktopShapeChanged}}},
        {"main", DeskBuilder().on(1, 0, 0).on(2, 1920, 0).primary(2).snapshot, {{2, F::setMain}}},
        {"mirror on one CRTC",
         DeskBuilder().on(1, 0, 0).on(2, 0, 0, 21, 11).primary(1).snapshot,
         {{1, F::mirror | F::desktopShapeChanged}, {2, F::moved | F::mirror | F::desktopShapeChanged}}},
        {"mirror by place",
         DeskBuilder().on(1, 0, 0).on(2, 0, 0).primary(1).snapshot,
         {{1, F::mirror | F::desktopShapeChanged}, {2, F::moved | F::mirror | F::desktopShapeChanged}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reconfigurationChanges(base, c.after), c.expected) << c.what;

    // Leaving a mirror set; removals come before the remaining displays.
    const auto mirrored = DeskBuilder().on(1, 0, 0).on(2, 0, 0).on(3, 1920, 0).primary(1).snapshot;
    // Display 2 covered the same area as display 1, so its removal does not change the desktop's
    // shape. Display 1 is listed because it has lost its mirror partner, and display 3 is
    // untouched.
    EXPECT_EQ(reconfigurationChanges(mirrored, DeskBuilder().on(1, 0, 0).on(3, 1920, 0).primary(1).snapshot),
              (Changes{{2, F::remove | F::disabled | F::unMirror}, {1, F::unMirror}}));
}

} // namespace
