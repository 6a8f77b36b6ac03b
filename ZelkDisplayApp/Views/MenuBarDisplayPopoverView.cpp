/*
 * Fills the tray icon's quick panel and keeps it in step with the view model. The constructor
 * builds the fixed frame, subscribes, and then runs the three sync methods once; later changes run
 * the sync method they concern. Display rows are matched by display ID and reused, whereas preset
 * buttons are thrown away and made again. A private layout shares the panel's fixed width among
 * the small buttons, and the panel paints its own rounded ground.
 */
#include "ZelkDisplayApp/Views/MenuBarDisplayPopoverView.hpp"

#include <algorithm>
#include <numeric>

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "ZelkDisplayApp/Views/DisplayOSDOverlayController.hpp"
#include "ZelkDisplayApp/Views/StudioViewSupport.hpp"
#include "ZelkDisplayApp/Views/StudioWidgets.hpp"
#include "ZelkKit/Design/ZelkDesignHelpers.hpp"
#include "ZelkKit/Design/ZelkGlassComponents.hpp"
#include "ZelkKit/Design/ZelkSymbols.hpp"

using studio::DoubleSliderMapping;

namespace {

// The panel's buttons are small controls: a smaller title and less padding than the studio's.
// The panel keeps its width whatever the titles: a button may shrink below its title, which it
// then ends in "…".
ZelkStyledButton* smallButton(QWidget* parent) {
    // Made without a title, which the caller sets.
    auto* button = new ZelkStyledButton(QString(), ZelkGlassButtonStyle{false}, parent);
    button->setLabelFont(11, QFont::Medium);
    button->setPadding(8, 5);
    // Preferred lets a layout squeeze the button below its size hint, while Fixed keeps its
    // height.
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return button;
}

// Buttons side by side from the leading edge, each at the width its title asks for. A row too
// narrow for all of them takes the room from the widest: going from the narrowest up, a button
// keeps its whole width when that leaves every wider one kMinimumShare, else it and the wider ones
// share what is left equally. So short titles stay whole beside a long one that ends in "…", and
// titles that are all long give way alike.
class SharedRowLayout : public QLayout {
public:
    static constexpr int kMinimumShare = 64; // a few characters and "…" at the panel's size

    // Passing the parent to QLayout installs this as the parent's layout, so the parent owns it
    // and the caller need not keep a pointer.
    SharedRowLayout(int spacing, QWidget* parent) : QLayout(parent) {
        setContentsMargins(0, 0, 0, 0);
        setSpacing(spacing);
    }
    // QLayout leaves its items to the subclass. Deleting an item does not delete the widget it
    // stands for, which belongs to its parent.
    ~SharedRowLayout() override {
        while (QLayoutItem* item = SharedRowLayout::takeAt(0))
            delete item;
    }

    void addItem(QLayoutItem* item) override { items_.push_back(item); }
    int count() const override { return static_cast<int>(items_.size()); }
    // An index out of range must yield null, not fail: Qt walks a layout's items until it gets
    // null.
    QLayoutItem* itemAt(int index) const override {
        return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
    }
    // Hands the item over to the caller, which has to delete it. QLayout::removeWidget works
    // through this method.
    QLayoutItem* takeAt(int index) override {
        if (index < 0 || index >= count())
            return nullptr;
        QLayoutItem* item = items_[static_cast<std::size_t>(index)];
        items_.erase(items_.begin() + index);
        return item;
    }
    // The row asks for no spare room in either direction.
    Qt::Orientations expandingDirections() const override { return {}; }
    // Both sizes are added up on each call, so there is no cached value that invalidate() would
    // have to drop.
    QSize sizeHint() const override { return total(&QLayoutItem::sizeHint); }
    QSize minimumSize() const override { return total(&QLayoutItem::minimumSize); }

