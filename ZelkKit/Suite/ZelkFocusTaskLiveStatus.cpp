/*
 * Builds, compares and converts to and from JSON two status snapshots, one of a focus session and
 * one of a task list, together with the screen rectangles the latter may carry. Values enter
 * either through a make function or through fromJSON, and both apply the same lower bounds to
 * counts and durations; toJSON then writes the fields as they stand. The bounds are written out
 * separately in the two places, so a changed limit has to be changed in both. A new field likewise
 * needs its line in make, operator==, toJSON and fromJSON. Both statuses leave the freshness
 * decision to one shared function, given the timestamp and the sender's process ID.
 */
#include "ZelkKit/Suite/ZelkFocusTaskLiveStatus.hpp"

#include <algorithm>
#include <cmath>

#include "ZelkKit/Suite/ZelkSuiteCoding.hpp"

namespace json = zelk::json;
using namespace zelk::suite;

namespace {

std::int64_t atLeast(std::int64_t value, std::int64_t floor) {
    return value < floor ? floor : value;
}
// Has the signature intOr expects, so the same function corrects the score in make and in
// fromJSON.
std::int64_t percent(std::int64_t value) {
    return std::clamp<std::int64_t>(value, 0, 100);
}

// Tolerant field readers: missing or null gives the default as it stands; a present value of
// the right type is corrected; a wrong type throws.
std::int64_t intOr(const json::Json& o, std::string_view key, std::int64_t fallback,
                   std::int64_t (*correct)(std::int64_t)) {
    // The fallback bypasses `correct`, so a caller must pass one that already lies within the
    // field's range, as 1500, 360 and 25 do below.
    const auto* found = json::member(o, key);
    return found ? correct(json::toInt64(*found)) : fallback;
}
bool boolOr(const json::Json& o, std::string_view key) {
    return json::optional<bool>(o, key, false, json::toBool);
}
std::optional<std::string> optionalText(const json::Json& o, std::string_view key) {
    return json::optional<std::optional<std::string>>(o, key, std::nullopt, json::toString);
}

// Gives the result of finish() on unchanged, still optional, for addEncoded to nest under the
// frame's key. The four keys must match those decodeRect requires.
std::optional<std::string> encodeRect(const ZelkScreenRect& r) {
    JsonObjectWriter w;
    w.add("x", r.x);
    w.add("y", r.y);
    w.add("width", r.width);
    w.add("height", r.height);
    return w.finish();
}

ZelkScreenRect decodeRect(const json::Json& o) {
    // Called for its type check alone; the result is not used.
    json::toObject(o);
    // All four numbers must be present. They are taken as they stand: the lower bound that
    // ZelkScreenRect::make puts on width and height is not applied here.
    return {json::required(o, "x", json::toDouble), json::required(o, "y", json::toDouble),
            json::required(o, "width", json::toDouble), json::required(o, "height", json::toDouble)};
}

std::optional<ZelkScreenRect> frame(const json::Json& o, std::string_view key) {
    // Only an absent rectangle gives nullopt. One that is present but incomplete goes to
    // decodeRect and is not treated as absent.
    const auto* found = json::member(o, key);
    if (!found)
        return std::nullopt;
    return decodeRect(*found);
}

} // namespace

ZelkScreenRect ZelkScreenRect::make(double x, double y, double width, double height) {
    // Only the size is corrected. The origin may be negative, as it is for a window on a screen to
    // the left of or above the main one.
    return {x, y, atLeastZero(width), atLeastZero(height)};
}

ZelkScreenRect ZelkScreenRect::fromRect(const ZelkRect& rect) {
    return make(rect.x, rect.y, rect.width, rect.height);
}

