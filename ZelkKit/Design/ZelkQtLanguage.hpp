#pragma once
// Qt's own texts (the file dialog, standard buttons, a text field's context menu) in the interface
// language, from the translations Qt ships (qtbase_<language>.qm in Qt's translations folder), and
// the interface language for the kit's parts that have no view model to ask (the window buttons).
#include <QString>

#include "ZelkKit/Localization/ZelkLanguage.hpp"

// Installs Qt's translation for `language` in place of the one installed before (none for English,
// or when Qt ships none for the language: Qt's English texts then) and tells every widget that the
// language changed. Returns whether a translation for `language` is installed now.
bool zelkApplyQtLanguage(ZelkLanguage language);

// The language last applied; English before the first.
ZelkLanguage zelkQtLanguage();

// The folder Qt's translations are read from.
QString zelkQtTranslationsFolder();
