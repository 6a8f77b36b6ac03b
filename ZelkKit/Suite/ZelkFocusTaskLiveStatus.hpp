#pragma once
// The live state of the focus member ("zelkfocus-live.json": the running session, the shield, the
// day's figures) and of the task member ("zelktask-live.json": the day's tasks and the frames of
// its two windows). Their decoders are tolerant: only "timestamp" and "senderPID" are required,
// any other key that is missing or null takes its default, and a present value is corrected like
// the initializer corrects it; a present value of the wrong type still fails the whole record.
#include <cstdint>
#include <optional>
#include <string>

#include "ZelkKit/Utilities/ZelkDates.hpp"

// A rectangle of window-frame geometry as given (origin and size, not standardised: the width or
// height may be negative).
struct ZelkRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const ZelkRect&, const ZelkRect&) = default;
};

// A window frame in screen points, as the task member publishes it.
struct ZelkScreenRect {
    double x = 0;
    double y = 0;
    double width = 0;  // at least 0 when built by `make`
    double height = 0; // at least 0 when built by `make`

    // Width and height raised to 0 (NaN gives 0).
    static ZelkScreenRect make(double x, double y, double width, double height);
    // The rectangle's stored origin and size, corrected as above (not standardised first).
    static ZelkScreenRect fromRect(const ZelkRect& rect);
    // The four stored values.
    ZelkRect nsRect() const { return {x, y, width, height}; }

    friend bool operator==(const ZelkScreenRect&, const ZelkScreenRect&) = default;
};

struct ZelkFocusLiveStatus {
    zelk::SystemTime timestamp;
    std::int32_t senderPID = 0;
    bool isRunning = false;
    bool isBreak = false;
    std::string sessionModeRaw = "pomodoro25";
    std::int64_t remainingSeconds = 1500; // at least 0
    std::int64_t totalSeconds = 1500;     // at least 1
    std::string currentIntention;
    std::optional<std::string> activeTaskID;
    std::optional<std::string> activeTaskTitle;
    std::optional<std::string> activeProjectName;
    bool isShieldActive = false;
    std::int64_t lockedAppsCount = 0;     // at least 0
    std::int64_t blockedDomainsCount = 0; // at least 0
    bool isStrictMode = false;
    bool isAmbientPlaying = false;
    std::int64_t focusScorePercent = 0;      // 0...100
    std::int64_t completedSessionsToday = 0; // at least 0
    std::int64_t currentStreakDays = 0;      // at least 0
    double todayProductiveSeconds = 0;       // at least 0 (NaN gives 0)
    bool isDockedInsideZelkTask = false;

    // Stores the arguments with the corrections noted at the fields.
    static ZelkFocusLiveStatus make(zelk::SystemTime timestamp, std::int32_t senderPID, bool isRunning,
                                    bool isBreak, std::string sessionModeRaw, std::int64_t remainingSeconds,
                                    std::int64_t totalSeconds, std::string currentIntention,
                                    std::optional<std::string> activeTaskID,
                                    std::optional<std::string> activeTaskTitle,
                                    std::optional<std::string> activeProjectName, bool isShieldActive,
                                    std::int64_t lockedAppsCount, std::int64_t blockedDomainsCount,
                                    bool isStrictMode, bool isAmbientPlaying, std::int64_t focusScorePercent,
                                    std::int64_t completedSessionsToday, std::int64_t currentStreakDays,
                                    double todayProductiveSeconds, bool isDockedInsideZelkTask);

    // The part of the session that has passed, 0...1.
    double progress() const;

    bool isFresh(zelk::SystemTime now, double maxAgeSeconds) const;
    friend bool operator==(const ZelkFocusLiveStatus& a, const ZelkFocusLiveStatus& b);

    // Every key in field order; absent optional texts left out.
    std::optional<std::string> toJSON() const;
    static std::optional<ZelkFocusLiveStatus> fromJSON(std::string_view text);
};

struct ZelkTaskLiveStatus {
    zelk::SystemTime timestamp;
    std::int32_t senderPID = 0;
    std::int64_t openTodayCount = 0;         // at least 0
    std::int64_t completedTodayCount = 0;    // at least 0
    std::int64_t overdueCount = 0;           // at least 0
    std::int64_t inProgressCount = 0;        // at least 0
    std::int64_t plannedMinutesToday = 0;    // at least 0
    std::int64_t dailyCapacityMinutes = 360; // at least 30
    std::optional<std::string> nextBestTaskID;
    std::optional<std::string> nextBestTaskTitle;
    std::int64_t nextBestTaskMinutes = 25; // at least 5
    std::optional<ZelkScreenRect> miniPanelFrame;
    std::optional<ZelkScreenRect> studioWindowFrame;
    bool isFocusDockedInside = false;

    static ZelkTaskLiveStatus
    make(zelk::SystemTime timestamp, std::int32_t senderPID, std::int64_t openTodayCount,
         std::int64_t completedTodayCount, std::int64_t overdueCount, std::int64_t inProgressCount,
         std::int64_t plannedMinutesToday, std::int64_t dailyCapacityMinutes,
         std::optional<std::string> nextBestTaskID, std::optional<std::string> nextBestTaskTitle,
         std::int64_t nextBestTaskMinutes, std::optional<ZelkScreenRect> miniPanelFrame,
         std::optional<ZelkScreenRect> studioWindowFrame, bool isFocusDockedInside);

    bool isFresh(zelk::SystemTime now, double maxAgeSeconds) const;
    friend bool operator==(const ZelkTaskLiveStatus& a, const ZelkTaskLiveStatus& b);

    // Every key in field order; absent optional texts and frames left out. A frame is an object
    // with "x", "y", "width" and "height", all four required when read (values kept as written).
    std::optional<std::string> toJSON() const;
    static std::optional<ZelkTaskLiveStatus> fromJSON(std::string_view text);
};
