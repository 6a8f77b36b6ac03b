#pragma once
// The live state of the mixer member ("zelkmixer-live.json": master volume, output device, one
// channel per application) and of the music member ("zelkmusic-live.json": the current track).
// `make` applies the range corrections; decoding takes values as written, every key required.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ZelkKit/Utilities/ZelkDates.hpp"

// One channel of the mixer: an application that plays or can play audio.
struct ZelkMixerAudioAppItem {
    std::string id;
    std::string bundleID;
    std::string appName;
    bool isPlayingAudio = false;
    bool isMuted = false;
    double volume = 0;  // 0...2
    float rmsLevel = 0; // at least 0, no upper bound

    // `volume` limited to 2 and then raised to 0 (NaN gives 2); `rmsLevel` raised to 0 (NaN gives 0).
    static ZelkMixerAudioAppItem make(std::string id, std::string bundleID, std::string appName,
                                      bool isPlayingAudio, bool isMuted, double volume, float rmsLevel);
    friend bool operator==(const ZelkMixerAudioAppItem& a, const ZelkMixerAudioAppItem& b);
};

struct ZelkMixerLiveStatus {
    zelk::SystemTime timestamp;
    std::int32_t senderPID = 0;
    double masterVolume = 0; // 0...1
    std::string outputDeviceName;
    std::vector<ZelkMixerAudioAppItem> channels; // in the sender's order

    // `masterVolume` limited to 1 and then raised to 0 (NaN gives 1).
    static ZelkMixerLiveStatus make(zelk::SystemTime timestamp, std::int32_t senderPID, double masterVolume,
                                    std::string outputDeviceName,
                                    std::vector<ZelkMixerAudioAppItem> channels);

    // Channels playing and not muted.
    std::int64_t activePlayingCount() const;
    // Channels muted, playing or not.
    std::int64_t mutedCount() const;

    bool isFresh(zelk::SystemTime now, double maxAgeSeconds) const;
    friend bool operator==(const ZelkMixerLiveStatus& a, const ZelkMixerLiveStatus& b);

    std::optional<std::string> toJSON() const;
    static std::optional<ZelkMixerLiveStatus> fromJSON(std::string_view text);
};

struct ZelkMusicLiveStatus {
    zelk::SystemTime timestamp;
    std::int32_t senderPID = 0;
    std::string title;
    std::string artist;
    std::string album;
    std::string qualityBadge;
    bool isPlaying = false;
    double elapsedSeconds = 0;  // at least 0
    double durationSeconds = 0; // at least 0
    double volume = 0;          // 0...1

    // Positions raised to 0; `volume` raised to 0 and then limited to 1 (NaN gives 0).
    static ZelkMusicLiveStatus make(zelk::SystemTime timestamp, std::int32_t senderPID, std::string title,
                                    std::string artist, std::string album, std::string qualityBadge,
                                    bool isPlaying, double elapsedSeconds, double durationSeconds,
                                    double volume);

    // The share of the track played, 0...1; 0 when the duration is not above 0.
    double progress() const;

    bool isFresh(zelk::SystemTime now, double maxAgeSeconds) const;
    friend bool operator==(const ZelkMusicLiveStatus& a, const ZelkMusicLiveStatus& b);

    std::optional<std::string> toJSON() const;
    static std::optional<ZelkMusicLiveStatus> fromJSON(std::string_view text);
};
