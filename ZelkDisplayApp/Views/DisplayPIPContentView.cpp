/*
 * Builds and paints the content of one picture-in-picture window from child widgets that are
 * created once in the constructor and afterwards shown, hidden or refilled. A change in any
 * subscribed state field leads to the same sync(), which reads the state afresh, so no field has
 * to know which widgets depend on it. User actions run the other way: buttons and slider call the
 * callbacks, and what their owner changes in the state comes back through sync(). Hovering is the
 * exception, as the view writes it to the state itself. The frame is painted by the view, beneath
 * its children.
 */
#include "ZelkDisplayApp/Views/DisplayPIPContentView.hpp"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QVBoxLayout>

#include "ZelkDisplayApp/Views/DisplayOSDOverlayController.hpp"
#include "ZelkDisplayApp/Views/StudioWidgets.hpp"
#include "ZelkKit/Design/ChromatophoreTheme.hpp"
#include "ZelkKit/Design/ZelkDesignHelpers.hpp"
#include "ZelkKit/Design/ZelkGlassComponents.hpp"
#include "ZelkKit/Design/ZelkSymbols.hpp"
#include "ZelkKit/Localization/ZelkLocalization.hpp"

namespace {

// Shared by outline(), which gives the mask and the paint clip, and by BorderOverlay, so the
// border keeps following the cut corner when this changes.
constexpr double kCornerRadius = 14;
const QColor kWindowGround(7, 16, 34);
const QColor kBarTint(10, 21, 44);

QColor token(const ZelkColor& color) {
    return color.toQColor();
}

// Takes the colour by value, so the caller's colour, such as accent_, keeps its own alpha. The
// alpha is a fraction from 0 to 1.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

QFont pipFont(double pixelSize, QFont::Weight weight, bool monospaced = false) {
    QFont f = monospaced ? QFont("monospace") : QFont();
    if (monospaced)
        f.setStyleHint(QFont::Monospace);
    // setPixelSize() takes whole pixels, so 11.5 becomes 12 and 10.5 becomes 11.
    f.setPixelSize(static_cast<int>(std::lround(pixelSize)));
    f.setWeight(weight);
    return f;
}

// The label class is a parameter so that the eliding name label gets the same setup as the
// ordinary ones. Plain text format matters for display names: one containing "<b>" is shown as
// typed instead of being read as rich text.
template <class Label = QLabel> Label* plainLabel(QWidget* parent, const QFont& f, const QColor& color) {
    auto* label = new Label(QString(), parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(f);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// A bar drawn on a vertical gradient of the bar tint.
class GradientBar : public QWidget {
public:
    // The top bar goes from 0.92 to 0.55 and the bottom bar from 0.55 to 0.92, so both are densest
    // at the window's edge and thin out towards the picture.
    GradientBar(double topAlpha, double bottomAlpha, QWidget* parent)
        : QWidget(parent), top_(topAlpha), bottom_(bottomAlpha) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, withAlpha(kBarTint, top_));
        gradient.setColorAt(1, withAlpha(kBarTint, bottom_));
        painter.fillRect(rect(), gradient);
    }

private:
    double top_;
    double bottom_;
};

// The colour is a plain field, so setting it repaints nothing: sync() calls update() after
// changing it.
class StatusDot : public QWidget {
public:
    explicit StatusDot(QWidget* parent) : QWidget(parent) { setFixedSize(7, 7); }
    QColor color;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(rect());
    }
};

// The border over everything, which lets every click through.
class BorderOverlay : public QWidget {
public:
    explicit BorderOverlay(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Changed by sync() without a repaint of its own; placeParts(), which sync() calls afterwards,
    // does the update().
    QColor color;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(color, 1.2));
        painter.setBrush(Qt::NoBrush);
        // Half of the 1.2 wide pen falls on each side of the path. The inset of 0.6 keeps the
        // outer half inside the widget, where it would otherwise be cut off.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6), kCornerRadius, kCornerRadius);
    }
};

} // namespace

