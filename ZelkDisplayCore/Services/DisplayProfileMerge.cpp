/*
 * Performs a three-way merge in memory: the result starts as a copy of theirs, and only what
 * differs between base and mine is laid over it. Plain settings are compared field by field, lists
 * go through mergedList by record id, and maps through mergedMap by key. A member not named in
 * merged keeps the value from theirs, so a new one must be added there or local changes to it are
 * lost.
 */
#include "ZelkDisplayCore/Services/DisplayProfileMerge.hpp"

#include <algorithm>
#include <iterator>

using Payload = DisplayProfileStore::StoredPayload;

namespace {

// Returns null when no record has the id. The pointer leads into the list and is valid only until
// that list changes.
template <class Record> const Record* withID(const std::vector<Record>& list, const zelk::Uuid& id) {
    const auto found = std::find_if(list.begin(), list.end(), [&](const Record& r) { return r.id == id; });
    return found == list.end() ? nullptr : &*found;
}

template <class Record>
std::vector<Record> mergedList(const std::vector<Record>& base, const std::vector<Record>& mine,
                               const std::vector<Record>& theirs) {
    std::vector<Record> out;
    // The order of theirs is kept. A record the other process removed is not met here, and the
    // second loop skips it because base has it, so it stays gone even if it was changed here.
    for (const Record& record : theirs) {
        const Record* was = withID(base, record.id);
        const Record* now = withID(mine, record.id);
        if (was && !now)
            continue; // removed here
        out.push_back(now && (!was || *now != *was) ? *now : record);
    }
    for (auto added = mine.begin(); added != mine.end(); ++added) {
        if (withID(base, added->id) || withID(out, added->id))
            continue; // not new here, or already taken above
        // After the record it followed here, behind what the other process added after that one
        // (as a later append); first when it was first (as a later insertion at the top).
        auto at = out.begin();
        // The reverse iterator starts at the record just before the added one and walks back past
        // any that are no longer in out. With base A B, mine A X B and theirs A T B, X finds A,
        // steps over T and stops at B: A T X B.
        for (auto before = std::make_reverse_iterator(added); before != mine.rend(); ++before)
            if (auto found =
                    std::find_if(out.begin(), out.end(), [&](const Record& r) { return r.id == before->id; });
                found != out.end()) {
                at = std::next(found);
                while (at != out.end() && !withID(base, at->id) && !withID(mine, at->id))
                    ++at;
                break;
            }
        out.insert(at, *added);
    }
    return out;
}

std::map<std::string, double> mergedMap(const std::map<std::string, double>& base,
                                        const std::map<std::string, double>& mine,
                                        const std::map<std::string, double>& theirs) {
    std::map<std::string, double> out = theirs;
    for (const auto& [key, value] : base)
        if (!mine.contains(key))
            out.erase(key);
    for (const auto& [key, value] : mine) {
        const auto was = base.find(key);
        // A key new here wins even if theirs has it too. A changed one needs to be in theirs
        // still: 6500 changed here to 5000 gives 5000 over their 4000, but stays removed if they
        // dropped it.
        if (was == base.end() || (was->second != value && theirs.contains(key)))
            out[key] = value;
    }
    return out;
}

} // namespace

Payload DisplayProfileMerge::merged(const Payload& base, const Payload& mine, const Payload& theirs) {
    Payload out = theirs;
    DisplaySettings& settings = out.settings;
    // Where both sides changed a field, the value from mine wins.
    const auto take = [&](auto field) {
        if (mine.settings.*field != base.settings.*field)
            settings.*field = mine.settings.*field;
    };
    take(&DisplaySettings::linkBrightnessAcrossDisplays);
    take(&DisplaySettings::showFloatingOSD);
    take(&DisplaySettings::preferHardwareDDC);
    take(&DisplaySettings::minimumSafeBrightness);
    take(&DisplaySettings::brightnessStep);
    take(&DisplaySettings::nightScheduleEnabled);
    take(&DisplaySettings::nightStartHour);
    take(&DisplaySettings::nightEndHour);
    take(&DisplaySettings::nightWarmthKelvin);
    take(&DisplaySettings::cinemaDimSecondaryOpacity);
    take(&DisplaySettings::appAwareRulesEnabled);
    take(&DisplaySettings::topologyAutoSwitchEnabled);
    // The lists do not go through take, which would replace a whole list and lose the records the
    // other process added.
    settings.appRules = mergedList(base.settings.appRules, mine.settings.appRules, theirs.settings.appRules);
    settings.topologyRules =
        mergedList(base.settings.topologyRules, mine.settings.topologyRules, theirs.settings.topologyRules);
    out.presets = mergedList(base.presets, mine.presets, theirs.presets);
    out.displayWarmthByKey =
        mergedMap(base.displayWarmthByKey, mine.displayWarmthByKey, theirs.displayWarmthByKey);
    out.displayContrastByKey =
        mergedMap(base.displayContrastByKey, mine.displayContrastByKey, theirs.displayContrastByKey);
    return out;
}
