#pragma once
// The one function through which every visible text passes.
#include <optional>
#include <string>
#include <string_view>

#include "ZelkKit/Localization/ZelkLanguage.hpp"

// The text to show in `language`: a non-empty custom override for the key or the English text;
// for English the English text; for Turkish the Turkish text (the English one when it is empty);
// for any other language the catalog entry by key, by English text or through a template (with
// Portuguese (Portugal) falling back to Brazilian and traditional Chinese to simplified); else
// the English text. Callers format numbers and names into both literals first. Never fails.
std::string zelkText(std::string_view en, std::string_view tr, std::optional<std::string_view> key,
                     ZelkLanguage language);
