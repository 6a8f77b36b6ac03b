/*
 * Holds the corrections, derived figures, comparison and JSON form of the mixer and music states.
 * Senders build records with `make`, which clamps the numbers, and `toJSON` turns them into text.
 * `fromJSON` fills the fields directly, so the derived figures must cope with values outside the
 * documented ranges. Mixer channels have their own encoder and decoder, and one channel that fails
 * makes the whole mixer record fail.
 */
#include "ZelkKit/Suite/ZelkMixerMusicLiveStatus.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "ZelkKit/Suite/ZelkSuiteCoding.hpp"

namespace json = zelk::json;
using namespace zelk::suite;

namespace {

// A 32-bit float is written with its own shortest digits (0.3, not 0.30000001192092896).
json::Json floatNumber(float value) {
    // Infinity and NaN skip the digit conversion and go on unchanged, so the failure surfaces when
    // the item is encoded.
    if (!std::isfinite(value))
        return json::Json(static_cast<double>(value)); // the encoder refuses it
    // The shortest form of a float, such as -1.17549435e-38, needs about 15 characters, so 32
    // leave ample room. `to_chars` writes no terminator; the returned end pointer marks the
    // length.
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    double widened = 0;
    // Parsing the short digits as a double gives the double nearest to 0.3, which prints as 0.3. A
    // direct cast would carry the float's rounding error into the text.
    std::from_chars(buffer, end, widened);
    return json::Json(widened);
}

float toFloat(const json::Json& value) {
    const double d = json::toDouble(value);
    // Checked while still a double, because converting a value beyond the float range is undefined
    // behaviour. For example, 1e39 is refused and 0.3 is narrowed to the nearest float.
    if (std::abs(d) > std::numeric_limits<float>::max())
        throw json::DecodeError("number does not fit a float");
    return static_cast<float>(d);
}

// Gives the text of one complete JSON object, which `ZelkMixerLiveStatus::toJSON` places in its
// array. `volume` is already a double and is written directly; `rmsLevel` needs `floatNumber`.
std::optional<std::string> encodeItem(const ZelkMixerAudioAppItem& item) {
    JsonObjectWriter w;
    w.add("id", item.id);
    w.add("bundleID", item.bundleID);
    w.add("appName", item.appName);
    w.add("isPlayingAudio", item.isPlayingAudio);
    w.add("isMuted", item.isMuted);
    w.add("volume", item.volume);
    w.add("rmsLevel", floatNumber(item.rmsLevel));
    return w.finish();
}

ZelkMixerAudioAppItem decodeItem(const json::Json& o) {
    // Called for its type check alone; the result is not used. It rejects an array element that is
    // not an object before any key is looked up.
    json::toObject(o);
    ZelkMixerAudioAppItem item;
    item.id = json::required(o, "id", json::toString);
    item.bundleID = json::required(o, "bundleID", json::toString);
    item.appName = json::required(o, "appName", json::toString);
    item.isPlayingAudio = json::required(o, "isPlayingAudio", json::toBool);
    item.isMuted = json::required(o, "isMuted", json::toBool);
    item.volume = json::required(o, "volume", json::toDouble);
    item.rmsLevel = json::required(o, "rmsLevel", toFloat);
    return item;
}

} // namespace

ZelkMixerAudioAppItem ZelkMixerAudioAppItem::make(std::string id, std::string bundleID, std::string appName,
                                                  bool isPlayingAudio, bool isMuted, double volume,
                                                  float rmsLevel) {
    // The order of the two limits decides the NaN case: `fmin` returns its other argument, so NaN
    // becomes 2 before `atLeastZero` sees it. Otherwise 2.7 gives 2 and -1 gives 0. For `rmsLevel`
    // the comparison is false for NaN, which selects 0.
    return {std::move(id),
            std::move(bundleID),
            std::move(appName),
            isPlayingAudio,
            isMuted,
            atLeastZero(std::fmin(volume, 2.0)),
            rmsLevel >= 0 ? rmsLevel : 0.0f};
}

