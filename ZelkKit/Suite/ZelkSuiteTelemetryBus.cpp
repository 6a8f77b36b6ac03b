/*
 * Shares the latest state of the suite's apps through small JSON files, one status file per
 * supported app and one tile file per app in a subfolder. Publishing encodes a record, replaces
 * its file and may ring a notification without content; observers then read the files again.
 * Reading decodes a file and drops a record that is too old, so a program that stopped publishing
 * fades out without any clean-up. Separate from the files, dock hover targets travel inside a
 * notification, and a geometric test decides which dock target a dragged window has reached.
 */
#include "ZelkKit/Suite/ZelkSuiteTelemetryBus.hpp"

#include <algorithm>
#include <cmath>

#include "ZelkKit/Suite/ZelkSuiteCoding.hpp"
#include "ZelkKit/Suite/ZelkSuiteFiles.hpp"
#include "platform/Services.hpp"

namespace {

constexpr std::string_view tilesFolderName = "LiveTiles";

// Decides which apps statusPath and clearStatus act on. The publish and read methods do not ask
// it, so a new status record needs its app added here as well, or its path stays nullopt and
// clearing it does nothing.
bool hasStatusFile(ZelkSuiteApp app) {
    switch (app) {
    case ZelkSuiteApp::zelkRAM:
    case ZelkSuiteApp::zelkPulse:
    case ZelkSuiteApp::zelkKill:
    case ZelkSuiteApp::zelkMixer:
    case ZelkSuiteApp::zelkMusic:
    case ZelkSuiteApp::zelkFocus:
    case ZelkSuiteApp::zelkTask:
        return true;
    default:
        return false;
    }
}

std::string statusFileName(ZelkSuiteApp app) {
    return lowercaseName(app) + "-live.json";
}
// Shorter than the status name because tiles lie in their own subfolder, where the two kinds of
// file cannot collide.
std::string tileFileName(ZelkSuiteApp app) {
    return lowercaseName(app) + ".json";
}

// Works for any record type with a static fromJSON and an isFresh method. A missing file, a
// decoding fault and an outdated record all end as nullopt; the file itself is left alone, unlike
// a consumed command.
template <class Record>
std::optional<Record> freshRecord(const std::optional<std::string>& bytes, zelk::SystemTime now,
                                  double maxAgeSeconds) {
    if (!bytes)
        return std::nullopt;
    auto record = Record::fromJSON(*bytes);
    if (!record || !record->isFresh(now, maxAgeSeconds))
        return std::nullopt;
    return record;
}

// Accepts ".json" in any mix of cases, such as ".JSON" or ".Json". The length test drops other
// extensions before the copy is made.
bool endsWithJsonExtension(const std::filesystem::path& path) {
    const auto extension = path.extension().string();
    if (extension.size() != 5)
        return false;
    std::string lower = extension;
    // Folds ASCII letters by hand, so the result does not depend on the process locale.
    for (auto& c : lower)
        c = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    return lower == ".json";
}

// The platform's rectangle rules: width and height of the standardised rectangle, containment
// counting the minimum edges in and the maximum edges out.
struct Box {
    double minX, minY, maxX, maxY;
    // Sorts the edges, so a negative size works: x 100 with width -40 becomes 60 to 100, width 40.
    // The fmin and fmax functions ignore a single NaN, so x 10 with a NaN width collapses to 10 to
    // 10, width 0, which qualifies then refuses.
    explicit Box(const ZelkRect& r)
        : minX(std::fmin(r.x, r.x + r.width)), minY(std::fmin(r.y, r.y + r.height)),
          maxX(std::fmax(r.x, r.x + r.width)), maxY(std::fmax(r.y, r.y + r.height)) {}
    double width() const { return maxX - minX; }
    double height() const { return maxY - minY; }
    // Half-open, so a point on the edge between two adjoining boxes belongs to just one of them.
    bool contains(double x, double y) const { return x >= minX && x < maxX && y >= minY && y < maxY; }
};

// A drag reaches a target when its centre lies inside, or when enough of the dragged area covers
// it. Both shares are measured on the dragged frame, so the result changes if the two rectangles
// are swapped.
bool qualifies(const Box& dragged, const std::optional<ZelkRect>& target) {
    if (!target)
        return false;
    const Box box(*target);
    // Sides of exactly 1 are refused. The negated form also refuses NaN, since a comparison with
    // NaN is false, and it keeps the division below away from a zero area.
    if (!(dragged.width() > 1 && dragged.height() > 1 && box.width() > 1 && box.height() > 1))
        return false;
    // Needed for a target much smaller than the dragged frame: a 40 by 40 target inside a 400 by
    // 100 frame covers only 1600 / 40000 = 0.04 of it and can be hit only by the centre.
    if (box.contains((dragged.minX + dragged.maxX) / 2, (dragged.minY + dragged.maxY) / 2))
        return true;
    // The overlap runs from the larger minimum to the smaller maximum, and comes out negative when
    // the boxes lie apart. Both signs must be tested before multiplying, because two negative
    // lengths would give a positive area.
    const double overlapWidth = std::fmin(dragged.maxX, box.maxX) - std::fmax(dragged.minX, box.minX);
    const double overlapHeight = std::fmin(dragged.maxY, box.maxY) - std::fmax(dragged.minY, box.minY);
    if (!(overlapWidth > 0 && overlapHeight > 0))
        return false; // null or empty intersection
    // For a 100 by 50 frame, a corner overlap of 40 by 30 gives 1200 / 5000 = 0.24 and qualifies,
    // while 40 by 25 gives 0.20 and does not.
    return overlapWidth * overlapHeight / (dragged.width() * dragged.height()) >= 0.22;
}

} // namespace