DisplayPIPRoundButton::DisplayPIPRoundButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(24, 24);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void DisplayPIPRoundButton::setLook(const QString& symbolName, const QColor& symbolColor, double symbolSize,
                                    const QColor& fill) {
    symbol_ = symbolName;
    symbolColor_ = symbolColor;
    symbolSize_ = symbolSize;
    fill_ = fill;
    // symbol_ is private, so this property is how code outside the class can tell which symbol is
    // shown.
    setProperty(ZelkSymbols::kNameProperty, symbolName);
    update();
}

void DisplayPIPRoundButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill_);
    painter.drawEllipse(QRectF(rect()));
    ZelkSymbols::paint(painter, QRectF(rect()), symbol_.toStdString(), symbolColor_, symbolSize_);
}

DisplayPIPContentView::DisplayPIPContentView(std::shared_ptr<DisplayPIPWindowState> state,
                                             ZelkLanguage language, DisplayPIPContentCallbacks callbacks,
                                             QColor accent, QWidget* parent)
    : QWidget(parent), state_(std::move(state)), language_(language), callbacks_(std::move(callbacks)),
      accent_(accent) {
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setMinimumSize(300, 185);
    // The order of creation is the stacking order: the placeholder fills the whole view and must
    // lie under the bars, and the border comes last to lie over all of them.
    buildPlaceholder();
    buildTopBar();
    buildBottomBar();
    border_ = new BorderOverlay(this);

    // The parameter is generic because the fields hold different types, such as strings, an image
    // and a number. The new value is ignored, as sync() reads it from the state.
    auto resync = [this](const auto&) { sync(); };
    subscriptions_.push_back(state_->displayName.subscribe(resync));
    subscriptions_.push_back(state_->latestImage.subscribe(resync));
    subscriptions_.push_back(state_->isHovering.subscribe(resync));
    subscriptions_.push_back(state_->isPinned.subscribe(resync));
    subscriptions_.push_back(state_->opacity.subscribe(resync));
    subscriptions_.push_back(state_->statusText.subscribe(resync));
    subscriptions_.push_back(state_->needsScreenRecordingPermission.subscribe(resync));
    subscriptions_.push_back(state_->capturedResolutionText.subscribe(resync));
    subscriptions_.push_back(state_->estimatedFPS.subscribe(resync));
    // Whether a compositor runs is not part of this window's state, yet sync() needs it for the
    // slider and its tool tip, so it has its own subscription.
    subscriptions_.push_back(DisplayOverlayComposition::composited().subscribe(resync));
    // The build methods leave the name, the pin button's look and the visibility of the parts
    // open; this first pass fills them in from the state.
    sync();
}

DisplayPIPContentView::~DisplayPIPContentView() = default;

// language_ is not changed after construction, so the texts that the build methods set once stay
// right for the view's whole life.
QString DisplayPIPContentView::text(const char* en, const char* tr) const {
    return QString::fromStdString(zelkText(en, tr, std::nullopt, language_));
}

// A stretch above and below keeps the content vertically centred. The status text and the
// permission parts share this space, and sync() shows one or the other.
void DisplayPIPContentView::buildPlaceholder() {
    placeholder_ = new QWidget(this);
    auto* layout = new QVBoxLayout(placeholder_);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    layout->addStretch();
    placeholderSymbol_ = new ZelkSymbolView(QString(), accent_, 28, placeholder_);
    layout->addWidget(placeholderSymbol_, 0, Qt::AlignHCenter);
    placeholderName_ = plainLabel(placeholder_, pipFont(13, QFont::Bold), Qt::white);
    placeholderName_->setAlignment(Qt::AlignCenter);
    layout->addWidget(placeholderName_, 0, Qt::AlignHCenter);
    placeholderText_ =
        plainLabel(placeholder_, pipFont(11.5, QFont::Normal), token(ZelkGlassTokens::textSecondary));
    placeholderText_->setAlignment(Qt::AlignCenter);
    placeholderText_->setWordWrap(true);
    placeholderText_->setContentsMargins(20, 0, 20, 0);
    layout->addWidget(placeholderText_);
    permissionNotice_ =
        plainLabel(placeholder_, pipFont(11.5, QFont::Normal), token(ZelkGlassTokens::textSecondary));
    permissionNotice_->setAlignment(Qt::AlignCenter);
    permissionNotice_->setWordWrap(true);
    permissionNotice_->setContentsMargins(24, 0, 24, 0);
    permissionNotice_->setText(
        text("Grant Screen Recording permission in macOS System Settings to stream live PIP.",
             "Canlı PIP yayını için macOS Sistem Ayarları'ndan Ekran Kaydı izni verin."));
    layout->addWidget(permissionNotice_);
    permissionButton_ =
        new ZelkStyledButton(text("Open Screen Recording Settings", "Ekran Kaydı Ayarlarını Aç"),
                             ZelkPrimaryButtonStyle{}, placeholder_);
    connect(permissionButton_, &QAbstractButton::clicked, this, [this] {
        // Callbacks may be left unset. Calling an empty std::function would throw
        // std::bad_function_call, hence the same test before each call.
        if (callbacks_.onRequestPermission)
            callbacks_.onRequestPermission();
    });
    layout->addWidget(permissionButton_, 0, Qt::AlignHCenter);
    layout->addStretch();
}