bool operator==(const ZelkMixerAudioAppItem& a, const ZelkMixerAudioAppItem& b) {
    return sameText(a.id, b.id) && sameText(a.bundleID, b.bundleID) && sameText(a.appName, b.appName) &&
           a.isPlayingAudio == b.isPlayingAudio && a.isMuted == b.isMuted && a.volume == b.volume &&
           a.rmsLevel == b.rmsLevel;
}

ZelkMixerLiveStatus ZelkMixerLiveStatus::make(zelk::SystemTime timestamp, std::int32_t senderPID,
                                              double masterVolume, std::string outputDeviceName,
                                              std::vector<ZelkMixerAudioAppItem> channels) {
    // Same order as the channel volume but with 1 as the limit: 1.4 gives 1 and -0.5 gives 0. The
    // channels are taken over as passed, without correcting them again.
    return {timestamp, senderPID, atLeastZero(std::fmin(masterVolume, 1.0)), std::move(outputDeviceName),
            std::move(channels)};
}

// This and `mutedCount` need not add up to the number of channels. With one playing, one playing
// but muted and one idle, each count is 1 out of 3; the idle unmuted channel is in neither.
std::int64_t ZelkMixerLiveStatus::activePlayingCount() const {
    std::int64_t count = 0;
    for (const auto& channel : channels)
        if (channel.isPlayingAudio && !channel.isMuted)
            ++count;
    return count;
}

std::int64_t ZelkMixerLiveStatus::mutedCount() const {
    std::int64_t count = 0;
    for (const auto& channel : channels)
        if (channel.isMuted)
            ++count;
    return count;
}

bool ZelkMixerLiveStatus::isFresh(zelk::SystemTime now, double maxAgeSeconds) const {
    return zelk::suite::isFresh(timestamp, senderPID, now, maxAgeSeconds);
}

// Channels are compared pairwise, so the same channels in another order make a different status.
bool operator==(const ZelkMixerLiveStatus& a, const ZelkMixerLiveStatus& b) {
    return a.timestamp == b.timestamp && a.senderPID == b.senderPID && a.masterVolume == b.masterVolume &&
           sameText(a.outputDeviceName, b.outputDeviceName) && a.channels == b.channels;
}

std::optional<std::string> ZelkMixerLiveStatus::toJSON() const {
    // The array is assembled by hand from encoded items; with no channels the text is "[]".
    std::string channelsText = "[";
    for (const auto& channel : channels) {
        const auto item = encodeItem(channel);
        // No partial list is published: one item that cannot be encoded gives up the whole status.
        if (!item)
            return std::nullopt;
        // A length above 1 means an item already follows the bracket, so a comma is due before the
        // next one.
        if (channelsText.size() > 1)
            channelsText += ',';
        channelsText += *item;
    }
    channelsText += ']';

    JsonObjectWriter w;
    w.addDate("timestamp", timestamp);
    w.add("senderPID", senderPID);
    w.add("masterVolume", masterVolume);
    w.add("outputDeviceName", outputDeviceName);
    // The text is already JSON, so it goes in through `addEncoded`; `add` would store it as a
    // string value.
    w.addEncoded("channels", channelsText);
    return w.finish();
}

std::optional<ZelkMixerLiveStatus> ZelkMixerLiveStatus::fromJSON(std::string_view text) {
    return decodeDocument<ZelkMixerLiveStatus>(text, [](const json::Json& o) {
        ZelkMixerLiveStatus s;
        s.timestamp = requiredDate(o, "timestamp");
        s.senderPID = json::required(o, "senderPID", toInt32);
        s.masterVolume = json::required(o, "masterVolume", json::toDouble);
        s.outputDeviceName = json::required(o, "outputDeviceName", json::toString);
        // Elements are appended in document order, and an empty array is valid. The key itself
        // must be present, even for a mixer without channels.
        for (const auto& element : json::required(o, "channels", json::toArray))
            s.channels.push_back(decodeItem(element));
        return s;
    });
}