ZelkFocusLiveStatus ZelkFocusLiveStatus::make(
    zelk::SystemTime timestamp, std::int32_t senderPID, bool isRunning, bool isBreak,
    std::string sessionModeRaw, std::int64_t remainingSeconds, std::int64_t totalSeconds,
    std::string currentIntention, std::optional<std::string> activeTaskID,
    std::optional<std::string> activeTaskTitle, std::optional<std::string> activeProjectName,
    bool isShieldActive, std::int64_t lockedAppsCount, std::int64_t blockedDomainsCount, bool isStrictMode,
    bool isAmbientPlaying, std::int64_t focusScorePercent, std::int64_t completedSessionsToday,
    std::int64_t currentStreakDays, double todayProductiveSeconds, bool isDockedInsideZelkTask) {
    // Numbers out of range are corrected silently rather than refused, so the caller gets a status
    // whatever it passes. Remaining seconds are not capped at the total; progress() copes with a
    // remainder that exceeds it.
    ZelkFocusLiveStatus s;
    s.timestamp = timestamp;
    s.senderPID = senderPID;
    s.isRunning = isRunning;
    s.isBreak = isBreak;
    s.sessionModeRaw = std::move(sessionModeRaw);
    s.remainingSeconds = atLeast(remainingSeconds, 0);
    // The floor is 1 and not 0 because progress() divides by the total.
    s.totalSeconds = atLeast(totalSeconds, 1);
    s.currentIntention = std::move(currentIntention);
    s.activeTaskID = std::move(activeTaskID);
    s.activeTaskTitle = std::move(activeTaskTitle);
    s.activeProjectName = std::move(activeProjectName);
    s.isShieldActive = isShieldActive;
    s.lockedAppsCount = atLeast(lockedAppsCount, 0);
    s.blockedDomainsCount = atLeast(blockedDomainsCount, 0);
    s.isStrictMode = isStrictMode;
    s.isAmbientPlaying = isAmbientPlaying;
    // Bounded on both sides, unlike the counts: 130 becomes 100 and -5 becomes 0.
    s.focusScorePercent = percent(focusScorePercent);
    s.completedSessionsToday = atLeast(completedSessionsToday, 0);
    s.currentStreakDays = atLeast(currentStreakDays, 0);
    s.todayProductiveSeconds = atLeastZero(todayProductiveSeconds);
    s.isDockedInsideZelkTask = isDockedInsideZelkTask;
    return s;
}

double ZelkFocusLiveStatus::progress() const {
    // Guards the division again, whatever the field holds: a total of 1 or less divides by 1. With
    // 375 of 1500 seconds left the result is 1 - 0.25 = 0.75.
    const double total = totalSeconds > 1 ? static_cast<double>(totalSeconds) : 1.0;
    // A remainder above the total makes this negative: 2000 left of 1500 gives about -0.33, which
    // is raised to 0. A negative remainder would give more than 1, which the final fmin cuts to 1.
    double p = 1.0 - static_cast<double>(remainingSeconds) / total;
    if (p < 0)
        p = 0;
    return std::fmin(p, 1.0);
}

bool ZelkFocusLiveStatus::isFresh(zelk::SystemTime now, double maxAgeSeconds) const {
    // The qualification is needed: inside this member function a plain isFresh would name the
    // member itself, which hides the function of the namespace.
    return zelk::suite::isFresh(timestamp, senderPID, now, maxAgeSeconds);
}

bool operator==(const ZelkFocusLiveStatus& a, const ZelkFocusLiveStatus& b) {
    // The timestamp and sender take part, so two snapshots of an unchanged session taken at
    // different moments are not equal. Code that wants to know whether the session itself changed
    // cannot use this operator for it. Texts go through sameText and sameOptionalText instead of
    // the string's own ==, and a new text field should do the same.
    return a.timestamp == b.timestamp && a.senderPID == b.senderPID && a.isRunning == b.isRunning &&
           a.isBreak == b.isBreak && sameText(a.sessionModeRaw, b.sessionModeRaw) &&
           a.remainingSeconds == b.remainingSeconds && a.totalSeconds == b.totalSeconds &&
           sameText(a.currentIntention, b.currentIntention) &&
           sameOptionalText(a.activeTaskID, b.activeTaskID) &&
           sameOptionalText(a.activeTaskTitle, b.activeTaskTitle) &&
           sameOptionalText(a.activeProjectName, b.activeProjectName) &&
           a.isShieldActive == b.isShieldActive && a.lockedAppsCount == b.lockedAppsCount &&
           a.blockedDomainsCount == b.blockedDomainsCount && a.isStrictMode == b.isStrictMode &&
           a.isAmbientPlaying == b.isAmbientPlaying && a.focusScorePercent == b.focusScorePercent &&
           a.completedSessionsToday == b.completedSessionsToday &&
           a.currentStreakDays == b.currentStreakDays &&
           a.todayProductiveSeconds == b.todayProductiveSeconds &&
           a.isDockedInsideZelkTask == b.isDockedInsideZelkTask;
}

