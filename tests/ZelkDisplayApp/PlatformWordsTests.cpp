// Every text the application and its kit can show is true on this platform: no string in their
// sources names the platform they were first written for, apart from the few that are keys,
// identifiers or texts that can never appear here (each allowed with its reason).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Allowed {
    const char* file;     // relative to the source folder
    const char* fragment; // part of the literal
    const char* reason;
};

const Allowed kAllowed[] = {
    {"Platform/Sim/SimSystem.hpp", "macOS 14.5.0 (Apple Silicon)",
     "the simulated system reports the form of the worked examples"},
    {"ZelkDisplayApp/Views/DisplayPIPContentView.cpp",
     "Grant Screen Recording permission in macOS System Settings",
     "screen recording is always granted on X11: the notice never shows"},
    {"ZelkDisplayApp/Views/DisplayPIPContentView.cpp", "Canlı PIP yayını için macOS Sistem Ayarları",
     "screen recording is always granted on X11: the notice never shows"},
    {"ZelkKit/System/ZelkKeyNotation.cpp", "\\u2303", "the catalogs' key form, looked up and replaced"},
    {"ZelkKit/System/ZelkKeyNotation.cpp", "\\u2325", "the catalogs' key form, looked up and replaced"},
    {"ZelkKit/System/ZelkKeyNotation.cpp", "\\u2318", "the catalogs' key form, looked up and replaced"},
    {"ZelkKit/System/ZelkKeyNotation.cpp", "\\u21E7", "the catalogs' key form, looked up and replaced"},
};

// The words and signs of the other platform, as they would stand in a literal.
const std::regex kPlatformWords(
    R"(macOS|Mac OS|\bMac\b|MacBook|\bApple\b|Apple Silicon|CoreGraphics|\bCG[A-Z]|ScreenCaptureKit|ColorSync|)"
    R"(WindowServer|Sidecar|Retina|from Applications|Applications folder|Applications klas|IOAVService|)"
    R"(DisplayServices[A-Z=]|Objective-C|System Settings|System Preferences|Sistem Ayarlar|\bFinder\b|\bDock\b|)"
    R"(Bundle ID|Bundle Identifier|Paket Kimli|)"
    R"(⌘|⌥|⌃|⇧|\\u2318|\\u2325|\\u2303|\\u21E7)");

// The string literals of one line of C++ (comments dropped).
std::vector<std::string> literals(const std::string& line) {
    std::vector<std::string> out;
    static const std::regex literal(R"re("((?:[^"\\]|\\.)*)")re");
    std::string code = line;
    // A line comment outside a literal ends the code (good enough: no literal here holds "//"
    // before a quote on the same line).
    if (auto comment = code.find("//");
        comment != std::string::npos && code.rfind('"', comment) == std::string::npos)
        code.erase(comment);
    for (std::sregex_iterator it(code.begin(), code.end(), literal), end; it != end; ++it)
        out.push_back((*it)[1]);
    return out;
}

TEST(PlatformWords, NoTextNamesTheOtherPlatformOutsideTheAllowedCases) {
    const fs::path root = ZELK_SOURCE_DIR;
    std::vector<std::string> found;
    std::vector<bool> used(std::size(kAllowed), false);
    for (const char* folder : {"ZelkKit", "ZelkDisplayCore", "ZelkDisplayApp", "Platform", "resources"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const auto extension = entry.path().extension();
            if (!entry.is_regular_file() ||
                (extension != ".cpp" && extension != ".hpp" && extension != ".desktop" && extension != ".in"))
                continue;
            const auto relative = fs::relative(entry.path(), root).generic_string();
            std::ifstream file(entry.path());
            std::string line;
            for (int number = 1; std::getline(file, line); ++number) {
                for (const auto& text : literals(line)) {
                    if (!std::regex_search(text, kPlatformWords))
                        continue;
                    bool allowed = false;
                    for (std::size_t i = 0; i < std::size(kAllowed); ++i)
                        if (relative == kAllowed[i].file &&
                            text.find(kAllowed[i].fragment) != std::string::npos)
                            allowed = used[i] = true;
                    if (!allowed)
                        found.push_back(relative + ":" + std::to_string(number) + ": \"" + text + "\"");
                }
            }
        }
    }
    std::ostringstream list;
    for (const auto& place : found)
        list << place << "\n";
    EXPECT_TRUE(found.empty()) << list.str();
    for (std::size_t i = 0; i < std::size(kAllowed); ++i)
        EXPECT_TRUE(used[i]) << "allowed but no longer present: " << kAllowed[i].file << " "
                             << kAllowed[i].fragment;
}

TEST(PlatformWords, TheScanFindsWhatItLooksFor) {
    EXPECT_EQ(literals(R"(label("Launch at Login", "macOS Açılışında Başlat"); // Retina)"),
              (std::vector<std::string>{"Launch at Login", "macOS Açılışında Başlat"}));
    for (const char* text : {"Apple Native", "CoreGraphics Hazır", "Click or Press ⌥⌘B to Wake", "⌃⌥↑",
                             "Built-in Retina Display", "macOS Swap", "Finder", "Bundle ID"})
        EXPECT_TRUE(std::regex_search(std::string(text), kPlatformWords)) << text;
    for (const char* text :
         {"ZelkFinder", "appleInternal", "com.apple.FinalCut", "Ctrl+Alt+I", "Native Backlight", "bundleID",
          "bundleIdentifier", "CFBundleIdentifier", "App ID"})
        EXPECT_FALSE(std::regex_search(std::string(text), kPlatformWords)) << text;
}

} // namespace