void DisplayPIPContentView::buildTopBar() {
    topBar_ = new GradientBar(0.92, 0.55, this);
    auto* row = new QHBoxLayout(topBar_);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    statusDot_ = new StatusDot(topBar_);
    row->addWidget(statusDot_, 0, Qt::AlignVCenter);
    // Name, capsule, then the flexible space: a long name is cut rather than pushing the buttons.
    name_ = plainLabel<StudioElidedLabel>(topBar_, pipFont(11.5, QFont::Bold), Qt::white);
    row->addWidget(name_);
    resolution_ =
        plainLabel(topBar_, pipFont(10, QFont::DemiBold, true), token(ZelkGlassTokens::textSecondary));
    resolution_->setContentsMargins(6, 2, 6, 2);
    // A style sheet colour wins over the palette colour set in plainLabel(), so a later change of
    // the text colour has to be made here. HexArgb writes it as #AARRGGBB, which keeps its alpha.
    resolution_->setStyleSheet("QLabel { background: rgba(255,255,255,26); border-radius: 8px; color: " +
                               token(ZelkGlassTokens::textSecondary).name(QColor::HexArgb) + "; }");
    row->addWidget(resolution_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    refresh_ = new DisplayPIPRoundButton(topBar_);
    refresh_->setLook("arrow.clockwise", Qt::white, 11, QColor(255, 255, 255, 31));
    refresh_->setToolTip(text("Refresh PIP Stream", "PIP Akışını Yenile"));
    connect(refresh_, &QAbstractButton::clicked, this, [this] {
        if (callbacks_.onManualRefresh)
            callbacks_.onManualRefresh();
    });
    row->addWidget(refresh_);
    // No look or tool tip yet: both depend on the pinned state and are set in sync().
    pin_ = new DisplayPIPRoundButton(topBar_);
    connect(pin_, &QAbstractButton::clicked, this, [this] {
        if (callbacks_.onTogglePin)
            callbacks_.onTogglePin();
    });
    row->addWidget(pin_);
    close_ = new DisplayPIPRoundButton(topBar_);
    close_->setLook("xmark", Qt::white, 10.5, withAlpha(token(ZelkGlassTokens::danger), 0.65));
    close_->setToolTip(text("Close PIP Window", "PIP Penceresini Kapat"));
    connect(close_, &QAbstractButton::clicked, this, [this] {
        if (callbacks_.onClose)
            callbacks_.onClose();
    });
    row->addWidget(close_);
}

void DisplayPIPContentView::buildBottomBar() {
    bottomBar_ = new GradientBar(0.55, 0.92, this);
    auto* row = new QHBoxLayout(bottomBar_);
    row->setContentsMargins(12, 7, 12, 7);
    row->setSpacing(8);
    row->addWidget(
        new ZelkSymbolView("circle.lefthalf.filled", token(ZelkGlassTokens::textSecondary), 11, bottomBar_));
    auto* label =
        plainLabel(bottomBar_, pipFont(10.5, QFont::DemiBold), token(ZelkGlassTokens::textSecondary));
    label->setText(text("Opacity", "Opaklık"));
    row->addWidget(label);
    slider_ = new QSlider(Qt::Horizontal, bottomBar_);
    // This has to come before valueChanged is connected. A new slider stands at 0, and the range
    // moves it to 350, which would otherwise be reported as a request for an opacity of 0.35.
    slider_->setRange(kSliderMinimum, kSliderMaximum);
    slider_->setFocusPolicy(Qt::NoFocus);
    slider_->setStyleSheet(
        QString("QSlider::groove:horizontal { height: 4px; background: rgba(255,255,255,40); "
                "border-radius: 2px; } QSlider::sub-page:horizontal { background: %1; "
                "border-radius: 2px; } QSlider::handle:horizontal { background: white; "
                "width: 12px; margin: -4px 0; border-radius: 6px; } "
                "QSlider::sub-page:horizontal:disabled { background: rgba(255,255,255,56); } "
                "QSlider::handle:horizontal:disabled { background: rgba(255,255,255,110); }")
            .arg(accent_.name()));
    // The slider holds whole thousandths, so a value of 725 is passed on as 0.725.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        if (callbacks_.onOpacityChanged)
            callbacks_.onOpacityChanged(value / 1000.0);
    });
    row->addWidget(slider_, 1);
    percent_ = plainLabel(bottomBar_, pipFont(10, QFont::Bold, true), Qt::white);
    // A fixed width keeps the slider from changing length when the text goes from "99%" to "100%".
    percent_->setFixedWidth(34);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(percent_);
}

