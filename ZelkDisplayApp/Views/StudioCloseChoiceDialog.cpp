/*
 * Builds and paints the frameless panel that asks whether to keep running or quit, and reports the
 * answer once. The constructor lays out the texts and buttons in the given language and fixes the
 * window to the height they need. Both buttons lead to choose(), which closes the dialog and then
 * runs onChoice, so the caller has to set that function before an answer can come. The window's
 * shape and its painted ground come from the same outline function.
 */
#include "ZelkDisplayApp/Views/StudioCloseChoiceDialog.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ZelkDisplayApp/Views/DisplayOSDOverlayController.hpp"
#include "ZelkDisplayApp/Views/StudioViewSupport.hpp"
#include "ZelkDisplayApp/Views/StudioWidgets.hpp"
#include "ZelkKit/Design/ZelkBrandMark.hpp"
#include "ZelkKit/Design/ZelkDesignHelpers.hpp"
#include "ZelkKit/Design/ZelkGlassComponents.hpp"

namespace {

// Used by both the outline and the border, so the two curves stay together.
constexpr double kCornerRadius = 14;
constexpr int kWidth = 440;

// Passed to the window shape as a function and also called by paintEvent(), so the window is cut
// along the edge that is painted.
QPainterPath outline(QSize size) {
    return zelkContinuousRoundedRect(QRectF(QPointF(), QSizeF(size)), kCornerRadius);
}

} // namespace

StudioCloseChoiceDialog::StudioCloseChoiceDialog(ZelkLanguage language, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
    const auto t = [language](std::string_view en, std::string_view tr) { return studio::text(en, tr, language); };
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("ZelkDisplay"));
    // Blocks the parent window until the question is answered or dismissed, without blocking the
    // application's unrelated windows.
    setWindowModality(Qt::WindowModal);
    // Without a compositor the clear corners would show black.
    new DisplayWindowShape(this, &outline);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 20);
    column->setSpacing(12);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(10);
    heading->addWidget(new ZelkBrandMark(22, ZelkBrandMarkStyle::currentApp(), this));
    title = studioLabel(t("Keep ZelkDisplay running?", "ZelkDisplay çalışmaya devam etsin mi?"), 15, QFont::Bold,
                        ZelkGlassTokens::textPrimary, this);
    title->setWordWrap(true);
    heading->addWidget(title, 1);
    column->addLayout(heading);

    message = studioLabel(
        t("This desktop has no system tray, so once its window is closed ZelkDisplay shows nowhere. In the "
          "background it keeps your hot keys, the night schedule and the display colours working. To open "
          "this window again, start ZelkDisplay again; to quit later, use Quit in its ZelkDisplay menu.",
          "Bu masaüstünde sistem tepsisi yok; penceresi kapandıktan sonra ZelkDisplay hiçbir yerde görünmez. "
          "Arka planda kısayol tuşlarınızı, gece zamanlayıcısını ve ekran renklerini çalışır tutar. Bu "
          "pencereyi yeniden açmak için ZelkDisplay'i tekrar başlatın; daha sonra çıkmak için ZelkDisplay "
          "menüsündeki Çıkış'ı kullanın."),
        12.5, QFont::Normal, ZelkGlassTokens::textSecondary, this);
    message->setWordWrap(true);
    column->addWidget(message);
    auto* note = studioLabel(t("Your choice is remembered: closing the window does the same from now on.",
                               "Seçiminiz hatırlanır: bundan sonra pencereyi kapatmak aynısını yapar."),
                             11.5, QFont::Normal, ZelkGlassTokens::textMuted, this);
    note->setWordWrap(true);
    column->addWidget(note);
    // Plain text keeps Qt from guessing whether a string is rich text.
    for (auto* label : {title, message, note})
        label->setTextFormat(Qt::PlainText);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    quitButton = new ZelkStyledButton(t("Quit", "Çıkış"), ZelkGlassButtonStyle{false}, this);
    keepRunningButton = new ZelkStyledButton(t("Keep Running in the Background", "Arka Planda Çalışmaya Devam Et"),
                                             ZelkPrimaryButtonStyle{}, this);
    buttons->addWidget(quitButton);
    buttons->addWidget(keepRunningButton);
    column->addSpacing(4);
    column->addLayout(buttons);
    connect(keepRunningButton, &QAbstractButton::clicked, this, [this] { choose(Choice::keepRunning); });
    connect(quitButton, &QAbstractButton::clicked, this, [this] { choose(Choice::quit); });
    // Keyboard focus starts on the choice that keeps the application running, so a stray key press
    // does not quit it.
    keepRunningButton->setFocus();
    // The height its wrapped texts take at its width: the layout's own minimum guesses a narrower
    // width and would leave a gap.
    ensurePolished();
    // With its default constraint the layout would set the window's minimum size from its own
    // minimum; the size is given by hand below instead.
    column->setSizeConstraint(QLayout::SetNoConstraint);
    // The width includes the side margins, so the texts wrap within 440 - 2 × 22 = 396 pixels. A
    // longer translation makes the dialog taller, not wider.
    setFixedSize(kWidth, column->totalHeightForWidth(kWidth));
}

// Emptying onChoice before the call means a second click cannot report again, and the function
// stays alive in the local variable while it runs. With no function set the dialog just closes.
// Escape goes through QDialog's reject() and never gets here, so it reports nothing.
void StudioCloseChoiceDialog::choose(Choice choice) {
    accept();
    if (auto callback = std::exchange(onChoice, nullptr))
        callback(choice);
}

void StudioCloseChoiceDialog::paintEvent(QPaintEvent*) {
    // The ground of the quick panel: deep navy under a hairline border.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // An alpha of 250 out of 255 lets a trace of what lies behind show through.
    painter.fillPath(outline(size()), QColor(13, 28, 56, 250));
    painter.setPen(QPen(ZelkGlassTokens::borderSubtle.toQColor(), 1));
    // The painter has no brush set, so this draws only the line and leaves the fill as it is.
    painter.drawPath(zelkContinuousRoundedRect(zelkStrokeBorderRect(QRectF(rect())), kCornerRadius));
}
