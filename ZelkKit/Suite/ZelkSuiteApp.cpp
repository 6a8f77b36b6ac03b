/*
 * Describes each suite member from one constant table and asks the platform services what is
 * installed and running. Names build on each other: the raw name gives the lower-case name, that
 * gives the bundle identifier, and that gives the file name of the desktop entry, so changing a
 * raw name changes them all. isRunning and launch share one matching rule and therefore agree on
 * what counts as running. Installed and running states are asked for anew on each call and not
 * kept here.
 */
#include "ZelkKit/Suite/ZelkSuiteApp.hpp"

#include "platform/Services.hpp"

namespace {

// Both views point at string literals, so the views that toRaw and symbolName hand out stay valid
// for the whole run of the program.
struct AppRow {
    ZelkSuiteApp app;
    std::string_view raw;
    std::string_view symbol;
};

// Rows must stand in the order of the enumeration, because row() uses the enumerator's value as
// the index: zelkRAM is 1 and must be the second row. Two swapped rows would compile and give both
// members the wrong name and symbol. A row too many does not compile, but one too few leaves a
// blank row at the end, so `count`, the enumeration and this table must grow together.
constexpr std::array<AppRow, ZelkSuiteApps::count> appTable{{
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
}};

// There is no range check, so `app` must be one of the named enumerators; a number of 49 or more
// cast to the type would read past the table.
const AppRow& row(ZelkSuiteApp app) {
    return appTable[static_cast<std::size_t>(app)];
}

// Plain arithmetic keeps the result free of the process locale: 'R' is 17 after 'A' and becomes
// the letter 17 after 'a', 'r'. Bytes of multi-byte UTF-8 characters lie outside A to Z and pass
// through unchanged.
char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        c = asciiLower(c);
    return out;
}

// Suite names are ASCII; a name with other letters never equals one, whatever its case.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    // Lengths are in bytes. Without this test a longer `a` would be indexed past the end of `b`,
    // and a shorter one would match as a mere prefix.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

} // namespace

namespace ZelkSuiteApps {
const std::array<ZelkSuiteApp, count>& allCases() {
    // Filled on the first call and kept for good, so the returned reference stays valid; the
    // language makes this first initialisation happen once even when threads race for it.
    static const auto all = [] {
        std::array<ZelkSuiteApp, count> apps{};
        for (std::size_t i = 0; i < count; ++i)
            apps[i] = appTable[i].app;
        return apps;
    }();
    return all;
}
} // namespace ZelkSuiteApps

std::string_view toRaw(ZelkSuiteApp app) {
    return row(app).raw;
}

template <> std::optional<ZelkSuiteApp> fromRaw<ZelkSuiteApp>(std::string_view raw) {
    // Compares the entry's own `app` field and text, so unlike row() this lookup does not depend
    // on the row order.
    for (const auto& entry : appTable)
        if (entry.raw == raw)
            return entry.app;
    return std::nullopt;
}

std::string lowercaseName(ZelkSuiteApp app) {
    return asciiLowercased(row(app).raw);
}

std::string bundleIdentifier(ZelkSuiteApp app) {
    return "com.vantelo." + lowercaseName(app);
}

std::string_view symbolName(ZelkSuiteApp app) {
    return row(app).symbol;
}

std::optional<std::filesystem::path> installedURL(ZelkSuiteApp app) {
    return platform::services().desktopApplications->installedEntry(bundleIdentifier(app) + ".desktop");
}

bool isInstalled(ZelkSuiteApp app) {
    return installedURL(app).has_value();
}

bool matches(const platform::RunningApplication& running, ZelkSuiteApp app) {
    // A missing identifier or name is simply passed over. An identifier that differs does not rule
    // the application out: one with a foreign identifier but the name "zelkram" still matches
    // zelkRAM through the second test.
    if (running.bundleIdentifier && equalIgnoringCase(*running.bundleIdentifier, bundleIdentifier(app)))
        return true;
    return running.localizedName && equalIgnoringCase(*running.localizedName, toRaw(app));
}

bool isRunning(ZelkSuiteApp app) {
    for (const auto& running : platform::services().workspace->runningApplications())
        if (matches(running, app))
            return true;
    return false;
}

bool launch(ZelkSuiteApp app) {
    const auto& services = platform::services();
    // Running applications are tried before the desktop entry, so a member already open is not
    // started a second time, and one that runs without an installed entry can still be brought
    // forward.
    for (const auto& running : services.workspace->runningApplications()) {
        if (matches(running, app)) {
            // Whether the window manager honours the request is not ours to know.
            services.workspace->activate(running);
            return true;
        }
    }
    const auto entry = installedURL(app);
    if (!entry)
        return false;
    return services.desktopApplications->launch(*entry, true);
}