ZelkSuiteTelemetryBus& ZelkSuiteTelemetryBus::shared() {
    static ZelkSuiteTelemetryBus bus;
    return bus;
}

// The platform services are asked for a folder only when no base is given, so a bus with its own
// base can be built without them.
ZelkSuiteTelemetryBus::ZelkSuiteTelemetryBus(std::optional<std::filesystem::path> baseDirectory)
    : baseDirectory_(baseDirectory ? *baseDirectory
                                   : platform::services().folders->applicationSupport() / "Vantelo" /
                                         "SuiteTelemetry") {}

// Gives nullopt for an app without a status record, so a caller never gets a path that no publish
// method writes.
std::optional<std::filesystem::path> ZelkSuiteTelemetryBus::statusPath(ZelkSuiteApp app) const {
    if (!hasStatusFile(app))
        return std::nullopt;
    return baseDirectory_ / statusFileName(app);
}

std::filesystem::path ZelkSuiteTelemetryBus::liveTilePath(ZelkSuiteApp app) const {
    return baseDirectory_ / tilesFolderName / tileFileName(app);
}

// Reports nothing back: neither an encoding fault nor a failed write reaches the publish methods.
void ZelkSuiteTelemetryBus::writeRecord(ZelkSuiteApp app, const std::optional<std::string>& bytes) const {
    // A record that cannot be encoded leaves the old file in place.
    if (bytes)
        zelk::suite::writeSharedFile(baseDirectory_, statusFileName(app), *bytes);
}

std::optional<std::string> ZelkSuiteTelemetryBus::readRecord(ZelkSuiteApp app) const {
    return zelk::suite::readSharedFile(baseDirectory_ / statusFileName(app));
}

// Carries no object, so an observer learns that something changed but not which record; it has to
// read what it needs.
void ZelkSuiteTelemetryBus::ringUpdate() {
    platform::services().distributedNotifications->post(telemetryUpdatedNotification, std::nullopt);
}

// The ring follows whether or not a new file was written, so an observer must not take it as proof
// of a new record.
void ZelkSuiteTelemetryBus::publishRAMStatus(const ZelkRAMLiveStatus& status, bool notifyPeers) {
    writeRecord(ZelkSuiteApp::zelkRAM, status.toJSON());
    if (notifyPeers)
        ringUpdate();
}

// Does not ring, and neither does publishKillStatus; readers see the new record the next time they
// read.
void ZelkSuiteTelemetryBus::publishPulseStatus(const ZelkPulseLiveStatus& status) {
    writeRecord(ZelkSuiteApp::zelkPulse, status.toJSON());
}

void ZelkSuiteTelemetryBus::publishKillStatus(const ZelkKillLiveStatus& status) {
    writeRecord(ZelkSuiteApp::zelkKill, status.toJSON());
}