std::optional<std::string> ZelkFocusLiveStatus::toJSON() const {
    // The key names are the contract with fromJSON, which falls back to a default for most keys it
    // does not find; a key renamed on one side only would therefore go unnoticed for those fields.
    // No bounds are applied here.
    JsonObjectWriter w;
    w.addDate("timestamp", timestamp);
    w.add("senderPID", senderPID);
    w.add("isRunning", isRunning);
    w.add("isBreak", isBreak);
    w.add("sessionModeRaw", sessionModeRaw);
    w.add("remainingSeconds", remainingSeconds);
    w.add("totalSeconds", totalSeconds);
    w.add("currentIntention", currentIntention);
    // The three task and project texts may be absent, and fromJSON reads a missing one back as
    // nullopt, not as an empty string.
    w.addOptional("activeTaskID", activeTaskID);
    w.addOptional("activeTaskTitle", activeTaskTitle);
    w.addOptional("activeProjectName", activeProjectName);
    w.add("isShieldActive", isShieldActive);
    w.add("lockedAppsCount", lockedAppsCount);
    w.add("blockedDomainsCount", blockedDomainsCount);
    w.add("isStrictMode", isStrictMode);
    w.add("isAmbientPlaying", isAmbientPlaying);
    w.add("focusScorePercent", focusScorePercent);
    w.add("completedSessionsToday", completedSessionsToday);
    w.add("currentStreakDays", currentStreakDays);
    w.add("todayProductiveSeconds", todayProductiveSeconds);
    w.add("isDockedInsideZelkTask", isDockedInsideZelkTask);
    return w.finish();
}

std::optional<ZelkFocusLiveStatus> ZelkFocusLiveStatus::fromJSON(std::string_view text) {
    // The lambda catches nothing itself: a field of the wrong type leaves it by exception, so no
    // half-filled status is ever returned from it.
    return decodeDocument<ZelkFocusLiveStatus>(text, [](const json::Json& o) {
        // Must stay free of captures, since intOr takes a plain function pointer and only a
        // captureless lambda converts to one.
        const auto zeroFloor = [](std::int64_t v) { return atLeast(v, 0); };
        ZelkFocusLiveStatus s;
        // The timestamp and the sender are the only fields without a default; isFresh needs both.
        s.timestamp = requiredDate(o, "timestamp");
        s.senderPID = json::required(o, "senderPID", toInt32);
        s.isRunning = boolOr(o, "isRunning");
        s.isBreak = boolOr(o, "isBreak");
        s.sessionModeRaw = json::optional<std::string>(o, "sessionModeRaw", "pomodoro25", json::toString);
        // With both durations missing, 1500 of 1500 seconds remain and progress() is 0. A present
        // -20 becomes 0 here, whereas a missing value becomes 1500. If only the total is missing,
        // a remainder of 300 is measured against 1500 and gives 0.8.
        s.remainingSeconds = intOr(o, "remainingSeconds", 1500, zeroFloor);
        s.totalSeconds = intOr(o, "totalSeconds", 1500, [](std::int64_t v) { return atLeast(v, 1); });
        s.currentIntention = json::optional<std::string>(o, "currentIntention", "", json::toString);
        s.activeTaskID = optionalText(o, "activeTaskID");
        s.activeTaskTitle = optionalText(o, "activeTaskTitle");
        s.activeProjectName = optionalText(o, "activeProjectName");
        s.isShieldActive = boolOr(o, "isShieldActive");
        s.lockedAppsCount = intOr(o, "lockedAppsCount", 0, zeroFloor);
        s.blockedDomainsCount = intOr(o, "blockedDomainsCount", 0, zeroFloor);
        s.isStrictMode = boolOr(o, "isStrictMode");
        s.isAmbientPlaying = boolOr(o, "isAmbientPlaying");
        s.focusScorePercent = intOr(o, "focusScorePercent", 0, percent);
        s.completedSessionsToday = intOr(o, "completedSessionsToday", 0, zeroFloor);
        s.currentStreakDays = intOr(o, "currentStreakDays", 0, zeroFloor);
        // The bound is applied outside the reader, so it covers the default as well as a present
        // value; intOr handles only integers.
        s.todayProductiveSeconds =
            atLeastZero(json::optional<double>(o, "todayProductiveSeconds", 0.0, json::toDouble));
        s.isDockedInsideZelkTask = boolOr(o, "isDockedInsideZelkTask");
        return s;
    });
}