    // Decides the widths from the narrowest button up, then places the buttons in their own order.
    // With 300 pixels, gaps of 6 and hints of 50, 90 and 200, the room is 288: the first two stay
    // whole and the third gets the remaining 148.
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        std::vector<QLayoutItem*> shown;
        // Hidden widgets count as empty, so they take neither width nor a gap. The early return
        // below also keeps n above zero for the divisions.
        for (QLayoutItem* item : items_)
            if (!item->isEmpty())
                shown.push_back(item);
        if (shown.empty())
            return;
        const int n = static_cast<int>(shown.size());
        std::vector<int> widths;
        for (QLayoutItem* item : shown)
            widths.push_back(item->sizeHint().width());
        // Sorts indices and not the widths themselves, so that each width still belongs to the
        // item at the same place in shown. The stable sort keeps equal widths in row order.
        std::vector<std::size_t> narrowestFirst(shown.size());
        std::iota(narrowestFirst.begin(), narrowestFirst.end(), std::size_t{0});
        std::stable_sort(narrowestFirst.begin(), narrowestFirst.end(),
                         [&widths](std::size_t a, std::size_t b) { return widths[a] < widths[b]; });
        int room = rect.width() - (n - 1) * spacing();
        for (int k = 0; k < n; ++k) {
            int& width = widths[narrowestFirst[static_cast<std::size_t>(k)]];
            const int wider = n - k - 1;
            // Dividing what is left each time passes the rounding remainder on to the later
            // buttons: 100 pixels for three long titles become 33, 33 and 34.
            const int share = room / (n - k);
            // A button above its equal share still stays whole if each wider one keeps
            // kMinimumShare. In a room of 288 with hints of 120, 130 and 200, the first may take
            // up to 288 - 128 = 160 and keeps 120; the second exceeds 168 - 64 = 104, so it and
            // the third get 84 each. Hints of 180, 190 and 200 all come down to 96.
            if (width > share && width > room - wider * kMinimumShare)
                width = share;
            room -= width;
        }
        int x = rect.x();
        for (int i = 0; i < n; ++i) {
            QLayoutItem* item = shown[static_cast<std::size_t>(i)];
            // An item's minimum outranks its share, so a row narrower than the sum of the minimums
            // runs past the edge.
            const int width = std::max(item->minimumSize().width(), widths[static_cast<std::size_t>(i)]);
            const QRect place(x, rect.y(), width, rect.height());
            // The positions are worked out from left to right and mirrored here for right-to-left
            // languages. A button at x 0 with width 50 in a row of 300 then sits at x 250. The
            // layout must be installed on a widget, as its direction is read.
            item->setGeometry(QStyle::visualRect(parentWidget()->layoutDirection(), rect, place));
            x += width + spacing();
        }
    }

private:
    // Adds up one kind of size over the items that are not empty: widths of 50, 90 and 200 with
    // gaps of 6 give 352, and the height is that of the tallest. The max keeps a row without items
    // at width 0 instead of minus one gap. Margins are left out because the constructor sets them
    // to 0.
    QSize total(QSize (QLayoutItem::*size)() const) const {
        int width = 0, height = 0, shown = 0;
        for (QLayoutItem* item : items_)
            if (!item->isEmpty()) {
                const QSize s = (item->*size)();
                width += s.width();
                height = std::max(height, s.height());
                ++shown;
            }
        return {width + std::max(0, shown - 1) * spacing(), height};
    }

    // Owned by the layout, in order from the leading edge.
    std::vector<QLayoutItem*> items_;
};

} // namespace