void ZelkSuiteTelemetryBus::publishMixerStatus(const ZelkMixerLiveStatus& status, bool notifyPeers) {
    writeRecord(ZelkSuiteApp::zelkMixer, status.toJSON());
    if (notifyPeers)
        ringUpdate();
}

void ZelkSuiteTelemetryBus::publishMusicStatus(const ZelkMusicLiveStatus& status, bool notifyPeers) {
    writeRecord(ZelkSuiteApp::zelkMusic, status.toJSON());
    if (notifyPeers)
        ringUpdate();
}

void ZelkSuiteTelemetryBus::publishFocusStatus(const ZelkFocusLiveStatus& status, bool notifyPeers) {
    writeRecord(ZelkSuiteApp::zelkFocus, status.toJSON());
    if (notifyPeers)
        ringUpdate();
}

void ZelkSuiteTelemetryBus::publishTaskStatus(const ZelkTaskLiveStatus& status, bool notifyPeers) {
    writeRecord(ZelkSuiteApp::zelkTask, status.toJSON());
    if (notifyPeers)
        ringUpdate();
}

void ZelkSuiteTelemetryBus::publishLiveTile(const ZelkLiveActivityTile& tile, bool notifyPeers) {
    // A tile that cannot be encoded ends the call before the ring, unlike the status methods,
    // which ring even then.
    const auto bytes = tile.toJSON();
    if (!bytes)
        return;
    zelk::suite::writeSharedFile(baseDirectory_ / tilesFolderName, tileFileName(tile.app), *bytes);
    if (notifyPeers)
        ringUpdate();
}

// The caller supplies both the time and the age limit, so the same file can be fresh for one
// reader and outdated for another. The other status readers work the same way.
std::optional<ZelkRAMLiveStatus> ZelkSuiteTelemetryBus::readRAMStatus(zelk::SystemTime now,
                                                                      double maxAge) const {
    return freshRecord<ZelkRAMLiveStatus>(readRecord(ZelkSuiteApp::zelkRAM), now, maxAge);
}

std::optional<ZelkPulseLiveStatus> ZelkSuiteTelemetryBus::readPulseStatus(zelk::SystemTime now,
                                                                          double maxAge) const {
    return freshRecord<ZelkPulseLiveStatus>(readRecord(ZelkSuiteApp::zelkPulse), now, maxAge);
}

std::optional<ZelkKillLiveStatus> ZelkSuiteTelemetryBus::readKillStatus(zelk::SystemTime now,
                                                                        double maxAge) const {
    return freshRecord<ZelkKillLiveStatus>(readRecord(ZelkSuiteApp::zelkKill), now, maxAge);
}

std::optional<ZelkMixerLiveStatus> ZelkSuiteTelemetryBus::readMixerStatus(zelk::SystemTime now,
                                                                          double maxAge) const {
    return freshRecord<ZelkMixerLiveStatus>(readRecord(ZelkSuiteApp::zelkMixer), now, maxAge);
}

std::optional<ZelkMusicLiveStatus> ZelkSuiteTelemetryBus::readMusicStatus(zelk::SystemTime now,
                                                                          double maxAge) const {
    return freshRecord<ZelkMusicLiveStatus>(readRecord(ZelkSuiteApp::zelkMusic), now, maxAge);
}

std::optional<ZelkFocusLiveStatus> ZelkSuiteTelemetryBus::readFocusStatus(zelk::SystemTime now,
                                                                          double maxAge) const {
    return freshRecord<ZelkFocusLiveStatus>(readRecord(ZelkSuiteApp::zelkFocus), now, maxAge);
}

std::optional<ZelkTaskLiveStatus> ZelkSuiteTelemetryBus::readTaskStatus(zelk::SystemTime now,
                                                                        double maxAge) const {
    return freshRecord<ZelkTaskLiveStatus>(readRecord(ZelkSuiteApp::zelkTask), now, maxAge);
}

