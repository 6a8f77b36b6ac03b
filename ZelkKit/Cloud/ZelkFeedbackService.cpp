/*
 * Chooses the feedback server's address, checks it, builds the feedback page's link and hands it
 * to the desktop's opener. Control runs from openInBrowser through webFeedbackURL, which takes the
 * base from resolvedBaseURL and gives up if isAcceptableBaseURL refuses it. The check must come
 * before a path or query is added, because the rest of the link relies on what it lets through.
 * Nothing is cached here: the environment, user default and services are read again on each call.
 */
#include "ZelkKit/Cloud/ZelkFeedbackService.hpp"

#include <cstdlib>
#include <vector>

#include "ZelkKit/Localization/ZelkLocalization.hpp"
#include "ZelkKit/Utilities/ZelkAppLogger.hpp"
#include "ZelkKit/Utilities/ZelkNotificationCenter.hpp"
#include "ZelkKit/Utilities/ZelkUnicode.hpp"
#include "platform/Services.hpp"

namespace {

struct KindInfo {
    ZelkFeedbackKind kind;
    std::string_view raw;
    std::string_view symbol;
    std::string_view english;
    std::string_view turkish;
};

// Rows must stand in the order of the enumerators, because info() uses the enum value as the
// index: newApp is 2 and so must be the third row. A new kind needs its row here and a larger
// array size.
constexpr std::array<KindInfo, 4> kKinds{{
    {ZelkFeedbackKind::bug, "bug", "ladybug.fill", "Bug Report", "Hata Bildirimi"},
    {ZelkFeedbackKind::feature, "feature", "sparkles", "Feature & Improvement", "Özellik & İyileştirme"},
    {ZelkFeedbackKind::newApp, "new_app", "lightbulb.fill", "New App Idea", "Yeni Program Fikri"},
    {ZelkFeedbackKind::general, "general", "bubble.left.and.bubble.right.fill", "General Feedback",
     "Genel Görüş"},
}};

const KindInfo& info(ZelkFeedbackKind kind) {
    return kKinds[static_cast<std::size_t>(kind)];
}

// Turns a blank value into nullopt, so resolvedBaseURL treats it like a missing setting and moves
// on to the next source.
std::optional<std::string> usable(std::optional<std::string_view> value) {
    if (!value)
        return std::nullopt;
    std::string trimmed = zelk::unicode::trimmed(*value);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

// Inner slashes stay: "//a/b/" gives "a/b". Text of slashes alone gives an empty string, which
// isAcceptableBaseURL later refuses because it has no scheme.
std::string withoutSlashes(std::string text) {
    const auto first = text.find_first_not_of('/');
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of('/');
    return text.substr(first, last - first + 1);
}

bool isAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isUnreserved(char c) {
    return isAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

bool isLoopbackIPv4(std::string_view host) {
    std::vector<int> octets;
    std::string current;
    // The added dot closes the last part, so it goes through the same branch as the others.
    for (char c : std::string(host) + ".") {
        if (c == '.') {
            // The three-digit limit also keeps the value well within what atoi can return.
            if (current.empty() || current.size() > 3)
                return false;
            octets.push_back(std::atoi(current.c_str()));
            current.clear();
        } else if (c >= '0' && c <= '9') {
            current += c;
        } else {
            return false;
        }
    }
    if (octets.size() != 4 || octets[0] != 127)
        return false;
    for (int octet : octets)
        if (octet > 255)
            return false;
    return true;
}

} // namespace

std::string_view toRaw(ZelkFeedbackKind kind) {
    return info(kind).raw;
}

template <> std::optional<ZelkFeedbackKind> fromRaw<ZelkFeedbackKind>(std::string_view raw) {
    for (const auto& entry : kKinds)
        if (entry.raw == raw)
            return entry.kind;
    return std::nullopt;
}

std::string_view symbolName(ZelkFeedbackKind kind) {
    return info(kind).symbol;
}

std::string title(ZelkFeedbackKind kind, ZelkLanguage language) {
    return zelkText(info(kind).english, info(kind).turkish, std::nullopt, language);
}

namespace ZelkFeedbackService {

std::string resolvedBaseURL(std::optional<std::string_view> override) {
    std::optional<std::string> chosen = usable(override);
    if (!chosen) {
        // getenv needs a terminated string, which a string_view does not promise. usable copies
        // the result, so the environment's pointer is not kept.
        const char* environment = std::getenv(std::string(baseURLEnvironmentVariable).c_str());
        if (environment)
            chosen = usable(std::string_view(environment));
    }
    if (!chosen) {
        const auto& defaults = platform::services().defaults;
        if (defaults) {
            const auto stored = defaults->string(baseURLDefaultsKey);
            if (stored)
                chosen = usable(*stored);
        }
    }
    if (!chosen)
        return std::string(defaultBaseURL);
    // webFeedbackURL appends a path starting with "/", so a slash left at the end would be
    // doubled.
    return withoutSlashes(std::move(*chosen));
}

std::string normalizedAppSlug(std::string_view appName) {
    return zelk::unicode::alphanumericsOnly(zelk::unicode::lowercased(appName));
}

std::string resolvedCurrentAppName(const platform::Bundle& bundle, std::string_view fallback) {
    for (std::string_view key : {"CFBundleDisplayName", "CFBundleName"}) {
        const auto value = bundle.infoValue(key);
        if (value && value->is_string()) {
            std::string trimmed = zelk::unicode::trimmed(value->get<std::string>());
            if (!trimmed.empty())
                return trimmed;
        }
    }
    if (const auto& system = platform::services().systemInfo) {
        std::string trimmed = zelk::unicode::trimmed(system->processName());
        if (!trimmed.empty())
            return trimmed;
    }
    return std::string(fallback);
}

std::string currentOSDescription() {
    const auto& system = platform::services().systemInfo;
    return system ? system->osDescription() : std::string("Linux");
}

// Splits the address by hand into scheme, host, port and path and checks the characters of each
// against what is allowed there, so "@", "?" and "#" are refused wherever they stand.
bool isAcceptableBaseURL(std::string_view base) {
    const auto schemeEnd = base.find("://");
    if (schemeEnd == std::string_view::npos)
        return false;
    const std::string scheme = lowerAscii(base.substr(0, schemeEnd));
    if (scheme != "https" && scheme != "http")
        return false;
    const std::string_view rest = base.substr(schemeEnd + 3);
    const auto slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    const std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);

    std::string_view host = authority;
    std::string_view port;
    // An IPv6 host contains colons itself, so the port is looked for after the closing bracket,
    // not at the first colon.
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return false;
        host = authority.substr(0, close + 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return false;
            port = after.substr(1);
        }
        for (char c : host.substr(1, host.size() - 2))
            if (!(isAsciiAlnum(c) || c == ':' || c == '.'))
                return false;
    } else {
        // The first colon ends the host, so "user:pw@host" gives the port "pw@host", which fails
        // the checks below.
        const auto colon = authority.find(':');
        if (colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
            if (port.empty())
                return false;
        }
        for (char c : host)
            if (!(isAsciiAlnum(c) || c == '-' || c == '.'))
                return false;
    }
    if (host.empty() || host == "[]" || port.size() > 5)
        return false;
    for (char c : port)
        if (c < '0' || c > '9')
            return false;
    // With "?" and "#" kept out, the first "?" in the finished link is the one webFeedbackURL
    // adds.
    for (char c : path)
        if (!(isUnreserved(c) || c == '/' || c == '%'))
            return false;

    if (scheme == "https")
        return true;
    // host still includes the brackets of an IPv6 address, so it is compared with them.
    // Lower-casing lets "LocalHost" match.
    const std::string lowerHost = lowerAscii(host);
    return lowerHost == "localhost" || lowerHost == "[::1]" || isLoopbackIPv4(lowerHost);
}

// Works byte by byte, so a UTF-8 letter becomes several escapes: "ö" is the bytes C3 B6 and comes
// out as "%C3%B6".
std::string percentEncodeQueryValue(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(value.size());
    for (char c : value) {
        if (isUnreserved(c)) {
            encoded += c;
        } else {
            // char may be signed; without the cast a byte above 7F could turn negative and index
            // outside kHex.
            const auto byte = static_cast<unsigned char>(c);
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

std::optional<std::string> webFeedbackURL(std::string_view appName, const ZelkAppVersion& version,
                                          ZelkFeedbackKind kind, ZelkLanguage language,
                                          std::optional<std::string_view> baseURL) {
    const std::string base = resolvedBaseURL(baseURL);
    if (!isAcceptableBaseURL(base))
        return std::nullopt;
    std::string url = base;
    if (language == ZelkLanguage::tr) {
        url += "/tr/geri-bildirim";
    } else {
        url += "/";
        url += language.rawValue();
        url += "/feedback";
    }
    std::vector<std::pair<std::string_view, std::string>> items{
        {"type", std::string(toRaw(kind))},
        {"source", "desktop_app"},
        {"os", currentOSDescription()},
    };
    // A name made of punctuation alone gives an empty slug, and the app parameter is then left
    // out.
    const std::string slug = normalizedAppSlug(appName);
    if (!slug.empty())
        items.emplace_back("app", slug);
    if (!version.shortVersion.empty())
        items.emplace_back("version", version.shortVersion);
    // The first pair is joined with "?", the later ones with "&". The names are plain literals, so
    // the values alone are encoded.
    char separator = '?';
    for (const auto& [name, value] : items) {
        url += separator;
        url += name;
        url += '=';
        url += percentEncodeQueryValue(value);
        separator = '&';
    }
    return url;
}

bool openInBrowser(std::string_view appName, const ZelkAppVersion& version, ZelkFeedbackKind kind,
                   ZelkLanguage language, std::optional<std::string_view> baseURL) {
    const auto url = webFeedbackURL(appName, version, kind, language, baseURL);
    // The address is refused, nothing on this system opens web pages, or the opener found no
    // browser: say so, and let the application tell the user.
    auto reportFailure = [app = std::string(appName),
                          url = url ? *url : resolvedBaseURL(baseURL)](std::string_view reason) {
        // The lambda owns its copies of the name and address, since it may run after openInBrowser
        // has returned and the caller's views are gone. For a refused address, url holds the
        // resolved base, so the log can still name it.
        ZelkAppLogger::shared(app).log(ZelkLogLevel::warn, "feedback",
                                       "Could not open the feedback page: " + std::string(reason) + url);
        zelk::NotificationCenter::shared().post(feedbackPageUnavailableNotification, app);
    };
    if (!url) {
        reportFailure("the address is refused: ");
        return false;
    }
    const auto& services = platform::services();
    // The opener may finish after this call has returned. The executor is held weakly so that a
    // pending callback does not keep it alive; once it is gone, a late failure is dropped. Posting
    // makes the log line and the notification run on the main executor.
    auto whenOpenerEnds = [weakExecutor = std::weak_ptr(services.mainExecutor), reportFailure](bool opened) {
        if (auto executor = weakExecutor.lock(); executor && !opened)
            executor->post([reportFailure] { reportFailure("the desktop's opener could not open "); });
    };
    // True means the workspace took the request, not that a page appeared; a failure found later
    // arrives through whenOpenerEnds.
    if (services.workspace && services.workspace->openURL(*url, whenOpenerEnds))
        return true;
    reportFailure("no program opens ");
    return false;
}

} // namespace ZelkFeedbackService