// The buttons are created without titles and the display and preset rows empty; the sync calls at
// the end fill them.
MenuBarDisplayPopoverView::MenuBarDisplayPopoverView(std::shared_ptr<DisplayStudioViewModel> viewModel,
                                                     std::function<void()> onOpenStudio,
                                                     std::function<void()> onQuit, QColor accent,
                                                     QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)), onOpenStudio_(std::move(onOpenStudio)),
      onQuit_(std::move(onQuit)), accent_(accent) {
    // Fixed: a layout constraint that follows the content would let long names widen the panel.
    setFixedWidth(kWidth);
    // Keeps the corners outside the rounded shape clear, since paintEvent fills only the outline.
    setAttribute(Qt::WA_TranslucentBackground);
    // Without a compositor the clear corners of the window showing the panel would show black.
    new DisplayWindowShape(this, &MenuBarDisplayPopoverView::outline);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->addWidget(new ZelkBrandMark(18, ZelkBrandMarkStyle::currentApp(), this));
    header->addWidget(
        studioLabel(QStringLiteral("ZelkDisplay"), 13.5, QFont::Bold, ZelkGlassTokens::textPrimary, this));
    header->addStretch();
    refreshButton = new QToolButton(this);
    refreshButton->setAutoRaise(true);
    refreshButton->setIcon(
        QIcon(ZelkSymbols::pixmap("arrow.clockwise", ZelkGlassTokens::textPrimary.toQColor(), 14)));
    refreshButton->setProperty(ZelkSymbols::kNameProperty, QStringLiteral("arrow.clockwise"));
    header->addWidget(refreshButton);
    column->addLayout(header);
    connect(refreshButton, &QToolButton::clicked, this,
            [this] { viewModel_->refreshDisplays(false, "manual"); });

    column->addWidget(new StudioDivider(this));
    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(12);
    column->addLayout(rowsLayout_);
    column->addWidget(new StudioDivider(this));

    // The presets get a widget of their own, so syncPresets can replace its buttons without
    // touching the rest of the column.
    presetRow_ = new QWidget(this);
    new SharedRowLayout(6, presetRow_);
    column->addWidget(presetRow_);

    auto* quickRow = new QWidget(this);
    auto* quick = new SharedRowLayout(6, quickRow);
    cinemaButton = smallButton(quickRow);
    identifyButton = smallButton(quickRow);
    wakeButton = smallButton(quickRow);
    quick->addWidget(cinemaButton);
    quick->addWidget(identifyButton);
    quick->addWidget(wakeButton);
    column->addWidget(quickRow);
    connect(cinemaButton, &QAbstractButton::clicked, this, [this] { viewModel_->toggleCinemaFocus(); });
    connect(identifyButton, &QAbstractButton::clicked, this, [this] { viewModel_->identifyDisplays(); });
    connect(wakeButton, &QAbstractButton::clicked, this, [this] { viewModel_->wakeAllBlackouts(); });

    auto* bottom = new QHBoxLayout;
    openButton = new ZelkStyledButton(QString(), ZelkPrimaryButtonStyle{}, this);
    openButton->setLabelFont(11, QFont::DemiBold);
    openButton->setPadding(10, 5);
    openButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    resetButton = smallButton(this);
    quitButton = smallButton(this);
    bottom->addWidget(openButton);
    bottom->addStretch();
    bottom->addWidget(resetButton);
    bottom->addWidget(quitButton);
    column->addLayout(bottom);
    // Either callback may be empty, and calling an empty std::function throws, so both are tested
    // first.
    connect(openButton, &QAbstractButton::clicked, this, [this] {
        if (onOpenStudio_)
            onOpenStudio_();
    });
    connect(resetButton, &QAbstractButton::clicked, this, [this] { viewModel_->resetAllGamma(); });
    connect(quitButton, &QAbstractButton::clicked, this, [this] {
        if (onQuit_)
            onQuit_();
    });

    auto& vm = *viewModel_;
    subscriptions_.push_back(vm.displays.subscribe([this](const auto&) { syncDisplays(); }));
    // The settings hold the minimum brightness, which is the lower end of every slider, so a
    // change there updates the rows too.
    subscriptions_.push_back(vm.settings.subscribe([this](const auto&) { syncDisplays(); }));
    subscriptions_.push_back(vm.presets.subscribe([this](const auto&) { syncPresets(); }));
    // The title of the cinema button depends on this state as well as on the language.
    subscriptions_.push_back(vm.isCinemaFocusActive.subscribe([this](bool) { syncTexts(); }));
    subscriptions_.push_back(vm.language.subscribe([this](const auto&) { syncTexts(); }));
    syncDisplays();
    syncPresets();
    syncTexts();
}

// The callbacks capture the panel, and the shared view model may outlive it, so they are released
// before the widgets go.
MenuBarDisplayPopoverView::~MenuBarDisplayPopoverView() {
    subscriptions_.clear();
}

// Matches the rows to the current displays and reuses the widgets of those still present, so a
// slider is not destroyed while it is being dragged. With rows for displays 1 and 2 and a new list
// of 2 and 3, row 2 is kept, row 3 is made and row 1 is deleted.
void MenuBarDisplayPopoverView::syncDisplays() {
    const auto& displays = viewModel_->displays.get();
    const DoubleSliderMapping range(viewModel_->settings.get().minimumSafeBrightness, 1);
    std::vector<DisplayRow> next;
    for (const auto& display : displays) {
        DisplayRow row;
        // Setting the old entry's pointer to null marks it as used. A second display with the same
        // ID then gets widgets of its own, and what is still non-null after the loop belongs to
        // displays that are gone.
        for (auto& existing : rows_)
            if (existing.displayID == display.displayID && existing.row) {
                row = existing;
                existing.row = nullptr; // taken
                break;
            }
        if (!row.row) {
            row.displayID = display.displayID;
            row.row = new QWidget(this);
            auto* stack = new QVBoxLayout(row.row);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(4);
            auto* line = new QHBoxLayout;
            row.symbol = new ZelkSymbolView(QString(), accent_, 13, row.row);
            line->addWidget(row.symbol);
            row.name = studioElidedLabel(QString(), 12, QFont::DemiBold, ZelkGlassTokens::textPrimary, row.row);
            line->addWidget(row.name, 1);
            row.percent =
                studioLabel(QString(), 11, QFont::Bold, ZelkGlassTokens::textPrimary, row.row, true);
            line->addWidget(row.percent);
            stack->addLayout(line);
            row.slider = studioSlider(accent_, row.row);
            stack->addWidget(row.slider);
            // The handler outlives this loop, so it captures the ID by value and not the display,
            // whose list may be replaced.
            const std::uint32_t id = display.displayID;
            // The mapping is built again at each move, because the minimum brightness may have
            // changed since the row was made.
            connect(row.slider, &QSlider::valueChanged, this, [this, id](int position) {
                // The quick panel never asks for the on-screen indicator.
                const DoubleSliderMapping current(viewModel_->settings.get().minimumSafeBrightness, 1);
                viewModel_->setBrightness(current.toValue(position), id, false);
            });
        }
        row.symbol->setSymbolName(display.isBuiltIn ? QStringLiteral("laptopcomputer")
                                                    : QStringLiteral("display"));
        const QString name = QString::fromStdString(display.name);
        row.name->setText(name);
        row.percent->setText(studio::percentText(display.brightness));
        // Reused rows are configured again too, as the minimum may have changed, and this comes
        // before the position is set through the same mapping.
        range.configure(*row.slider);
        studio::syncSlider(*row.slider, range, display.brightness);
        next.push_back(row);
    }
    // deleteLater waits for the event loop, in case a signal from one of these widgets is still
    // being handled.
    for (auto& leftover : rows_)
        if (leftover.row)
            leftover.row->deleteLater();
    rows_ = std::move(next);
    // Puts the rows in display order. For a new row removeWidget finds nothing to remove. A
    // leftover row still in the layout is pushed behind: with row 1 leaving, [1, 2] becomes [2, 1]
    // and then [2, 3, 1] until row 1 is deleted.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        rowsLayout_->removeWidget(rows_[i].row);
        rowsLayout_->insertWidget(static_cast<int>(i), rows_[i].row);
    }
}

