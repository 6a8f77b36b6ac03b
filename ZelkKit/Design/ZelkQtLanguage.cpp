#include "ZelkKit/Design/ZelkQtLanguage.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

namespace {

ZelkLanguage& applied() {
    static ZelkLanguage language;
    return language;
}

// Owned by the application, so it goes with it.
QPointer<QTranslator>& installed() {
    static QPointer<QTranslator> translator;
    return translator;
}

} // namespace

QString zelkQtTranslationsFolder() {
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

ZelkLanguage zelkQtLanguage() {
    return applied();
}

bool zelkApplyQtLanguage(ZelkLanguage language) {
    auto* application = QCoreApplication::instance();
    if (!application)
        return false;
    if (applied() == language && installed())
        return true;
    const bool changed = applied() != language;
    applied() = language;
    if (QTranslator* old = installed()) {
        QCoreApplication::removeTranslator(old);
        delete old;
    }
    bool loaded = false;
    if (language != ZelkLanguage::en) {
        // The locale's names, most precise first ("pt_BR", then "pt"): Qt's files follow them.
        auto* translator = new QTranslator(application);
        const QLocale locale(QString::fromUtf8(language.rawValue().data(),
                                               static_cast<qsizetype>(language.rawValue().size())));
        if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), zelkQtTranslationsFolder())) {
            loaded = QCoreApplication::installTranslator(translator);
            installed() = translator;
        } else {
            delete translator;
        }
    }
    // Installing or removing a translation tells the widgets already; a language Qt has no
    // translation for changes no translation, and the kit's own texts still follow it.
    if (changed && !loaded) {
        QEvent event(QEvent::LanguageChange);
        QCoreApplication::sendEvent(application, &event);
    }
    return loaded;
}
