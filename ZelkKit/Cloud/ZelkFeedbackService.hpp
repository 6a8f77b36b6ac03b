#pragma once
// The road from an application to its maker: the four kinds of feedback, where the feedback
// server lives, the small texts that describe the running application and system, and the
// feedback web page opened in the user's browser with those texts filled in.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ZelkKit/Localization/ZelkLanguage.hpp"
#include "ZelkKit/Utilities/ZelkAppVersion.hpp"

namespace platform {
class Bundle;
}

enum class ZelkFeedbackKind { bug, feature, newApp, general };

inline constexpr std::array<ZelkFeedbackKind, 4> allZelkFeedbackKinds = {
    ZelkFeedbackKind::bug, ZelkFeedbackKind::feature, ZelkFeedbackKind::newApp, ZelkFeedbackKind::general};

// "bug", "feature", "new_app", "general"; reading back is exact and case-sensitive.
std::string_view toRaw(ZelkFeedbackKind kind);
template <> std::optional<ZelkFeedbackKind> fromRaw<ZelkFeedbackKind>(std::string_view raw);
// The symbol the feedback sheet shows for a kind.
std::string_view symbolName(ZelkFeedbackKind kind);
// "Bug Report", "Feature & Improvement", ... in the language.
std::string title(ZelkFeedbackKind kind, ZelkLanguage language);

namespace ZelkFeedbackService {

inline constexpr std::string_view defaultBaseURL = "https://vantelo.com";
inline constexpr std::string_view baseURLDefaultsKey = "com.vantelo.feedbackBaseURL";
inline constexpr std::string_view baseURLEnvironmentVariable = "VANTELO_FEEDBACK_BASE_URL";
inline constexpr int maxScreenshots = 5;
inline constexpr std::int64_t maxScreenshotBytes = 5'242'880;

// The first usable of: the override, the environment variable, the user default, the built-in
// address. Blank values pass on; the chosen one is trimmed of white space, then of "/" at both
// ends.
std::string resolvedBaseURL(std::optional<std::string_view> override = std::nullopt);
// Lower-cased, letters, marks and digits only: "Zelk Display!" -> "zelkdisplay".
std::string normalizedAppSlug(std::string_view appName);
// The bundle's display name, else its name, else the process name (each trimmed and only when not
// blank), else the fallback unchanged.
std::string resolvedCurrentAppName(const platform::Bundle& bundle, std::string_view fallback);
// The running system in one line, as the platform words it ("Linux 6.1.0 (x86_64)").
std::string currentOSDescription();

// Whether a base address may receive feedback: https to any host, or http to this machine only
// (localhost, 127.0.0.0/8, [::1]); a host is required and no user information, query or fragment.
bool isAcceptableBaseURL(std::string_view base);
// Percent-encodes everything but the unreserved characters A-Z a-z 0-9 - . _ ~ (so "+", "&", "="
// and blanks are encoded too).
std::string percentEncodeQueryValue(std::string_view value);

// The feedback page: <base>/tr/geri-bildirim for Turkish, <base>/<tag>/feedback otherwise, with
// type, source, os, app (when the slug is not empty) and version (when not empty) as the query.
// nullopt when the base address is not acceptable.
std::optional<std::string> webFeedbackURL(std::string_view appName, const ZelkAppVersion& version,
                                          ZelkFeedbackKind kind, ZelkLanguage language,
                                          std::optional<std::string_view> baseURL = std::nullopt);
// Posted (object: the application's name) when the feedback page could not be opened (its address
// refused, or no program could be started to open it); the application tells the user.
inline constexpr std::string_view feedbackPageUnavailableNotification = "com.vantelo.feedbackPageUnavailable";

// Hands webFeedbackURL to the platform's workspace; false when the address is refused or the
// workspace cannot open it. A failure, also one the opener reports later from the main executor,
// is one warning line in the application's log and feedbackPageUnavailableNotification.
bool openInBrowser(std::string_view appName, const ZelkAppVersion& version, ZelkFeedbackKind kind,
                   ZelkLanguage language, std::optional<std::string_view> baseURL = std::nullopt);

} // namespace ZelkFeedbackService
