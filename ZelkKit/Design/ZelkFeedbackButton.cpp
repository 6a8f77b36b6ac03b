/*
 * Offers one pressable child that opens the feedback page, either a hand-painted icon capsule or a
 * labelled glass button. The constructor picks and builds that child once from the style, and both
 * kinds share the same tool tip and click connection. A press runs open(), which passes the stored
 * application name, version, kind, language and base address to the feedback service. Since the
 * texts are taken from the stored language during construction, the members have to be initialized
 * before the body runs.
 */
#include "ZelkKit/Design/ZelkFeedbackButton.hpp"

#include <cmath>

#include <QHBoxLayout>
#include <QPainter>

#include "ZelkKit/Design/ChromatophoreTheme.hpp"
#include "ZelkKit/Design/ZelkDesignHelpers.hpp"
#include "ZelkKit/Design/ZelkGlassComponents.hpp"
#include "ZelkKit/Design/ZelkSymbols.hpp"
#include "ZelkKit/Localization/ZelkLocalization.hpp"

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// The symbol alone on a small capsule, kept at its own size.
class CompactFeedbackCapsule : public QAbstractButton {
public:
    // These three constants fix the capsule's size: 10 + 2 × 6.5 = 23 wide and 10 + 2 × 3 = 16
    // high. sizeHint() rounds up, so a fractional padding never cuts into the symbol.
    static constexpr double symbolSize = 10;
    static constexpr double horizontalPadding = 6.5;
    static constexpr double verticalPadding = 3;

    explicit CompactFeedbackCapsule(QWidget* parent) : QAbstractButton(parent) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        // paintEvent() draws from the constant itself, so changing this property later does not
        // change the picture.
        setProperty(ZelkSymbols::kNameProperty, QString::fromLatin1(ZelkFeedbackButton::symbol));
    }
    QSize sizeHint() const override {
        return {static_cast<int>(std::ceil(symbolSize + 2 * horizontalPadding)),
                static_cast<int>(std::ceil(symbolSize + 2 * verticalPadding))};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area = rect();
        painter.fillPath(zelkCapsule(area), ZelkGlassTokens::surface2.toQColor());
        painter.setPen(QPen(ZelkGlassTokens::borderSubtle.toQColor(), 1.0));
        painter.setBrush(Qt::NoBrush);
        // The outline follows a rectangle inset by half the line width. Stroked on the full area,
        // half of the line would fall outside the widget and be clipped.
        painter.drawPath(zelkCapsule(zelkStrokeBorderRect(area)));
        QColor color = ZelkGlassTokens::textSecondary.toQColor();
        // The press is shown by fading the symbol alone: an alpha of 1.0 becomes 0.7, while the
        // fill and outline stay as they are.
        if (isDown())
            color.setAlphaF(color.alphaF() * 0.7);
        const QRectF symbolRect(area.center().x() - symbolSize / 2, area.center().y() - symbolSize / 2, symbolSize,
                                symbolSize);
        ZelkSymbols::paint(painter, symbolRect, ZelkFeedbackButton::symbol, color, symbolSize);
    }
};

} // namespace

ZelkFeedbackButton::ZelkFeedbackButton(std::string appName, ZelkAppVersion version, ZelkFeedbackKind kind,
                                       ZelkLanguage language, ZelkFeedbackButtonStyle style,
                                       std::optional<std::string> baseURL, QWidget* parent)
    : QWidget(parent), appName_(std::move(appName)), version_(std::move(version)), kind_(kind),
      language_(language), style_(style), baseURL_(std::move(baseURL)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    if (style_ == ZelkFeedbackButtonStyle::compactIcon) {
        button_ = new CompactFeedbackCapsule(this);
        // The capsule has no text of its own, so the help text doubles as the name that assistive
        // tools read out.
        button_->setAccessibleName(helpText());
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    } else {
        // The title contains "&", which Qt would take as a mnemonic marker. Escaping turns
        // "Feedback & Ideas" into "Feedback && Ideas", which is displayed with a single "&".
        auto* glass = new ZelkStyledButton(zelkEscapeMnemonics(labeledTitle()), ZelkGlassButtonStyle{false}, this);
        glass->setSymbolName(QString::fromLatin1(symbol));
        glass->setLabelFont(zelkTextStylePixelSize(ZelkTextStyle::caption), QFont::Medium);
        button_ = glass;
    }
    button_->setToolTip(helpText());
    row->addWidget(button_);
    QObject::connect(button_, &QAbstractButton::clicked, this, [this] { open(); });
}

QString ZelkFeedbackButton::helpText() const {
    return qs(zelkText("Listening to you — Report a bug or share an idea",
                       "Sizi dinliyoruz — Hata bildir veya fikir paylaş", std::nullopt, language_));
}

QString ZelkFeedbackButton::labeledTitle() const {
    return qs(zelkText("Send Feedback & Ideas", "Geri Bildirim & Fikir Gönder", std::nullopt, language_));
}

// The view borrows the characters of baseURL_ without copying them. Without a base address it
// stays empty, and the service receives nullopt.
void ZelkFeedbackButton::open() const {
    std::optional<std::string_view> base;
    if (baseURL_)
        base = *baseURL_;
    ZelkFeedbackService::openInBrowser(appName_, version_, kind_, language_, base);
}