// Defined here and not in the header because converting a StudioElidedLabel pointer to a QLabel
// pointer needs the complete class.
QLabel* DisplayPIPContentView::nameLabel() const {
    return name_;
}

// StatusDot is local to this file, so the member is a plain QWidget pointer. The cast holds
// because buildTopBar() creates it as a StatusDot.
QColor DisplayPIPContentView::statusDotColor() const {
    return static_cast<StatusDot*>(statusDot_)->color;
}

// Safe to repeat at any time once the widgets exist. It writes nothing to the state, so a change
// cannot set off another one from here.
void DisplayPIPContentView::sync() {
    const auto& s = *state_;
    const bool hasImage = !s.latestImage.get().isNull();
    const bool needsPermission = s.needsScreenRecordingPermission.get();
    const QString name = QString::fromStdString(s.displayName.get());

    // Placeholder.
    placeholder_->setVisible(!hasImage);
    placeholderSymbol_->setSymbolName(needsPermission ? "lock.display" : "rectangle.on.rectangle.angled");
    placeholderName_->setText(name);
    placeholderText_->setVisible(!needsPermission);
    // An unset status text means that no failure is reported, so the connecting message stands in
    // for it.
    placeholderText_->setText(s.statusText.get()
                                  ? QString::fromStdString(*s.statusText.get())
                                  : text("Connecting to display stream...", "Ekran akışına bağlanılıyor..."));
    permissionNotice_->setVisible(needsPermission);
    permissionButton_->setVisible(needsPermission);

    // Top bar.
    static_cast<StatusDot*>(statusDot_)->color =
        token(hasImage ? ZelkGlassTokens::success : ZelkGlassTokens::warning);
    statusDot_->update();
    name_->setText(name);
    const auto& resolution = s.capturedResolutionText.get();
    resolution_->setVisible(!resolution.empty());
    std::string capsule = resolution;
    // A resolution of "2560×1440" and a rate of 8 give "2560×1440 · 8fps". A rate of 0 is left
    // out, and without a resolution the capsule stays hidden whatever the rate is.
    if (s.estimatedFPS.get() >= 1)
        capsule += " · " + std::to_string(s.estimatedFPS.get()) + "fps";
    resolution_->setText(QString::fromStdString(capsule));
    const bool pinned = s.isPinned.get();
    pin_->setLook(pinned ? "pin.fill" : "pin.slash", pinned ? accent_ : token(ZelkGlassTokens::textSecondary),
                  11, pinned ? withAlpha(accent_, 0.24) : QColor(255, 255, 255, 31));
    pin_->setToolTip(pinned ? text("Pinned Always on Top", "Her Zaman Üstte Sabit")
                            : text("Unpinned Window", "Normal Pencere"));

    // Bottom bar: showing the value never writes it back.
    {
        // Without the blocker setValue() would call onOpacityChanged from inside sync(). It ends
        // with these braces, so the user's own drags are still reported.
        const QSignalBlocker blocker(slider_);
        slider_->setValue(static_cast<int>(std::lround(s.opacity.get() * 1000)));
    }
    // Rounded, not cut: 0.57 * 100 comes out slightly below 57 in floating point and would show as
    // 56%.
    percent_->setText(QString::number(std::lround(s.opacity.get() * 100)) + "%");
    // Where nothing blends windows with the desktop a window is opaque whatever it asks for: the
    // slider is off and says why (over the whole bar, as a disabled slider passes the tip on).
    const bool blends = DisplayOverlayComposition::composited().get();
    slider_->setEnabled(blends);
    QPalette percentPalette = percent_->palette();
    percentPalette.setColor(QPalette::WindowText, blends ? QColor(Qt::white) : token(ZelkGlassTokens::textMuted));
    percent_->setPalette(percentPalette);
    bottomBar_->setToolTip(
        blends ? QString()
               : zelkPlainToolTip(text("Opacity needs a compositing manager, and none is running: without one "
                                       "the desktop shows this window fully opaque.",
                                       "Opaklık bir bileştirme yöneticisi (compositor) gerektirir ve çalışan "
                                       "yok: o olmadan masaüstü bu pencereyi tamamen opak gösterir.")));

    const bool overlay = s.isHovering.get() || !hasImage || needsPermission;
    topBar_->setVisible(overlay);
    bottomBar_->setVisible(overlay);
    static_cast<BorderOverlay*>(border_)->color =
        s.isHovering.get() ? withAlpha(accent_, 0.75) : token(ZelkGlassTokens::borderStrong);
    placeParts();
    update();
}

