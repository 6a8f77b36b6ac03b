/*
 * Two widgets let the user pick an interface language or follow the system's: a combo box with an
 * optional title, and a capsule button that opens a menu. Both pass a choice to
 * zelkApplyLanguageSelection, which hands it to ZelkLanguage, updates the widget's
 * follow-the-system state and then calls the owner's callback. The language a widget shows is a
 * separate value: the owner changes it through setLanguage, and the picker can also read it from a
 * binding. Each widget rereads the follow-the-system preference when it is shown. The free
 * functions near the top turn a language into a locale or layout direction for other widgets.
 */
#include "ZelkKit/Design/ZelkLanguagePicker.hpp"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSignalBlocker>

#include "ZelkKit/Design/ChromatophoreTheme.hpp"
#include "ZelkKit/Design/ZelkDesignHelpers.hpp"
#include "ZelkKit/Design/ZelkSymbols.hpp"
#include "ZelkKit/Localization/ZelkLocalization.hpp"

namespace {

// Shares the combo's item data with the languages' raw values, so no language may have this raw
// value.
constexpr const char* kSystemTag = "system";

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString languageTitle(ZelkLanguage language) {
    return qs(zelkText("Language", "Dil", std::nullopt, language));
}

// A combo box whose follow-the-system caption is read again each time the list opens.
class LanguageComboBox : public QComboBox {
public:
    // `beforePopup` must not be empty: showPopup calls it without a check.
    explicit LanguageComboBox(std::function<void()> beforePopup, QWidget* parent)
        : QComboBox(parent), beforePopup_(std::move(beforePopup)) {}
    void showPopup() override {
        // Runs before the base class opens the list, so the list already has the new caption.
        beforePopup_();
        QComboBox::showPopup();
    }

private:
    std::function<void()> beforePopup_;
};

} // namespace

Qt::LayoutDirection layoutDirection(ZelkLanguage language) {
    return language.isRTL() ? Qt::RightToLeft : Qt::LeftToRight;
}

QLocale zelkLocale(ZelkLanguage language) {
    return QLocale(qs(language.locale()));
}

// Does nothing for a null widget, as does zelkContentLayoutDirection.
void zelkLocaleEnvironment(QWidget* widget, ZelkLanguage language) {
    if (widget)
        widget->setLocale(zelkLocale(language));
}

void zelkContentLayoutDirection(QWidget* widget, ZelkLanguage language) {
    if (widget)
        widget->setLayoutDirection(layoutDirection(language));
}

// --- State -----------------------------------------------------------------------------------

ZelkLanguagePickerState::ZelkLanguagePickerState() : isFollowingSystem(ZelkLanguage::isFollowingSystem()) {}

void ZelkLanguagePickerState::syncFromDefaults() {
    const bool following = ZelkLanguage::isFollowingSystem();
    // Written only on a difference, so showing a widget with an unchanged preference causes no
    // write.
    if (following != isFollowingSystem.get())
        isFollowingSystem = following;
}

// The words are in `language`, but the name in parentheses is the system language's own name for
// itself. An English picker on a German system shows "System Language (", then German's native
// name, then ")".
QString zelkSystemLanguageCaption(ZelkLanguage language) {
    return qs(zelkText("System Language", "Sistem Dili", std::nullopt, language)) + QStringLiteral(" (") +
           qs(ZelkLanguage::systemResolved().nativeName()) + QStringLiteral(")");
}

// In both branches `state` is written before `onSelect` runs and is not touched afterwards. Keep
// that order: the callback may delete the widget that owns the state. An empty `onSelect` is
// allowed.
void zelkApplyLanguageSelection(const ZelkLanguageSelection& selection, ZelkLanguagePickerState& state,
                                const std::function<void(ZelkLanguage)>& onSelect) {
    // No explicit value means the system row was chosen.
    if (auto language = selection.explicitValue()) {
        ZelkLanguage::setCurrent(*language);
        state.isFollowingSystem = false;
        if (onSelect)
            onSelect(*language);
        return;
    }
    state.isFollowingSystem = true;
    ZelkLanguage::applyFollowSystem([&] {
        // The owner is told the language the system resolves to, not that the system is being
        // followed.
        const ZelkLanguage system = ZelkLanguage::systemResolved();
        if (onSelect)
            onSelect(system);
    });
}

// --- Picker ----------------------------------------------------------------------------------

ZelkLanguagePicker::ZelkLanguagePicker(std::optional<QString> title, ZelkLanguage language, bool showTitle,
                                       std::function<void(ZelkLanguage)> onSelect, QWidget* parent)
    : QWidget(parent), title_(title ? *title : languageTitle(language)), language_(language),
      showTitle_(showTitle), onSelect_(std::move(onSelect)) {
    build();
}