// A missing folder sets the error at once and gives an empty list. The error-code forms are used
// throughout the loop because the plain constructor and increment would throw.
std::vector<ZelkLiveActivityTile> ZelkSuiteTelemetryBus::readLiveTiles(zelk::SystemTime now,
                                                                       double maxAge) const {
    std::vector<ZelkLiveActivityTile> tiles;
    std::error_code error;
    // A listing that fails part-way keeps the tiles read so far.
    for (std::filesystem::directory_iterator it(baseDirectory_ / tilesFolderName, error), end;
         !error && it != end; it.increment(error)) {
        const auto& path = it->path();
        const auto name = path.filename().string();
        // Hidden files and other extensions are skipped before anything is opened.
        if (name.empty() || name.front() == '.' || !endsWithJsonExtension(path))
            continue;
        // One unreadable, faulty or outdated tile is left out without ending the listing.
        if (auto tile = freshRecord<ZelkLiveActivityTile>(zelk::suite::readSharedFile(path), now, maxAge))
            tiles.push_back(std::move(*tile));
    }
    // Higher priority comes first, and the newer tile wins a tie: priority 5 from 10:00 precedes
    // priority 3 from 10:05. Tiles equal in both keep the order of the directory listing, which is
    // unspecified.
    std::stable_sort(tiles.begin(), tiles.end(),
                     [](const ZelkLiveActivityTile& a, const ZelkLiveActivityTile& b) {
                         if (a.priority != b.priority)
                             return a.priority > b.priority;
                         return a.timestamp > b.timestamp;
                     });
    return tiles;
}

// Does nothing for an app without a status record. No ring follows, so observers notice the
// removal only when they read again.
void ZelkSuiteTelemetryBus::clearStatus(ZelkSuiteApp app) const {
    if (hasStatusFile(app))
        zelk::suite::removeSharedFile(baseDirectory_ / statusFileName(app));
}

void ZelkSuiteTelemetryBus::clearLiveTile(ZelkSuiteApp app) const {
    zelk::suite::removeSharedFile(liveTilePath(app));
}

// The handler runs on the main executor, not where the notification arrives. It sits behind a
// shared pointer that a posted task also holds, so a task already queued can still call it after
// the observer is removed.
std::uint64_t ZelkSuiteTelemetryBus::observeTelemetryUpdates(std::function<void()> handler) {
    const auto& services = platform::services();
    auto executor = services.mainExecutor;
    auto shared = std::make_shared<std::function<void()>>(std::move(handler));
    return services.distributedNotifications->addObserver(
        std::string(telemetryUpdatedNotification),
        [executor, shared](const std::optional<std::string>&) { executor->post([shared] { (*shared)(); }); });
}

// Translates the object of the notification into an optional target: "mini" and "studio" pass,
// while anything else, including the "none" that postFocusDockHoverTarget sends, becomes nullopt.
std::uint64_t
ZelkSuiteTelemetryBus::observeFocusDockHover(std::function<void(const std::optional<std::string>&)> handler) {
    const auto& services = platform::services();
    auto executor = services.mainExecutor;
    auto shared =
        std::make_shared<std::function<void(const std::optional<std::string>&)>>(std::move(handler));
    return services.distributedNotifications->addObserver(
        std::string(focusDockHoverNotification),
        [executor, shared](const std::optional<std::string>& object) {
            std::optional<std::string> target;
            if (object && (*object == "mini" || *object == "studio"))
                target = *object;
            // Captures the target by value, because the task may run after the callback has
            // returned and its argument is gone.
            executor->post([shared, target] { (*shared)(target); });
        });
}

// An absent target is sent as a word of its own, so that leaving a dock target is announced too
// and the observer can end its highlight or similar state.
void ZelkSuiteTelemetryBus::postFocusDockHoverTarget(const std::optional<std::string>& target) {
    platform::services().distributedNotifications->post(focusDockHoverNotification,
                                                        target ? *target : std::string("none"));
}

// Tests the mini target first, so it wins when both qualify, even if the studio target is covered
// more. The returned words are the ones observeFocusDockHover accepts, so a result can be passed
// straight to postFocusDockHoverTarget.
std::optional<std::string>
ZelkSuiteTelemetryBus::detectDockDropTarget(const ZelkRect& draggedFrame,
                                            const std::optional<ZelkRect>& miniTarget,
                                            const std::optional<ZelkRect>& studioTarget) {
    const Box dragged(draggedFrame);
    if (qualifies(dragged, miniTarget))
        return std::string("mini");
    if (qualifies(dragged, studioTarget))
        return std::string("studio");
    return std::nullopt;
}

bool ZelkSuiteTelemetryBus::isPIDAlive(std::int32_t pid) {
    // The namespace must be spelled out: the bare name would find this member itself and recurse
    // without end.
    return zelk::suite::isPIDAlive(pid);
}
