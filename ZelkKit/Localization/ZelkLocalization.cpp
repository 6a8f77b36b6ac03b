/*
 * Passes each text to the shared store, which holds the overrides and catalogs; nothing is kept
 * here.
 */
#include "ZelkKit/Localization/ZelkLocalization.hpp"

#include "ZelkKit/Localization/ZelkLocalizationStore.hpp"

std::string zelkText(std::string_view en, std::string_view tr, std::optional<std::string_view> key,
                     ZelkLanguage language) {
    return ZelkLocalizationStore::shared().resolve(key, en, tr, language);
}