ZelkTaskLiveStatus
ZelkTaskLiveStatus::make(zelk::SystemTime timestamp, std::int32_t senderPID, std::int64_t openTodayCount,
                         std::int64_t completedTodayCount, std::int64_t overdueCount,
                         std::int64_t inProgressCount, std::int64_t plannedMinutesToday,
                         std::int64_t dailyCapacityMinutes, std::optional<std::string> nextBestTaskID,
                         std::optional<std::string> nextBestTaskTitle, std::int64_t nextBestTaskMinutes,
                         std::optional<ZelkScreenRect> miniPanelFrame,
                         std::optional<ZelkScreenRect> studioWindowFrame, bool isFocusDockedInside) {
    // Works like the focus status: numbers below their floor are raised, never refused. The two
    // frames are copied as given, so a caller that wants their sizes corrected builds them with
    // ZelkScreenRect::make.
    ZelkTaskLiveStatus s;
    s.timestamp = timestamp;
    s.senderPID = senderPID;
    s.openTodayCount = atLeast(openTodayCount, 0);
    s.completedTodayCount = atLeast(completedTodayCount, 0);
    s.overdueCount = atLeast(overdueCount, 0);
    s.inProgressCount = atLeast(inProgressCount, 0);
    s.plannedMinutesToday = atLeast(plannedMinutesToday, 0);
    // A daily capacity under 30 minutes is raised to 30, so 0 cannot be used to say that there is
    // no capacity.
    s.dailyCapacityMinutes = atLeast(dailyCapacityMinutes, 30);
    s.nextBestTaskID = std::move(nextBestTaskID);
    s.nextBestTaskTitle = std::move(nextBestTaskTitle);
    // At least 5 even when there is no next task; whether one exists has to be read from the
    // optional ID and title.
    s.nextBestTaskMinutes = atLeast(nextBestTaskMinutes, 5);
    s.miniPanelFrame = miniPanelFrame;
    s.studioWindowFrame = studioWindowFrame;
    s.isFocusDockedInside = isFocusDockedInside;
    return s;
}

bool ZelkTaskLiveStatus::isFresh(zelk::SystemTime now, double maxAgeSeconds) const {
    // Qualified for the same reason as in the focus status, because the member hides the
    // namespace's function of that name.
    return zelk::suite::isFresh(timestamp, senderPID, now, maxAgeSeconds);
}