// Makes the buttons anew for the first three presets, or for fewer if there are not that many.
void MenuBarDisplayPopoverView::syncPresets() {
    auto* layout = presetRow_->layout();
    for (auto* button : presetButtons) {
        layout->removeWidget(button);
        // The deletion comes later, so the old button is hidden now and does not show among the
        // new ones. Waiting also matters if the presets change while a click on this very button
        // is being handled.
        button->hide();
        button->deleteLater();
    }
    presetButtons.clear();
    const auto& presets = viewModel_->presets.get();
    for (std::size_t i = 0; i < presets.size() && i < 3; ++i) {
        // The handler keeps its own copy, so a click never reaches into a list that has since been
        // replaced. A change of the presets rebuilds the buttons and with them the copies.
        const DisplayPreset preset = presets[i];
        auto* button = smallButton(presetRow_);
        const QString name = QString::fromStdString(preset.name);
        // Preset names are free text. Qt reads "&" in a button's text as a shortcut mark, as in
        // "R&D", and may show a tool tip that looks like HTML as rich text, so each use has its
        // own conversion.
        button->setText(zelkEscapeMnemonics(name));
        button->setToolTip(zelkPlainToolTip(name));
        button->setProperty("zelkPresetID", QString::fromStdString(preset.id.string()));
        connect(button, &QAbstractButton::clicked, this,
                [this, preset] { viewModel_->applyPreset(preset, true, true); });
        layout->addWidget(button);
        presetButtons.push_back(button);
    }
}

// Also runs when cinema focus is switched, since the first title names its state. Preset and
// display names are not translated and have their own sync methods.
void MenuBarDisplayPopoverView::syncTexts() {
    const auto language = viewModel_->language.get();
    const auto t = [language](std::string_view en, std::string_view tr) {
        return studio::text(en, tr, language);
    };
    cinemaButton->setText(viewModel_->isCinemaFocusActive.get() ? t("Cinema ON", "Sinema AÇIK")
                                                                : t("Cinema Focus", "Sinema Odağı"));
    identifyButton->setText(t("Identify", "Tanımla"));
    wakeButton->setText(t("Wake All", "Uyandır"));
    openButton->setText(t("Open Studio", "Stüdyoyu Aç"));
    resetButton->setText(t("Reset Color", "Sıfırla"));
    quitButton->setText(t("Quit", "Çıkış"));
    refreshButton->setToolTip(t("Refresh Displays", "Ekranları Yenile"));
}

// Shared by the window shape and paintEvent, so the cut edge and the painted ground follow the
// same curve.
QPainterPath MenuBarDisplayPopoverView::outline(QSize size) {
    return zelkContinuousRoundedRect(QRectF(QPointF(), QSizeF(size)), 12);
}

void MenuBarDisplayPopoverView::paintEvent(QPaintEvent*) {
    // The panel's own ground: the navy of the overlays under a hairline border.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    // An alpha of 245 out of 255 lets a little of the desktop through where the window is blended
    // with it.
    painter.fillPath(outline(size()), QColor(13, 28, 56, 245));
    painter.setPen(QPen(ZelkGlassTokens::borderSubtle.toQColor(), 1));
    // A pen is centred on its path, so a line drawn right on the widget's edge would lose half its
    // width; the border therefore gets its own rectangle.
    painter.drawPath(zelkContinuousRoundedRect(zelkStrokeBorderRect(area), 12));
}
