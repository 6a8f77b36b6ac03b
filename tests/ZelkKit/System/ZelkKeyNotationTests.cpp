/*
 * Checks the two written forms of a hot key: words joined by plus signs for this desktop, and the
 * symbol form found in the catalog texts.
 */
#include <gtest/gtest.h>

#include "ZelkKit/System/ZelkKeyNotation.hpp"

namespace {

// The command bit 0x100 reads Ctrl, 0x800 Alt, 0x200 Shift and 0x1000 Super. A key code without a
// name falls back to its decimal number, so 0x34 becomes #52.
TEST(KeyNotation, CombinationsReadAsOnThisDesktop) {
    struct Case {
        ZelkHotkeyDescriptor combination;
        const char* expected;
    } cases[] = {
        {{34, ZelkHotkeyDescriptor::cmdOptionFlag}, "Ctrl+Alt+I"},
        {{11, ZelkHotkeyDescriptor::cmdOptionFlag}, "Ctrl+Alt+B"},
        {{29, ZelkHotkeyDescriptor::cmdOptionFlag}, "Ctrl+Alt+0"},
        {{126, ZelkHotkeyDescriptor::cmdOptionFlag}, "Ctrl+Alt+↑"},
        {{125, ZelkHotkeyDescriptor::cmdOptionFlag}, "Ctrl+Alt+↓"},
        {{15, 0x100}, "Ctrl+R"},
        {{0, ZelkHotkeyDescriptor::cmdShiftFlag}, "Ctrl+Shift+A"},
        // Control is Super here; the order is Ctrl, Alt, Shift, Super whatever the bits.
        {{0x60, 0x1000 | 0x200 | 0x800}, "Alt+Shift+Super+F5"},
        {{0x31, 0}, "Space"},
        {{0x34, 0x100}, "Ctrl+#52"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zelkKeyNotation(c.combination), c.expected) << c.combination.keyCode;
}

TEST(KeyNotation, TheCatalogFormIsTheOneTheCatalogTextsCarry) {
    // The form the other languages' catalogs write inside "Identify [1][2] (...)".
    EXPECT_EQ(zelkCatalogKeyNotation({34, ZelkHotkeyDescriptor::cmdOptionFlag}), "\u2325\u2318I");
    // The symbols also keep a fixed order, control, shift, command.
    EXPECT_EQ(zelkCatalogKeyNotation({126, 0x1000 | 0x200 | 0x100}), "\u2303\u21E7\u2318↑");
}

} // namespace
