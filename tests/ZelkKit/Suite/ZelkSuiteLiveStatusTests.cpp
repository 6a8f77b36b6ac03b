/*
 * Pins the JSON form, the value correction and the derived figures of the live status records.
 * Sample builders supply known records, and most tests encode one, compare the text, then decode
 * it again, either unchanged or after `edited` has altered one spot. Two paths into a record are
 * kept apart: `make` clamps its arguments, while decoding RAM, Mixer and Music records keeps odd
 * values as they are. Focus and Task records differ, since their decoding also fills in defaults
 * and clamps. Decoding yields an empty optional on a wrong type or a missing required key.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "ZelkKit/Suite/ZelkFocusTaskLiveStatus.hpp"
#include "ZelkKit/Suite/ZelkMixerMusicLiveStatus.hpp"
#include "ZelkKit/Suite/ZelkPulseKillLiveStatus.hpp"
#include "ZelkKit/Suite/ZelkRAMLiveStatus.hpp"
#include "tests/ZelkKit/Suite/SuiteTestSupport.hpp"

namespace {
using suite_test::at;
// NaN fails every ordered comparison, so which bound a clamp returns for it depends on the order
// of its comparisons; the clamp tests fix that result for each field.
const double nan = std::nan("");

// Replaces `from` with `to` once in `text`.
std::string edited(std::string text, const std::string& from, const std::string& to) {
    // Only the first match is changed. Callers that insert before "}" therefore rely on the text
    // having no nested object ahead of the closing brace.
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // `replace` throws when given `npos`, so after the recorded failure the text goes back
    // unchanged.
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Every value here already lies within the limits of `make`, so the encoded text shows the
// arguments as given.
ZelkRAMOffloadLiveProgress progressSample() {
    return ZelkRAMOffloadLiveProgress::make(at("2026-03-01T09:30:00Z"), true, false, 2, 4, 0.42, "Freezing",
                                            "Donduruluyor", "", "", 3200000000, 8000000000, {"Safari"},
                                            "warning");
}

// `offloadProgress` and the mounted disk counts are left unset: the former is then absent from the
// JSON, the latter appear as 0. The byte figures for the disks are small and distinct, so that a
// sum shows which of them went into it.
ZelkRAMLiveStatus ramSample() {
    ZelkRAMLiveStatus s;
    s.timestamp = at("2026-03-01T09:30:00Z");
    s.senderPID = 812;
    s.physicalTotalBytes = 17179869184;
    s.physicalUsedBytes = 12000000000;
    s.compressedBytes = 1000000000;
    s.usedPercent = 69.8;
    s.swapTotalBytes = 2147483648;
    s.swapUsedBytes = 1073741824;
    s.swapFileCount = 2;
    s.swapEncrypted = true;
    s.pressureLevel = "warning";
    s.healthScore = 71;
    s.activeDiskPoolCount = 1;
    s.diskPoolVirtualBytes = 100;
    s.diskPoolActualDiskBytes = 30;
    s.diskPoolNames = {"Pool A"};
    s.sparseDiskVirtualBytes = 50;
    s.sparseDiskActualBytes = 5;
    s.ramDiskTotalBytes = 20;
    s.frozenAppCount = 1;
    s.frozenPIDs = {4242};
    s.reclaimedFromFrozenBytes = 500000000;
    return s;
}

// Steps have a floor of 1 and no correction above it; the fraction is held within 0 to 1.
TEST(RAMLiveStatusTest, TheProgressInitializerCorrectsStepsAndFraction) {
    const auto make = [](std::int64_t steps, double fraction) {
        return ZelkRAMOffloadLiveProgress::make({}, true, false, 1, steps, fraction, "", "", "", "", 0, 0, {},
                                                "");
    };
    EXPECT_EQ(make(0, 0).totalSteps, 1);
    EXPECT_EQ(make(-3, 0).totalSteps, 1);
    EXPECT_EQ(make(1, 0).totalSteps, 1);
    EXPECT_EQ(make(4, 0).totalSteps, 4);
    EXPECT_EQ(make(4, -0.5).fractionCompleted, 0);
    // NaN ends at the lower bound here, unlike the mixer volumes, where it ends at the upper one.
    EXPECT_EQ(make(4, nan).fractionCompleted, 0);
    EXPECT_EQ(make(4, 0.42).fractionCompleted, 0.42);
    EXPECT_EQ(make(4, 1).fractionCompleted, 1);
    EXPECT_EQ(make(4, 3).fractionCompleted, 1);
}

// Compares whole strings, so a change of key order, a renamed key or a different number format
// fails, even if the record would still decode.
TEST(RAMLiveStatusTest, JSONInFieldOrderAndBack) {
    EXPECT_EQ(
        progressSample().toJSON(),
        R"({"timestamp":"2026-03-01T09:30:00Z","isRunning":true,"isCompletedSummary":false,"stepIndex":2,)"
        R"("totalSteps":4,"fractionCompleted":0.42,"phaseTitleEN":"Freezing","phaseTitleTR":"Donduruluyor",)"
        R"("detailEN":"","detailTR":"","allocatedBytes":3200000000,"targetBytes":8000000000,)"
        R"("frozenAppNames":["Safari"],"livePressure":"warning"})");
    const auto plain = ramSample();
    const auto text = *plain.toJSON();
    EXPECT_EQ(
        text,
        R"({"timestamp":"2026-03-01T09:30:00Z","senderPID":812,"physicalTotalBytes":17179869184,)"
        R"("physicalUsedBytes":12000000000,"compressedBytes":1000000000,"usedPercent":69.8,)"
        R"("swapTotalBytes":2147483648,"swapUsedBytes":1073741824,"swapFileCount":2,"swapEncrypted":true,)"
        R"("pressureLevel":"warning","healthScore":71,"activeDiskPoolCount":1,"diskPoolVirtualBytes":100,)"
        R"("diskPoolActualDiskBytes":30,"diskPoolNames":["Pool A"],"mountedSparseDiskCount":0,)"
        R"("sparseDiskVirtualBytes":50,"sparseDiskActualBytes":5,"sparseDiskNames":[],"mountedRAMDiskCount":0,)"
        R"("ramDiskTotalBytes":20,"ramDiskNames":[],"frozenAppCount":1,"frozenPIDs":[4242],)"
        R"("reclaimedFromFrozenBytes":500000000})");
    EXPECT_EQ(ZelkRAMLiveStatus::fromJSON(text), plain);
    // The sample holds no nested object, so the first "}" is the end of the record. An explicit
    // null for the optional progress must equal leaving the key out.
    EXPECT_EQ(ZelkRAMLiveStatus::fromJSON(edited(text, "}", R"(,"offloadProgress":null})")), plain);
    // Unknown keys are skipped, whatever their value, so a record with additional fields stays
    // readable.
    EXPECT_EQ(ZelkRAMLiveStatus::fromJSON(edited(text, "}", R"(,"unknown":{"a":1}})")), plain);

    auto withProgress = plain;
    withProgress.offloadProgress = progressSample();
    EXPECT_EQ(ZelkRAMLiveStatus::fromJSON(*withProgress.toJSON()), withProgress);
    // Equality has to cover the nested progress and the timestamp; otherwise the round trip
    // comparisons would miss a loss in either.
    EXPECT_NE(withProgress, plain);
    auto later = plain;
    later.timestamp += std::chrono::seconds(1);
    EXPECT_NE(later, plain);
}

TEST(RAMLiveStatusTest, DecodingIsStrictAndUncorrected) {
    const auto progress = *progressSample().toJSON();
    // `make` would turn these into 1 step and a fraction of 1. Decoding keeps 0 and 1.5, so code
    // that reads a decoded record cannot count on the limits of `make`.
    const auto odd = ZelkRAMOffloadLiveProgress::fromJSON(
        edited(edited(progress, R"("totalSteps":4)", R"("totalSteps":0)"), "0.42", "1.5"));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->totalSteps, 0);
    EXPECT_EQ(odd->fractionCompleted, 1.5);

    const auto text = *ramSample().toJSON();
    // The progress object goes in before the final brace, and the added "}" closes the outer
    // record again.
    const auto withNested = edited(text, "}", R"(,"offloadProgress":)" + progress + "}");
    EXPECT_TRUE(ZelkRAMLiveStatus::fromJSON(withNested));
    // Being optional does not make the nested object lenient: if it is present but lacks a key,
    // the whole record is refused.
    EXPECT_FALSE(ZelkRAMLiveStatus::fromJSON(edited(withNested, R"(,"livePressure":"warning")", "")));
    EXPECT_FALSE(ZelkRAMLiveStatus::fromJSON(edited(text, R"("healthScore":71,)", "")));
    EXPECT_FALSE(
        ZelkRAMLiveStatus::fromJSON(edited(text, R"("swapEncrypted":true)", R"("swapEncrypted":null)")));
    // 4294967296 is 2^32, one past the 32-bit unsigned range. Cutting it to 32 bits would give
    // process id 0, so it has to be refused.
    EXPECT_FALSE(
        ZelkRAMLiveStatus::fromJSON(edited(text, R"("senderPID":812)", R"("senderPID":4294967296)")));
    // A fraction in a whole-number field is refused, not rounded to 71 or 72.
    EXPECT_FALSE(ZelkRAMLiveStatus::fromJSON(edited(text, R"("healthScore":71)", R"("healthScore":71.5)")));
}

TEST(RAMLiveStatusTest, DerivedValues) {
    auto s = ramSample();
    // Only disk pools and sparse disks are added: 100 + 50 = 150 virtual and 30 + 5 = 35 actual.
    // The 20 bytes of RAM disk stay out of both.
    EXPECT_EQ(s.totalVirtualPoolCapacityBytes(), 150);
    EXPECT_EQ(s.totalVirtualDiskActualBytes(), 35);
    EXPECT_TRUE(s.hasVirtualDiskExpansion());
    s.activeDiskPoolCount = 0;
    // A negative count must not pass as "some". With the RAM disk count at 1 below, the three
    // counts add up to 0 yet the answer is true, so each count has to be tested by itself and not
    // through their sum.
    s.mountedSparseDiskCount = -1;
    EXPECT_FALSE(s.hasVirtualDiskExpansion()) << "byte figures are not looked at";
    s.mountedRAMDiskCount = 1;
    EXPECT_TRUE(s.hasVirtualDiskExpansion());
    // Adding the 50 sparse bytes to the largest 64-bit value would overflow, which is undefined
    // for signed integers; the sum stops at the maximum.
    s.diskPoolVirtualBytes = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(s.totalVirtualPoolCapacityBytes(), std::numeric_limits<std::int64_t>::max()) << "saturates";
}

// `systemWatts` stays unset, so its key is missing from the expected text.
ZelkPulseLiveStatus pulseSample() {
    ZelkPulseLiveStatus s;
    s.timestamp = at("2026-03-01T09:30:00Z");
    s.senderPID = 900;
    s.cpuTotalPercent = 12.5;
    s.gpuTotalPercent = 3;
    s.memoryUsedPercent = 64.25;
    s.swapUsedBytes = 0;
    s.cpuTempCelsius = 61.5;
    s.gpuTempCelsius = 48;
    s.socTempCelsius = 55;
    s.fanMaxRPM = 1200;
    s.healthScore = 90;
    s.thermalState = "nominal";
    return s;
}

TEST(PulseKillLiveStatusTest, HeadlineTemperaturePrefersProcessorThenChip) {
    auto s = pulseSample();
    EXPECT_EQ(s.headlineTempCelsius(), 61.5);
    // Each reset removes the current winner, giving 61.5 (CPU), 55 (SoC), 48 (GPU) and then
    // nothing. The three values differ, so the source of each result is clear.
    s.cpuTempCelsius.reset();
    EXPECT_EQ(s.headlineTempCelsius(), 55);
    s.socTempCelsius.reset();
    EXPECT_EQ(s.headlineTempCelsius(), 48);
    s.gpuTempCelsius.reset();
    EXPECT_EQ(s.headlineTempCelsius(), std::nullopt);
}

TEST(PulseKillLiveStatusTest, PulseJSON) {
    const auto text = *pulseSample().toJSON();
    EXPECT_EQ(text,
              R"({"timestamp":"2026-03-01T09:30:00Z","senderPID":900,"cpuTotalPercent":12.5,)"
              R"("gpuTotalPercent":3,"memoryUsedPercent":64.25,"swapUsedBytes":0,"cpuTempCelsius":61.5,)"
              R"("gpuTempCelsius":48,"socTempCelsius":55,"fanMaxRPM":1200,"healthScore":90,)"
              R"("thermalState":"nominal"})");
    EXPECT_EQ(ZelkPulseLiveStatus::fromJSON(text), pulseSample());
    // Null in an optional field reads as no value, and encoding the record again leaves the key
    // out instead of writing null.
    const auto noCPU =
        ZelkPulseLiveStatus::fromJSON(edited(text, R"("cpuTempCelsius":61.5)", R"("cpuTempCelsius":null)"));
    ASSERT_TRUE(noCPU);
    EXPECT_EQ(noCPU->cpuTempCelsius, std::nullopt);
    EXPECT_EQ(noCPU->toJSON()->find("cpuTempCelsius"), std::string::npos);
    // The fan speed is a whole number, so 1200.5 is refused, while `cpuTotalPercent` takes
    // fractions.
    EXPECT_FALSE(ZelkPulseLiveStatus::fromJSON(edited(text, "1200", "1200.5")));
    EXPECT_FALSE(ZelkPulseLiveStatus::fromJSON(edited(text, R"(,"thermalState":"nominal")", "")));
    EXPECT_TRUE(ZelkPulseLiveStatus::fromJSON(edited(text, "}", R"(,"fanCount":2})")));

    auto watts = pulseSample();
    // A reading of zero is not the same as no reading, so the two records must differ.
    watts.systemWatts = 0;
    EXPECT_NE(watts, pulseSample());
}

TEST(PulseKillLiveStatusTest, KillJSON) {
    // The initialiser is positional and follows the order of the JSON keys; `std::nullopt` stands
    // for `activeFocusProfileName`. Moving a member of the struct would shift these values
    // silently wherever the types still convert.
    ZelkKillLiveStatus s{
        at("2026-03-01T09:30:00Z"), 77, 412, 1, 3, {"Preview"}, 2, {501, 502}, std::nullopt, 0, 14};
    const auto text = *s.toJSON();
    EXPECT_EQ(
        text,
        R"({"timestamp":"2026-03-01T09:30:00Z","senderPID":77,"totalProcessCount":412,)"
        R"("unresponsiveCount":1,"problematicCount":3,"unresponsiveAppNames":["Preview"],)"
        R"("memoryLeakCount":2,"autoFrozenPIDs":[501,502],"reclaimedFocusBytes":0,"listeningPortCount":14})");
    EXPECT_EQ(ZelkKillLiveStatus::fromJSON(text), s);
    // An empty name is a value: it survives decoding and is written out again, whereas an absent
    // one leaves no key.
    const auto empty = ZelkKillLiveStatus::fromJSON(
        edited(text, R"("reclaimedFocusBytes")", R"("activeFocusProfileName":"","reclaimedFocusBytes")"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->activeFocusProfileName, std::string());
    EXPECT_NE(*empty, s) << "an empty name differs from none";
    EXPECT_NE(empty->toJSON()->find(R"("activeFocusProfileName":"")"), std::string::npos);
    // 3000000000 is above 2147483647, the largest signed 32-bit number, and one bad id in the list
    // refuses the whole record.
    EXPECT_FALSE(ZelkKillLiveStatus::fromJSON(edited(text, "502", "3000000000")));
    EXPECT_FALSE(ZelkKillLiveStatus::fromJSON(edited(text, R"(,"listeningPortCount":14)", "")));
}

// Each field has its own limits: channel volume 0 to 2, master and music volume 0 to 1, and
// `rmsLevel`, elapsed time and duration a floor of 0. A level of 3.0 therefore passes unchanged.
TEST(MixerMusicLiveStatusTest, InitializersClampInTheirOrder) {
    const auto item = [](double volume, float rms) {
        return ZelkMixerAudioAppItem::make("a", "b", "c", false, false, volume, rms);
    };
    EXPECT_EQ(item(2.5, 0).volume, 2);
    EXPECT_EQ(item(-0.3, 0).volume, 0);
    // NaN gives the upper bound for channel and master volume but 0 for music volume. Rewriting
    // one of these clamps with its comparisons in another order can change that without affecting
    // ordinary numbers.
    EXPECT_EQ(item(nan, 0).volume, 2);
    EXPECT_EQ(item(1, -0.5f).rmsLevel, 0);
    EXPECT_EQ(item(1, 3.0f).rmsLevel, 3.0f);
    const auto mixer = [](double master) { return ZelkMixerLiveStatus::make({}, 1, master, "", {}); };
    EXPECT_EQ(mixer(1.4).masterVolume, 1);
    EXPECT_EQ(mixer(-0.2).masterVolume, 0);
    EXPECT_EQ(mixer(nan).masterVolume, 1);
    const auto music = [](double elapsed, double duration, double volume) {
        return ZelkMusicLiveStatus::make({}, 1, "", "", "", "", true, elapsed, duration, volume);
    };
    EXPECT_EQ(music(-5, 1, 0).elapsedSeconds, 0);
    EXPECT_EQ(music(0, -1, 0).durationSeconds, 0);
    EXPECT_EQ(music(0, 1, 1.2).volume, 1);
    EXPECT_EQ(music(0, 1, nan).volume, 0);
    // 50 / 200 = 0.25, and 300 / 200 = 1.5 is cut to 1. A duration of 0 gives 0 and not the
    // infinity of a floating-point division.
    EXPECT_EQ(music(50, 200, 1).progress(), 0.25);
    EXPECT_EQ(music(300, 200, 1).progress(), 1);
    EXPECT_EQ(music(50, 0, 1).progress(), 0);
}

TEST(MixerMusicLiveStatusTest, MixerCountsAndJSON) {
    // The four channels cover each pairing of playing and muted. Only A plays unmuted, so one
    // counts as active; B and D are muted, and D counts although it is not playing.
    const auto mixer =
        ZelkMixerLiveStatus::make(at("2026-03-01T09:30:00Z"), 55, 0.8, "MacBook Speakers",
                                  {ZelkMixerAudioAppItem::make("1", "com.a", "A", true, false, 1, 0.3f),
                                   ZelkMixerAudioAppItem::make("2", "com.b", "B", true, true, 0.5, 0),
                                   ZelkMixerAudioAppItem::make("3", "com.c", "C", false, false, 1.5, 0),
                                   ZelkMixerAudioAppItem::make("4", "com.d", "D", false, true, 0, 0)});
    EXPECT_EQ(mixer.activePlayingCount(), 1);
    EXPECT_EQ(mixer.mutedCount(), 2);
    EXPECT_EQ(ZelkMixerLiveStatus::make({}, 1, 1, "", {}).activePlayingCount(), 0);

    const auto text = *mixer.toJSON();
    // Only the start of the text is compared, up to the end of the first channel. The float 0.3f
    // must appear as 0.3; widened to double first, it would print as 0.30000001192092896.
    const std::string head =
        R"({"timestamp":"2026-03-01T09:30:00Z","senderPID":55,"masterVolume":0.8,)"
        R"("outputDeviceName":"MacBook Speakers","channels":[{"id":"1","bundleID":"com.a","appName":"A",)"
        R"("isPlayingAudio":true,"isMuted":false,"volume":1,"rmsLevel":0.3},)";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(ZelkMixerLiveStatus::fromJSON(text), mixer);
    const auto loud =
        ZelkMixerLiveStatus::fromJSON(edited(text, R"("masterVolume":0.8)", R"("masterVolume":1.5)"));
    ASSERT_TRUE(loud);
    EXPECT_EQ(loud->masterVolume, 1.5) << "decoding does not clamp";
    // Removes a key from the third channel only; one incomplete channel refuses the whole record
    // instead of being dropped from the list.
    EXPECT_FALSE(ZelkMixerLiveStatus::fromJSON(edited(text, R"(,"appName":"C")", "")));
}

TEST(MixerMusicLiveStatusTest, MusicJSON) {
    const auto music = ZelkMusicLiveStatus::make(at("2026-03-01T09:30:00Z"), 66, "Ölüdeniz", "Artist",
                                                 "Album", "Hi-Res", true, 50, 200, 0.5);
    const auto text = *music.toJSON();
    EXPECT_EQ(text,
              R"({"timestamp":"2026-03-01T09:30:00Z","senderPID":66,"title":"Ölüdeniz","artist":"Artist",)"
              R"("album":"Album","qualityBadge":"Hi-Res","isPlaying":true,"elapsedSeconds":50,)"
              R"("durationSeconds":200,"volume":0.5})");
    EXPECT_EQ(ZelkMusicLiveStatus::fromJSON(text), music);
    EXPECT_FALSE(ZelkMusicLiveStatus::fromJSON(edited(text, R"("qualityBadge":"Hi-Res",)", "")));
    // `qualityBadge` is required text, so null is refused just like a missing key.
    EXPECT_FALSE(ZelkMusicLiveStatus::fromJSON(edited(text, R"("Hi-Res")", "null")));
    EXPECT_EQ(ZelkMusicLiveStatus::fromJSON(edited(text, R"("volume":0.5)", R"("volume":3)"))->volume, 3);
    // Decoding lets the duration of -4 through, so `progress()` has to cope with it by itself and
    // answers 0 for any such record.
    EXPECT_EQ(
        ZelkMusicLiveStatus::fromJSON(edited(text, R"("durationSeconds":200)", R"("durationSeconds":-4)"))
            ->progress(),
        0);
    auto fractional = music;
    // Encoded dates hold whole seconds. The 300 ms are lost on the way, so a record equals its
    // decoded copy only if its timestamp had no fraction.
    fractional.timestamp += std::chrono::milliseconds(300);
    EXPECT_NE(ZelkMusicLiveStatus::fromJSON(*fractional.toJSON()), fractional);
}

// Unlike the other records, Focus needs just `timestamp` and `senderPID`; the remaining keys fall
// back to defaults. With 1500 of 1500 seconds remaining, progress starts at 0.
TEST(FocusTaskLiveStatusTest, AFocusFileWithOnlyTheFreshnessKeysTakesTheDefaults) {
    const std::string minimal = R"({"timestamp":"2026-03-01T09:30:00Z","senderPID":31)";
    const auto focus = ZelkFocusLiveStatus::fromJSON(minimal + "}");
    ASSERT_TRUE(focus);
    EXPECT_FALSE(focus->isRunning);
    EXPECT_FALSE(focus->isBreak);
    EXPECT_EQ(focus->sessionModeRaw, "pomodoro25");
    EXPECT_EQ(focus->remainingSeconds, 1500);
    EXPECT_EQ(focus->totalSeconds, 1500);
    EXPECT_EQ(focus->currentIntention, "");
    EXPECT_EQ(focus->activeTaskID, std::nullopt);
    EXPECT_EQ(focus->focusScorePercent, 0);
    EXPECT_EQ(focus->todayProductiveSeconds, 0);
    EXPECT_FALSE(focus->isDockedInsideZelkTask);
    EXPECT_EQ(focus->progress(), 0);

    // Adds one key to the minimal record, so each check below shows the effect of that key alone.
    const auto with = [&](const std::string& extra) {
        return ZelkFocusLiveStatus::fromJSON(minimal + "," + extra + "}");
    };
    // Null means the default of 1500, but an actual 0 or -20 is raised to 1, which keeps the
    // divisor in `progress()` above zero.
    EXPECT_EQ(with(R"("totalSeconds":null)")->totalSeconds, 1500);
    EXPECT_EQ(with(R"("totalSeconds":0)")->totalSeconds, 1);
    EXPECT_EQ(with(R"("totalSeconds":-20)")->totalSeconds, 1);
    EXPECT_EQ(with(R"("remainingSeconds":-5)")->remainingSeconds, 0);
    EXPECT_EQ(with(R"("focusScorePercent":140)")->focusScorePercent, 100);
    EXPECT_EQ(with(R"("focusScorePercent":-3)")->focusScorePercent, 0);
    EXPECT_EQ(with(R"("todayProductiveSeconds":-3.5)")->todayProductiveSeconds, 0);
    // Defaults cover absent and null values only. A value of the wrong type, such as a number for
    // a boolean, still refuses the record.
    EXPECT_FALSE(with(R"("totalSeconds":"1500")"));
    EXPECT_FALSE(with(R"("isRunning":1)"));
    EXPECT_TRUE(with(R"("futureKey":{"x":1})"));
    EXPECT_FALSE(ZelkFocusLiveStatus::fromJSON(R"({"timestamp":"2026-03-01T09:30:00Z"})"));
}

TEST(FocusTaskLiveStatusTest, FocusProgressAndRoundTrip) {
    const auto make = [](std::int64_t remaining, std::int64_t total) {
        return ZelkFocusLiveStatus::make(at("2026-03-01T09:30:00Z"), 31, true, false, "deep50", remaining,
                                         total, "Write", "t1", "Draft", std::nullopt, true, 3, 12, false,
                                         true, 80, 2, 5, 3600.5, false);
    };
    // Progress is the elapsed share: (1200 - 300) / 1200 = 0.75. With 2000 left of 1500 the share
    // would be negative, so it is held at 0.
    EXPECT_EQ(make(300, 1200).progress(), 0.75);
    EXPECT_EQ(make(1500, 1500).progress(), 0);
    EXPECT_EQ(make(2000, 1500).progress(), 0);
    EXPECT_EQ(make(0, 1500).progress(), 1);
    const auto text = *make(300, 1200).toJSON();
    // The project name is the `std::nullopt` argument of `make`, so its key must not appear at
    // all.
    EXPECT_EQ(text.find("activeProjectName"), std::string::npos);
    EXPECT_EQ(ZelkFocusLiveStatus::fromJSON(text), make(300, 1200));
}

TEST(FocusTaskLiveStatusTest, TaskDefaultsClampsAndFrames) {
    const std::string minimal = R"({"timestamp":"2026-03-01T09:30:00Z","senderPID":32)";
    const auto task = ZelkTaskLiveStatus::fromJSON(minimal + "}");
    ASSERT_TRUE(task);
    EXPECT_EQ(task->openTodayCount, 0);
    EXPECT_EQ(task->dailyCapacityMinutes, 360);
    EXPECT_EQ(task->nextBestTaskMinutes, 25);
    EXPECT_EQ(task->miniPanelFrame, std::nullopt);
    EXPECT_FALSE(task->isFocusDockedInside);

    const auto with = [&](const std::string& extra) {
        return ZelkTaskLiveStatus::fromJSON(minimal + "," + extra + "}");
    };
    // The capacity has a floor of 30 minutes: 10 is raised, while 30 and 31 stay. The suggested
    // task length has a floor of 5.
    EXPECT_EQ(with(R"("dailyCapacityMinutes":10)")->dailyCapacityMinutes, 30);
    EXPECT_EQ(with(R"("dailyCapacityMinutes":30)")->dailyCapacityMinutes, 30);
    EXPECT_EQ(with(R"("dailyCapacityMinutes":31)")->dailyCapacityMinutes, 31);
    EXPECT_EQ(with(R"("nextBestTaskMinutes":3)")->nextBestTaskMinutes, 5);
    // The frame is optional, but a frame without its height is an error and refuses the whole
    // status.
    EXPECT_FALSE(with(R"("miniPanelFrame":{"x":1,"y":2,"width":3})"));
    // The clamps of a decoded Task record do not reach into its frames: the width stays -5, where
    // `ZelkScreenRect::make` gives 0.
    EXPECT_EQ(with(R"("studioWindowFrame":{"x":1,"y":2,"width":-5,"height":4})")->studioWindowFrame->width,
              -5);
    EXPECT_EQ(ZelkScreenRect::make(1, 2, -5, 4).width, 0);

    // Three arguments lie below their floors: -1 open tasks becomes 0, a capacity of 10 becomes
    // 30, and 3 minutes becomes 5. The studio frame is absent, so the text below has only the mini
    // panel's.
    const auto made =
        ZelkTaskLiveStatus::make(at("2026-03-01T09:30:00Z"), 32, -1, 2, 0, 1, 90, 10, "t9", "Review", 3,
                                 ZelkScreenRect::make(10, 20, 300, 200), std::nullopt, true);
    EXPECT_EQ(made.openTodayCount, 0);
    EXPECT_EQ(made.dailyCapacityMinutes, 30);
    EXPECT_EQ(made.nextBestTaskMinutes, 5);
    const auto text = *made.toJSON();
    EXPECT_EQ(
        text,
        R"({"timestamp":"2026-03-01T09:30:00Z","senderPID":32,"openTodayCount":0,"completedTodayCount":2,)"
        R"("overdueCount":0,"inProgressCount":1,"plannedMinutesToday":90,"dailyCapacityMinutes":30,)"
        R"("nextBestTaskID":"t9","nextBestTaskTitle":"Review","nextBestTaskMinutes":5,)"
        R"("miniPanelFrame":{"x":10,"y":20,"width":300,"height":200},"isFocusDockedInside":true})");
    EXPECT_EQ(ZelkTaskLiveStatus::fromJSON(text), made);
}

TEST(FocusTaskLiveStatusTest, ScreenRectFromARectangleIsNotStandardised) {
    const auto rect = ZelkScreenRect::fromRect({10, 20, -5, 30});
    // Standardising would move the origin and give {5, 20, 5, 30}. Instead the origin stays at 10
    // and the negative width becomes 0.
    EXPECT_EQ(rect, ZelkScreenRect::make(10, 20, 0, 30));
    // Direct initialisation skips the clamp, and `nsRect()` passes the negative width on
    // unchanged.
    EXPECT_EQ(ZelkScreenRect({1, 2, -3, 4}).nsRect(), (ZelkRect{1, 2, -3, 4}));
}
} // namespace
