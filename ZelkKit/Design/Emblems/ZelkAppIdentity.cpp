/*
 * Converts application identities to their raw strings and back, and finds the identity that a
 * loose name or the running process stands for. Raw strings sit in one table whose positions equal
 * the enum values, so writing is an index and reading is a linear search. Raw and JSON reading
 * accept exact values, while resolve normalises its input and consults the former names before it
 * uses the same search. current feeds resolve with bundle values first and the process name last.
 */
#include "ZelkKit/Design/Emblems/ZelkAppIdentity.hpp"

#include <cerrno>
#include <utility>

#include <QChar>
#include <QList>
#include <QString>

#include "ZelkKit/Utilities/ZelkJSON.hpp"
#include "ZelkKit/Utilities/ZelkUnicode.hpp"
#include "platform/Services.hpp"

namespace {

// The order must match the enum: zelkDisplay is 48, and entry 48 is "zelkdisplay". A forgotten
// entry would still compile, shifting later names and leaving an empty one at the end.
constexpr std::array<std::string_view, kZelkAppIdentityCount> kRawValues{
    "zelkdesk",    "zelkshare", "zelkcloak",        "zelkstack",    "zelktype",       "zelkshelf",
    "zelklaunch",  "zelkclip",  "zelkpad",          "zelknoteplus", "zelkfind",       "zelkflow",
    "zelkstage",   "zelktab",   "zelkpop",          "zelknotch",    "zelkfocus",      "zelktask",
    "zelkwake",    "zelktweak", "zelktools",        "zelkupdate",   "zelkzip",        "zelkmind",
    "zelkmail",    "zelksheet", "zelkfinder",       "zelkview",     "zelkshot",       "zelkcam",
    "zelkstudio",  "zelkcut",   "zelkplay",         "zelkconvert",  "zelkpdf",        "zelkread",
    "zelkmixer",   "zelkmusic", "zelkvoice",        "zelkwave",     "zelkcanvas",     "zelkdesign",
    "zelkphoto",   "zelkclean", "zelkram",          "zelkpulse",    "zelkkill",       "zelkvolt",
    "zelkdisplay", "zelkinput", "zelkagentbrowser", "zelkremote",   "zelklink",       "zelkbeam",
    "zelknet",     "zelkdns",   "zelkproxy",        "zelktor",      "zelkdownloader", "zelktorrent",
    "zelkman",     "zelkterm",  "zelkdb",           "zelkserve",    "zelkpass",       "zelkcontainer",
    "zelkdisk",    "zelkgit",   "zelkwall",         "zelkvm",       "zelkphone",      "zelkrescue",
    "zelksmart",   "zelkvpn",   "zelkbackup",
};

// Names that members carried before they were renamed, plus one short name in common use.
constexpr std::array<std::pair<std::string_view, ZelkAppIdentity>, 5> kLegacyNames{{
    {"zelkagent", ZelkAppIdentity::zelkAgentBrowser},
    {"zelkprivacylens", ZelkAppIdentity::zelkCloak},
    {"zelklens", ZelkAppIdentity::zelkCloak},
    {"zelkhandoff", ZelkAppIdentity::zelkShare},
    {"zelknote", ZelkAppIdentity::zelkNotePlus},
}};

// The cast covers each member because the enumerators run from 0 without gaps; the alias zelkAgent
// shares a value and gets no entry of its own.
constexpr std::array<ZelkAppIdentity, kZelkAppIdentityCount> makeAll() {
    std::array<ZelkAppIdentity, kZelkAppIdentityCount> all{};
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<ZelkAppIdentity>(i);
    return all;
}
constexpr auto kAll = makeAll();

// The last non-empty piece between dots, or the whole name when there is none.
std::string_view lastPiece(std::string_view name) {
    std::string_view last;
    std::size_t start = 0;
    while (start <= name.size()) {
        auto dot = name.find('.', start);
        if (dot == std::string_view::npos)
            dot = name.size();
        // Empty pieces are skipped, so "com.example.zelkclip." still gives "zelkclip".
        if (dot > start)
            last = name.substr(start, dot - start);
        // Without a further dot, dot equals the length, so this steps past the end and stops the
        // loop.
        start = dot + 1;
    }
    return last.empty() ? name : last;
}

// Keeps letters, marks and digits of any script.
std::string alphanumericsOnly(const std::string& text) {
    // Whole code points are tested, because a letter outside the basic plane would be two
    // surrogates in QString's UTF-16.
    const auto scalars = QString::fromStdString(text).toUcs4();
    QString kept;
    for (char32_t scalar : scalars) {
        if (QChar::isLetterOrNumber(scalar) || QChar::isMark(scalar))
            kept.append(QString::fromUcs4(&scalar, 1));
    }
    return kept.toStdString();
}

// An absent key and a value that is not a string both give nullopt, so the caller can try its next
// source.
std::optional<std::string> infoString(std::string_view key) {
    auto value = platform::services().bundle->infoValue(key);
    if (value && value->is_string())
        return value->get<std::string>();
    return std::nullopt;
}

} // namespace

const std::array<ZelkAppIdentity, kZelkAppIdentityCount>& allAppIdentities() {
    return kAll;
}

std::string_view toRaw(ZelkAppIdentity app) {
    return kRawValues[static_cast<std::size_t>(app)];
}

std::optional<ZelkAppIdentity> appIdentityFromRaw(std::string_view raw) {
    for (std::size_t i = 0; i < kRawValues.size(); ++i)
        if (kRawValues[i] == raw)
            return static_cast<ZelkAppIdentity>(i);
    return std::nullopt;
}

nlohmann::json toJSON(ZelkAppIdentity app) {
    return std::string(toRaw(app));
}

ZelkAppIdentity appIdentityFromJSON(const nlohmann::json& value) {
    // Tested first because get_ref on another type would throw nlohmann's own type error instead
    // of DecodeError.
    if (!value.is_string())
        throw zelk::json::DecodeError("an application identity is a string");
    const auto& text = value.get_ref<const std::string&>();
    if (auto app = appIdentityFromRaw(text))
        return *app;
    throw zelk::json::DecodeError("unknown application identity \"" + text + "\"");
}

namespace ZelkAppIdentities {

std::optional<ZelkAppIdentity> resolve(std::string_view name) {
    // "com.example.Zelk-Clip" becomes "Zelk-Clip", then "zelk-clip", then "zelkclip", which is
    // index 7.
    const std::string key = alphanumericsOnly(zelk::unicode::lowercased(lastPiece(name)));
    for (const auto& [legacy, app] : kLegacyNames)
        if (legacy == key)
            return app;
    return appIdentityFromRaw(key);
}

std::optional<ZelkAppIdentity> current() {
    for (const char* key : {"CFBundleIdentifier", "CFBundleDisplayName", "CFBundleName"}) {
        // A value that is present but resolves to nothing does not end the search; the next key is
        // tried.
        if (auto value = infoString(key))
            if (auto app = resolve(*value))
                return app;
    }
    return resolve(program_invocation_short_name);
}

} // namespace ZelkAppIdentities
