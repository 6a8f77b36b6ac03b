#pragma once
// Choosing the interface language: a pop-up picker and a compact globe button with a menu. Both
// offer "follow the system" first and then the 37 languages by English name, store the choice
// through ZelkLanguage and then tell their owner. Also: the locale and writing direction of a
// language applied to a widget tree.
#include <functional>
#include <memory>
#include <optional>

#include <QComboBox>
#include <QLocale>
#include <QToolButton>
#include <QWidget>

#include "ZelkKit/Localization/ZelkLanguage.hpp"
#include "ZelkKit/Utilities/ZelkPublished.hpp"

class QLabel;
class QMenu;

// Right to left for Arabic, Persian and Hebrew, left to right for the others.
Qt::LayoutDirection layoutDirection(ZelkLanguage language);
// The locale whose identifier is the language's tag.
QLocale zelkLocale(ZelkLanguage language);
// Applies the language's locale, or its writing direction, to a widget and its children.
void zelkLocaleEnvironment(QWidget* widget, ZelkLanguage language);
void zelkContentLayoutDirection(QWidget* widget, ZelkLanguage language);

// Whether the stored choice is to follow the system. Each picker owns one; it starts from the
// stored preference and is brought in line with it each time the picker is shown.
class ZelkLanguagePickerState {
public:
    ZelkLanguagePickerState();
    zelk::Published<bool> isFollowingSystem;
    // Reads the stored preference again and assigns only a different value, so observers are not
    // told of a change that did not happen.
    void syncFromDefaults();
};

// A value that someone else owns, read and written through two functions. `observe`, when
// given, calls its argument whenever the owner's value changes, for as long as the returned
// subscription lives.
template <class T> struct ZelkBinding {
    std::function<T()> get;
    std::function<void(T)> set;
    std::function<zelk::Subscription(std::function<void()>)> observe;
};

// A binding to a published value: reads it, assigns it, and observes its assignments.
template <class T> ZelkBinding<T> zelkBinding(zelk::Published<T>& published) {
    return ZelkBinding<T>{[&published] { return published.get(); }, [&published](T value) { published = value; },
                          [&published](std::function<void()> changed) {
                              return published.subscribe([changed = std::move(changed)](const T&) { changed(); });
                          }};
}

// The caption of the follow-the-system row: "System Language (<native name of the system's
// language>)" in `language`, the system's language read at this moment.
QString zelkSystemLanguageCaption(ZelkLanguage language);

// What the user chose in a picker, carried out: store it, update the state, tell the owner.
// Choosing the system stores "system" and hands the system's language to the owner with the
// persistence guard raised, so an owner that stores what it is given keeps "system" stored.
void zelkApplyLanguageSelection(const ZelkLanguageSelection& selection, ZelkLanguagePickerState& state,
                                const std::function<void(ZelkLanguage)>& onSelect);

class ZelkLanguagePicker : public QWidget {
public:
    // An absent title becomes "Language" in the picker's language.
    ZelkLanguagePicker(std::optional<QString> title, ZelkLanguage language, bool showTitle,
                       std::function<void(ZelkLanguage)> onSelect, QWidget* parent = nullptr);
    // The language is the binding's value: read again after every choice, whenever the binding
    // says it changed and each time the picker is shown. A choice is written into the binding.
    ZelkLanguagePicker(std::optional<QString> title, ZelkBinding<ZelkLanguage> selection, bool showTitle,
                       QWidget* parent = nullptr);
    ~ZelkLanguagePicker() override;

    QString title() const { return title_; }
    ZelkLanguage language() const { return language_; }
    bool showsTitle() const { return showTitle_; }
    // The owner passes the language it now holds. Only the display changes; nothing is stored.
    void setLanguage(ZelkLanguage language);

    QString systemMenuLabel() const { return zelkSystemLanguageCaption(language_); }
    // The selection the picker shows.
    ZelkLanguageSelection selection() const;
    ZelkLanguagePickerState& uiState() { return *uiState_; }
    QComboBox* comboBox() const { return combo_; }
    QLabel* titleLabel() const { return titleLabel_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void refreshRows();
    void syncCombo();
    void userChose(int index);
    void readBinding();

    QString title_;
    ZelkLanguage language_;
    bool showTitle_;
    std::function<void(ZelkLanguage)> onSelect_;
    std::function<ZelkLanguage()> bindingGet_;
    std::unique_ptr<ZelkLanguagePickerState> uiState_;
    zelk::Subscription stateSubscription_;
    zelk::Subscription bindingSubscription_;
    QLabel* titleLabel_ = nullptr;
    QComboBox* combo_ = nullptr;
};

// A borderless capsule with a globe and the language's short code that opens the language menu.
class ZelkLanguageMenuButton : public QToolButton {
public:
    ZelkLanguageMenuButton(ZelkLanguage language, std::function<void(ZelkLanguage)> onSelect,
                           QWidget* parent = nullptr);
    explicit ZelkLanguageMenuButton(ZelkBinding<ZelkLanguage> selection, QWidget* parent = nullptr);
    ~ZelkLanguageMenuButton() override;

    ZelkLanguage language() const { return language_; }
    void setLanguage(ZelkLanguage language);
    ZelkLanguagePickerState& uiState() { return *uiState_; }
    // The menu, rebuilt each time it opens (captions and check marks as of that moment).
    QMenu* languageMenu() const { return menu_; }
    void rebuildMenu();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setUp();

    ZelkLanguage language_;
    std::function<void(ZelkLanguage)> onSelect_;
    std::unique_ptr<ZelkLanguagePickerState> uiState_;
    QMenu* menu_ = nullptr;
};