bool operator==(const ZelkTaskLiveStatus& a, const ZelkTaskLiveStatus& b) {
    // Here too the timestamp and sender count. Two absent frames are equal, and an absent one
    // differs from any present one.
    return a.timestamp == b.timestamp && a.senderPID == b.senderPID && a.openTodayCount == b.openTodayCount &&
           a.completedTodayCount == b.completedTodayCount && a.overdueCount == b.overdueCount &&
           a.inProgressCount == b.inProgressCount && a.plannedMinutesToday == b.plannedMinutesToday &&
           a.dailyCapacityMinutes == b.dailyCapacityMinutes &&
           sameOptionalText(a.nextBestTaskID, b.nextBestTaskID) &&
           sameOptionalText(a.nextBestTaskTitle, b.nextBestTaskTitle) &&
           a.nextBestTaskMinutes == b.nextBestTaskMinutes && a.miniPanelFrame == b.miniPanelFrame &&
           a.studioWindowFrame == b.studioWindowFrame && a.isFocusDockedInside == b.isFocusDockedInside;
}

std::optional<std::string> ZelkTaskLiveStatus::toJSON() const {
    JsonObjectWriter w;
    w.addDate("timestamp", timestamp);
    w.add("senderPID", senderPID);
    w.add("openTodayCount", openTodayCount);
    w.add("completedTodayCount", completedTodayCount);
    w.add("overdueCount", overdueCount);
    w.add("inProgressCount", inProgressCount);
    w.add("plannedMinutesToday", plannedMinutesToday);
    w.add("dailyCapacityMinutes", dailyCapacityMinutes);
    w.addOptional("nextBestTaskID", nextBestTaskID);
    w.addOptional("nextBestTaskTitle", nextBestTaskTitle);
    w.add("nextBestTaskMinutes", nextBestTaskMinutes);
    // An absent frame gets no key at all, which frame() reads back as nullopt. A present one is
    // written as a nested object of its own.
    if (miniPanelFrame)
        w.addEncoded("miniPanelFrame", encodeRect(*miniPanelFrame));
    if (studioWindowFrame)
        w.addEncoded("studioWindowFrame", encodeRect(*studioWindowFrame));
    w.add("isFocusDockedInside", isFocusDockedInside);
    return w.finish();
}

std::optional<ZelkTaskLiveStatus> ZelkTaskLiveStatus::fromJSON(std::string_view text) {
    return decodeDocument<ZelkTaskLiveStatus>(text, [](const json::Json& o) {
        const auto zeroFloor = [](std::int64_t v) { return atLeast(v, 0); };
        ZelkTaskLiveStatus s;
        // As in the focus status, a document without these two fields is not given defaults for
        // them.
        s.timestamp = requiredDate(o, "timestamp");
        s.senderPID = json::required(o, "senderPID", toInt32);
        s.openTodayCount = intOr(o, "openTodayCount", 0, zeroFloor);
        s.completedTodayCount = intOr(o, "completedTodayCount", 0, zeroFloor);
        s.overdueCount = intOr(o, "overdueCount", 0, zeroFloor);
        s.inProgressCount = intOr(o, "inProgressCount", 0, zeroFloor);
        s.plannedMinutesToday = intOr(o, "plannedMinutesToday", 0, zeroFloor);
        // Missing gives 360, while a present 10 is raised to 30. The floor is the one make uses.
        s.dailyCapacityMinutes =
            intOr(o, "dailyCapacityMinutes", 360, [](std::int64_t v) { return atLeast(v, 30); });
        s.nextBestTaskID = optionalText(o, "nextBestTaskID");
        s.nextBestTaskTitle = optionalText(o, "nextBestTaskTitle");
        // Missing gives 25, a present 2 gives 5.
        s.nextBestTaskMinutes =
            intOr(o, "nextBestTaskMinutes", 25, [](std::int64_t v) { return atLeast(v, 5); });
        // A malformed frame is not skipped in favour of the other fields: the exception from
        // decodeRect ends the decoding of the whole status.
        s.miniPanelFrame = frame(o, "miniPanelFrame");
        s.studioWindowFrame = frame(o, "studioWindowFrame");
        s.isFocusDockedInside = boolOr(o, "isFocusDockedInside");
        return s;
    });
}
