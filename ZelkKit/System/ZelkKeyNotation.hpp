#pragma once
// How a key combination reads on this desktop: "Ctrl+Alt+I", with the arrow keys drawn as arrows.
// Every text that names a combination is made here from the combination itself, so a hint never
// disagrees with the key that works. Command is Ctrl, Option is Alt, Control is Super.
#include <cstdint>
#include <string>

#include "ZelkKit/System/ZelkGlobalHotkey.hpp"

// The key alone: "I", "0", "↑", "F5", "Space"; "#<code>" for a code with no key here.
std::string zelkKeyName(std::uint32_t keyCode);
// The modifiers in the order Ctrl, Alt, Shift, Super, then the key, joined by "+".
std::string zelkKeyNotation(const ZelkHotkeyDescriptor& combination);
// The same combination as the translation catalogs of other languages write it inside their
// texts ("⌥⌘I"). For looking those texts up and replacing it in what they return; never shown.
std::string zelkCatalogKeyNotation(const ZelkHotkeyDescriptor& combination);