ZelkMusicLiveStatus ZelkMusicLiveStatus::make(zelk::SystemTime timestamp, std::int32_t senderPID,
                                              std::string title, std::string artist, std::string album,
                                              std::string qualityBadge, bool isPlaying, double elapsedSeconds,
                                              double durationSeconds, double volume) {
    // Elapsed time and duration are corrected separately, so elapsed may still exceed the
    // duration; `progress` handles that. `volume` is raised before it is limited, the reverse of
    // the mixer, which is why NaN ends at 0 here rather than at 1.
    return {timestamp,
            senderPID,
            std::move(title),
            std::move(artist),
            std::move(album),
            std::move(qualityBadge),
            isPlaying,
            atLeastZero(elapsedSeconds),
            atLeastZero(durationSeconds),
            std::fmin(atLeastZero(volume), 1.0)};
}

double ZelkMusicLiveStatus::progress() const {
    // Written as a negated comparison so that a NaN duration is caught along with zero and
    // negative ones, before the division.
    if (!(durationSeconds > 0))
        return 0;
    // 45 of 180 seconds gives 0.25 and 200 of 180 gives 1. The lower bound matters for decoded
    // records, whose elapsed time may be negative.
    const double q = atLeastZero(elapsedSeconds / durationSeconds);
    return q < 1 ? q : 1;
}

bool ZelkMusicLiveStatus::isFresh(zelk::SystemTime now, double maxAgeSeconds) const {
    return zelk::suite::isFresh(timestamp, senderPID, now, maxAgeSeconds);
}

bool operator==(const ZelkMusicLiveStatus& a, const ZelkMusicLiveStatus& b) {
    return a.timestamp == b.timestamp && a.senderPID == b.senderPID && sameText(a.title, b.title) &&
           sameText(a.artist, b.artist) && sameText(a.album, b.album) &&
           sameText(a.qualityBadge, b.qualityBadge) && a.isPlaying == b.isPlaying &&
           a.elapsedSeconds == b.elapsedSeconds && a.durationSeconds == b.durationSeconds &&
           a.volume == b.volume;
}

// The key names must stay the same as those in `fromJSON`, which requires every one of them; a key
// renamed on one side makes the written records unreadable.
std::optional<std::string> ZelkMusicLiveStatus::toJSON() const {
    JsonObjectWriter w;
    w.addDate("timestamp", timestamp);
    w.add("senderPID", senderPID);
    w.add("title", title);
    w.add("artist", artist);
    w.add("album", album);
    w.add("qualityBadge", qualityBadge);
    w.add("isPlaying", isPlaying);
    w.add("elapsedSeconds", elapsedSeconds);
    w.add("durationSeconds", durationSeconds);
    w.add("volume", volume);
    return w.finish();
}

// Numbers are not clamped on reading, so a `volume` of 1.5 in the text stays 1.5.
std::optional<ZelkMusicLiveStatus> ZelkMusicLiveStatus::fromJSON(std::string_view text) {
    return decodeDocument<ZelkMusicLiveStatus>(text, [](const json::Json& o) {
        ZelkMusicLiveStatus s;
        s.timestamp = requiredDate(o, "timestamp");
        s.senderPID = json::required(o, "senderPID", toInt32);
        s.title = json::required(o, "title", json::toString);
        s.artist = json::required(o, "artist", json::toString);
        s.album = json::required(o, "album", json::toString);
        s.qualityBadge = json::required(o, "qualityBadge", json::toString);
        s.isPlaying = json::required(o, "isPlaying", json::toBool);
        s.elapsedSeconds = json::required(o, "elapsedSeconds", json::toDouble);
        s.durationSeconds = json::required(o, "durationSeconds", json::toDouble);
        s.volume = json::required(o, "volume", json::toDouble);
        return s;
    });
}
