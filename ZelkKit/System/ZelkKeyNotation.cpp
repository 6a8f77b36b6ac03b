/*
 * Builds the text for a key combination in two notations from one routine. Each public function
 * hands `written` its own table of four modifier bits with their signs. `written` walks that table
 * against the combination's mask and then appends the label that `zelkKeyName` finds for the key
 * code. Nothing is kept between calls except the constant label table.
 */
#include "ZelkKit/System/ZelkKeyNotation.hpp"

#include <array>
#include <map>
#include <utility>

#include "platform/Hotkeys.hpp"

std::string zelkKeyName(std::uint32_t keyCode) {
    // The labels of the ANSI keyboard's keys, by layout-independent key code.
    static const std::map<std::uint32_t, const char*> names = {
        {0x00, "A"},         {0x0B, "B"},   {0x08, "C"},      {0x02, "D"},    {0x0E, "E"},
        {0x03, "F"},         {0x05, "G"},   {0x04, "H"},      {0x22, "I"},    {0x26, "J"},
        {0x28, "K"},         {0x25, "L"},   {0x2E, "M"},      {0x2D, "N"},    {0x1F, "O"},
        {0x23, "P"},         {0x0C, "Q"},   {0x0F, "R"},      {0x01, "S"},    {0x11, "T"},
        {0x20, "U"},         {0x09, "V"},   {0x0D, "W"},      {0x07, "X"},    {0x10, "Y"},
        {0x06, "Z"},         {0x1D, "0"},   {0x12, "1"},      {0x13, "2"},    {0x14, "3"},
        {0x15, "4"},         {0x17, "5"},   {0x16, "6"},      {0x1A, "7"},    {0x1C, "8"},
        {0x19, "9"},         {0x18, "="},   {0x1B, "-"},      {0x1E, "]"},    {0x21, "["},
        {0x27, "'"},         {0x29, ";"},   {0x2A, "\\"},     {0x2B, ","},    {0x2C, "/"},
        {0x2F, "."},         {0x32, "`"},   {0x24, "Enter"},  {0x30, "Tab"},  {0x31, "Space"},
        {0x33, "Backspace"}, {0x35, "Esc"}, {0x72, "Ins"},    {0x73, "Home"}, {0x74, "PgUp"},
        {0x75, "Del"},       {0x77, "End"}, {0x79, "PgDown"}, {0x7B, "←"},    {0x7C, "→"},
        {0x7D, "↓"},         {0x7E, "↑"},   {0x7A, "F1"},     {0x78, "F2"},   {0x63, "F3"},
        {0x76, "F4"},        {0x60, "F5"},  {0x61, "F6"},     {0x62, "F7"},   {0x64, "F8"},
        {0x65, "F9"},        {0x6D, "F10"}, {0x67, "F11"},    {0x6F, "F12"},  {0x69, "F13"},
        {0x6B, "F14"},       {0x71, "F15"}};
    // A code without a label still gives a usable text, written in decimal: 0x0A is not in the
    // table and reads "#10".
    if (auto found = names.find(keyCode); found != names.end())
        return found->second;
    return "#" + std::to_string(keyCode);
}

namespace {
// The modifiers, in the order they are written, with the sign written for each.
using ModifierSigns = std::array<std::pair<std::uint32_t, const char*>, 4>;

// The order of the signs comes from the table, never from the mask, and mask bits that the table
// does not list are ignored. Without a modifier the result is the key name alone.
std::string written(const ZelkHotkeyDescriptor& combination, const ModifierSigns& signs) {
    std::string text;
    for (const auto& [bit, sign] : signs)
        if (combination.carbonModifiers & bit)
            text += sign;
    return text + zelkKeyName(combination.keyCode);
}
} // namespace

std::string zelkKeyNotation(const ZelkHotkeyDescriptor& combination) {
    using namespace platform::HotkeyModifiers;
    // Each sign carries its own "+", so no separator has to be added or trimmed. Mask 0x900 with
    // key code 0x22 gives "Ctrl+Alt+I".
    return written(combination,
                   {{{command, "Ctrl+"}, {option, "Alt+"}, {shift, "Shift+"}, {control, "Super+"}}});
}

std::string zelkCatalogKeyNotation(const ZelkHotkeyDescriptor& combination) {
    using namespace platform::HotkeyModifiers;
    // Command stands last and nothing separates the signs, so mask 0x900 with key code 0x22 gives
    // "⌥⌘I". The order matters because the result is searched for inside catalog texts.
    return written(combination,
                   {{{control, "\u2303"}, {option, "\u2325"}, {shift, "\u21E7"}, {command, "\u2318"}}});
}