// The delegated constructor builds the whole widget first, from one read of the binding; only then
// are the getter and the subscription set. Without `observe`, the binding is still read again on
// each show and after each choice.
ZelkLanguagePicker::ZelkLanguagePicker(std::optional<QString> title, ZelkBinding<ZelkLanguage> selection,
                                       bool showTitle, QWidget* parent)
    : ZelkLanguagePicker(
          std::move(title), selection.get(), showTitle,
          [set = selection.set](ZelkLanguage language) { set(language); }, parent) {
    bindingGet_ = selection.get;
    if (selection.observe)
        bindingSubscription_ = selection.observe([this] { readBinding(); });
}

// Does nothing for a picker made without a binding, so userChose can call it for both kinds.
void ZelkLanguagePicker::readBinding() {
    if (bindingGet_)
        setLanguage(bindingGet_());
}

ZelkLanguagePicker::~ZelkLanguagePicker() = default;

void ZelkLanguagePicker::build() {
    // Must exist before syncCombo below, which reads it through selection().
    uiState_ = std::make_unique<ZelkLanguagePickerState>();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    titleLabel_ = zelkPlainLabel(title_, this);
    titleLabel_->setVisible(showTitle_);
    layout->addWidget(titleLabel_);

    combo_ = new LanguageComboBox([this] { refreshRows(); }, this);
    combo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Without a title the combo may stretch with the layout, but only between 190 and 260.
    if (!showTitle_) {
        combo_->setMinimumWidth(190);
        combo_->setMaximumWidth(260);
        combo_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    layout->addWidget(combo_);

    // The system row must stay at index 0, where refreshRows rewrites its text. The separator
    // takes index 1 and the languages start at 2.
    combo_->addItem(systemMenuLabel(), QString::fromLatin1(kSystemTag));
    combo_->insertSeparator(1);
    for (const auto& language : ZelkLanguage::sortedCases())
        combo_->addItem(QString::fromStdString(language.displayName()), qs(language.rawValue()));
    // Selects the starting row before the signal and the state subscription are connected.
    syncCombo();

    // Only the user's choices (activated), never programmatic index changes, store anything.
    QObject::connect(combo_, &QComboBox::activated, this, [this](int index) { userChose(index); });
    stateSubscription_ = uiState_->isFollowingSystem.subscribe([this](bool) { syncCombo(); });
}

void ZelkLanguagePicker::refreshRows() {
    const QSignalBlocker blocker(combo_);
    combo_->setItemText(0, systemMenuLabel());
}

// Moves the combo to the row that matches the state, without emitting its signals. A tag that no
// row carries gives index -1, which leaves nothing selected.
void ZelkLanguagePicker::syncCombo() {
    const QSignalBlocker blocker(combo_);
    const auto shown = selection();
    const QString tag = shown.isSystem() ? QString::fromLatin1(kSystemTag) : qs(language_.rawValue());
    combo_->setCurrentIndex(combo_->findData(tag));
}

// `language_` keeps its value while the system is followed, but counts only once that is switched
// off.
ZelkLanguageSelection ZelkLanguagePicker::selection() const {
    return uiState_->isFollowingSystem.get() ? ZelkLanguageSelection::system()
                                             : ZelkLanguageSelection::explicitLanguage(language_);
}

// Changes only what is shown: nothing is stored and `onSelect_` is not called. While the system is
// followed, the system row stays selected.
void ZelkLanguagePicker::setLanguage(ZelkLanguage language) {
    language_ = language;
    refreshRows();
    syncCombo();
}

void ZelkLanguagePicker::userChose(int index) {
    const QString tag = combo_->itemData(index).toString();
    // The owner may replace or delete this picker while it is told of the choice.
    const QPointer<ZelkLanguagePicker> self(this);
    if (tag == QLatin1String(kSystemTag)) {
        zelkApplyLanguageSelection(ZelkLanguageSelection::system(), *uiState_, onSelect_);
    } else if (auto language = ZelkLanguage::fromRawValue(tag.toStdString())) {
        zelkApplyLanguageSelection(ZelkLanguageSelection::explicitLanguage(*language), *uiState_, onSelect_);
    }
    // A picker on a binding shows what the owner holds now, whatever the owner did with the choice.
    if (self) {
        readBinding();
        // Without a binding, this puts the combo back on `language_`, so a newly chosen language
        // stays selected only if the owner called setLanguage from the callback.
        syncCombo();
    }
}

void ZelkLanguagePicker::showEvent(QShowEvent* event) {
    // The preference may have changed elsewhere while the picker was hidden. A change here can
    // already sync the combo with the old `language_`, so the sync below has to come last.
    uiState_->syncFromDefaults();
    if (bindingGet_)
        language_ = bindingGet_();
    refreshRows();
    syncCombo();
    QWidget::showEvent(event);
}

// --- Menu button -----------------------------------------------------------------------------

namespace {
// Both the text size and the side of the globe symbol; sizeHint and paintEvent must use the same
// measures.
constexpr double kLabelPixelSize = 11;
constexpr double kHorizontalPadding = 8;
constexpr double kVerticalPadding = 4;
constexpr double kItemSpacing = 4;
} // namespace

ZelkLanguageMenuButton::ZelkLanguageMenuButton(ZelkLanguage language,
                                               std::function<void(ZelkLanguage)> onSelect, QWidget* parent)
    : QToolButton(parent), language_(language), onSelect_(std::move(onSelect)) {
    setUp();
}

ZelkLanguageMenuButton::ZelkLanguageMenuButton(ZelkBinding<ZelkLanguage> selection, QWidget* parent)
    : ZelkLanguageMenuButton(
          selection.get(), [set = selection.set](ZelkLanguage language) { set(language); }, parent) {}

ZelkLanguageMenuButton::~ZelkLanguageMenuButton() = default;

void ZelkLanguageMenuButton::setUp() {
    uiState_ = std::make_unique<ZelkLanguagePickerState>();
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoRaise(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    setProperty(ZelkSymbols::kNameProperty, QStringLiteral("globe"));
    setToolTip(languageTitle(language_));
    menu_ = new QMenu(this);
    // Filling the menu again at each opening keeps the caption and check mark current, so
    // setLanguage need not touch the menu.
    QObject::connect(menu_, &QMenu::aboutToShow, this, [this] { rebuildMenu(); });
    setMenu(menu_);
    setPopupMode(QToolButton::InstantPopup);
    rebuildMenu();
}

void ZelkLanguageMenuButton::setLanguage(ZelkLanguage language) {
    language_ = language;
    setToolTip(languageTitle(language_));
    // Short codes differ in width, so the layout has to ask for sizeHint again.
    updateGeometry();
    update();
}

void ZelkLanguageMenuButton::rebuildMenu() {
    // Also deletes the old actions, which the menu owns, and their connections with them.
    menu_->clear();
    const bool following = uiState_->isFollowingSystem.get();
    const QPixmap check = ZelkSymbols::pixmap("checkmark", palette().color(QPalette::Text), 12);
    // At most one entry is checked: the system's while following, otherwise the one equal to
    // `language_`.
    const auto addItem = [&](const QString& title, bool checked, const ZelkLanguageSelection& selection) {
        QAction* action = menu_->addAction(zelkEscapeMnemonics(title));
        if (checked) {
            action->setIcon(QIcon(check));
            action->setProperty(ZelkSymbols::kNameProperty, QStringLiteral("checkmark"));
        }
        // `selection` is captured by value because the action fires long after this call's
        // temporaries are gone.
        QObject::connect(action, &QAction::triggered, this,
                         [this, selection] { zelkApplyLanguageSelection(selection, *uiState_, onSelect_); });
    };
    addItem(zelkSystemLanguageCaption(language_), following, ZelkLanguageSelection::system());
    menu_->addSeparator();
    for (const auto& language : ZelkLanguage::sortedCases())
        addItem(QString::fromStdString(language.displayName()), !following && language == language_,
                ZelkLanguageSelection::explicitLanguage(language));
}

QSize ZelkLanguageMenuButton::sizeHint() const {
    const QFontMetricsF metrics(zelkSystemFont(kLabelPixelSize, QFont::DemiBold));
    const double width = kHorizontalPadding * 2 + kLabelPixelSize + kItemSpacing +
                         metrics.horizontalAdvance(qs(language_.shortCode()));
    const double height = std::max(metrics.height(), kLabelPixelSize) + kVerticalPadding * 2;
    // Rounded up so that the content is not cut. A code 14.3 wide gives 16 + 11 + 4 + 14.3 = 45.3,
    // so 46.
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

// Draws everything itself without calling QToolButton, so neither the style's bevel nor its menu
// arrow appears.
void ZelkLanguageMenuButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    painter.fillPath(zelkCapsule(area), ZelkGlassTokens::surface2.toQColor());
    QPen border(ZelkGlassTokens::borderSubtle.toQColor(), 1.0);
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(zelkCapsule(zelkStrokeBorderRect(area)));

    const QColor foreground = ZelkGlassTokens::textPrimary.toQColor();
    const QFont font = zelkSystemFont(kLabelPixelSize, QFont::DemiBold);
    const QString code = qs(language_.shortCode());
    const double textWidth = QFontMetricsF(font).horizontalAdvance(code);
    const double contentWidth = kLabelPixelSize + kItemSpacing + textWidth;
    // Centres globe, gap and code as one block. In a width of 60 with a code 14 wide, the content
    // is 29, so the globe starts at 15.5 and the code at 30.5.
    double x = area.left() + (area.width() - contentWidth) / 2;
    const double middle = area.center().y();
    ZelkSymbols::paint(painter, QRectF(x, middle - kLabelPixelSize / 2, kLabelPixelSize, kLabelPixelSize),
                       "globe", foreground, kLabelPixelSize);
    x += kLabelPixelSize + kItemSpacing;
    painter.setFont(font);
    painter.setPen(foreground);
    painter.drawText(QRectF(x, area.top(), textWidth + 1, area.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     code);
}

void ZelkLanguageMenuButton::showEvent(QShowEvent* event) {
    // Only the state needs refreshing here, since the menu reads it when it opens.
    uiState_->syncFromDefaults();
    QToolButton::showEvent(event);
}