// The view has no layout, so its parts are placed by hand here, after a resize and after each
// sync(). The bars take their height from their size hints and lie over the picture instead of
// shrinking it: in a view 185 high, a bottom bar of 30 starts at 155.
void DisplayPIPContentView::placeParts() {
    placeholder_->setGeometry(rect());
    const int top = topBar_->sizeHint().height();
    topBar_->setGeometry(0, 0, width(), top);
    const int bottom = bottomBar_->sizeHint().height();
    bottomBar_->setGeometry(0, height() - bottom, width(), bottom);
    border_->setGeometry(rect());
    border_->raise();
    border_->update();
}

// Static because the panel hands the same function to its DisplayWindowShape, so the window and
// its content are cut to one shape.
QPainterPath DisplayPIPContentView::outline(QSize size) {
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(), QSizeF(size)), kCornerRadius, kCornerRadius);
    return path;
}

void DisplayPIPContentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Bars and border follow the rounded window: clip them to it, along the same pixels as the
    // window's own cut where nothing blends it (a pixel between the two would show black).
    setMask(DisplayOverlayComposition::coveredPixels(outline(size())));
    placeParts();
}

// The assignment is enough: the subscription runs sync(), which shows the bars and colours the
// border.
void DisplayPIPContentView::enterEvent(QEnterEvent*) {
    state_->isHovering = true;
}
// Qt sends no leave event to a parent when the pointer moves onto one of its children, so the bars
// stay up while their buttons are used.
void DisplayPIPContentView::leaveEvent(QEvent*) {
    state_->isHovering = false;
}

void DisplayPIPContentView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPainterPath shape = outline(size());
    // The clip is for the frame: fillPath() is already round, but drawImage() would paint square
    // corners over it.
    painter.setClipPath(shape);
    painter.fillPath(shape, kWindowGround);
    const QImage& image = state_->latestImage.get();
    if (!image.isNull()) {
        // The whole frame is kept in view and centred. A 1920×1080 frame in a 480×300 view becomes
        // 480×270 and starts at y = 15, with the ground showing above and below.
        QSizeF fitted = QSizeF(image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.drawImage(target, image);
    }
}
