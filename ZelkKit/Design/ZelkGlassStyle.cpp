#include "ZelkKit/Design/ZelkGlassStyle.hpp"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QIcon>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>
#include <QWidget>

#include "ZelkKit/Design/ChromatophoreTheme.hpp"
#include "ZelkKit/Design/ZelkSymbols.hpp"

namespace {

// A glass colour (translucent white or a tint) as it shows on the ground.
QColor over(const ZelkColor& color, const QColor& ground) {
    const double a = color.alpha;
    return QColor::fromRgbF(static_cast<float>(color.red * a + ground.redF() * (1 - a)),
                            static_cast<float>(color.green * a + ground.greenF() * (1 - a)),
                            static_cast<float>(color.blue * a + ground.blueF() * (1 - a)));
}

// A control whose value the wheel steps: sliders, drop-downs, spin boxes. Scroll bars are not: the
// wheel is what they are for.
bool stepsValueOnWheel(const QObject* object) {
    return (qobject_cast<const QAbstractSlider*>(object) && !qobject_cast<const QScrollBar*>(object)) ||
           qobject_cast<const QComboBox*>(object) || qobject_cast<const QAbstractSpinBox*>(object);
}

// On a page that scrolls; a control standing alone (the quick panel's sliders) keeps the wheel.
bool insideScrollingArea(const QWidget* widget) {
    for (const QWidget* parent = widget->parentWidget(); parent && !parent->isWindow(); parent = parent->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(parent))
            return true;
    return false;
}

} // namespace

ZelkGlassStyle::ZelkGlassStyle() = default;

QPalette ZelkGlassStyle::menuPalette() {
    const QColor ground(13, 28, 56); // the navy of the quick panel and the overlays
    const QColor text = over(ZelkGlassTokens::textPrimary, ground);
    const QColor muted = over(ZelkGlassTokens::textMuted, ground);
    const QColor control = over(ZelkGlassTokens::surface2, ground);
    QPalette palette(text, control, over(ZelkGlassTokens::borderStrong, ground), ground.darker(150),
                     over(ZelkGlassTokens::borderSubtle, ground), text, Qt::white, ground, ground);
    palette.setColor(QPalette::AlternateBase, over(ZelkGlassTokens::surface1, ground));
    palette.setColor(QPalette::Highlight,
                     over(accentColor(ZelkProductPalette::deepCobalt).withAlpha(0.35), ground));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, muted);
    palette.setColor(QPalette::Link, accentColor(ZelkProductPalette::deepCobalt).toQColor());
    palette.setColor(QPalette::ToolTipBase, ground);
    palette.setColor(QPalette::ToolTipText, text);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, muted);
    palette.setColor(QPalette::Disabled, QPalette::Button, ground);
    return palette;
}

void ZelkGlassStyle::glassScrollBar(QScrollBar& bar) {
    bar.setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
                       "QScrollBar::handle:vertical { background: rgba(255,255,255,56);"
                       " border-radius: 3px; min-height: 28px; }"
                       "QScrollBar::handle:vertical:hover { background: rgba(255,255,255,92); }"
                       "QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }"
                       "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"));
}

void ZelkGlassStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const {
    if (element == PE_PanelButtonTool && option->state.testFlag(State_AutoRaise)) {
        const bool pressed = option->state & (State_Sunken | State_On);
        if (!pressed && !option->state.testFlag(State_MouseOver))
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(ZelkGlassTokens::textPrimary.withAlpha(pressed ? 0.22 : 0.12).toQColor());
        painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        painter->restore();
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

QIcon ZelkGlassStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                                   const QWidget* widget) const {
    // The overflow button of menu bars and horizontal tool bars.
    if (standardIcon == SP_ToolBarHorizontalExtensionButton) {
        const QPalette palette = widget ? widget->palette() : QApplication::palette();
        const double ratio = widget ? widget->devicePixelRatioF() : qApp->devicePixelRatio();
        return QIcon(ZelkSymbols::pixmap("chevron.right.2", palette.color(QPalette::ButtonText), 16, ratio));
    }
    // A message box's symbol (the file dialog's "replace?" question among them), in the glass tints
    // on the dark box instead of the platform's light pictures.
    const auto messageSymbol = [&](const char* name, const ZelkColor& tint) {
        const double ratio = widget ? widget->devicePixelRatioF() : qApp->devicePixelRatio();
        return QIcon(ZelkSymbols::pixmap(name, tint.toQColor(), pixelMetric(PM_MessageBoxIconSize, option, widget),
                                         ratio));
    };
    switch (standardIcon) {
    case SP_MessageBoxWarning: return messageSymbol("exclamationmark.triangle.fill", ZelkGlassTokens::warning);
    case SP_MessageBoxCritical: return messageSymbol("xmark.octagon.fill", ZelkGlassTokens::danger);
    case SP_MessageBoxInformation: return messageSymbol("info.circle", ZelkGlassTokens::textPrimary);
    case SP_MessageBoxQuestion: return messageSymbol("questionmark.circle", ZelkGlassTokens::textPrimary);
    default: break;
    }
    return QProxyStyle::standardIcon(standardIcon, option, widget);
}

int ZelkGlassStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                              QStyleHintReturn* returnData) const {
    // Buttons of dialogs (Yes, No, Save, Cancel) show their words only: the platform's coloured
    // pictures beside them do not belong on the glass.
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void ZelkGlassStyle::polish(QApplication* application) {
    QProxyStyle::polish(application);
    // Palettes by class: they reach every menu bar, menu, combo box and combo list wherever it is
    // made (the items of a combo list are drawn in the menu palette of the application, whatever
    // the list's), and a file dialog or a message box (the file dialog's questions) passes its own
    // on to the fields, lists and buttons Qt makes in it. Colours a widget or its parents set themselves still come first.
    const QPalette glass = menuPalette();
    for (const char* className :
         {"QMenuBar", "QMenu", "QComboBox", "QComboBoxPrivateContainer", "QFileDialog", "QMessageBox"})
        QApplication::setPalette(glass, className);
    // Tool tips: the label Qt shows them in is made anew for each tip.
    QToolTip::setPalette(glass);
    application->installEventFilter(this);
}

void ZelkGlassStyle::unpolish(QApplication* application) {
    application->removeEventFilter(this);
    QProxyStyle::unpolish(application);
}

void ZelkGlassStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    // Qt gives a wheel-focus control the focus as the wheel turns over it, before anyone sees the
    // wheel: such controls take focus by click and tab only, so that "has focus" below means the
    // person chose the control.
    if (stepsValueOnWheel(widget) && widget->focusPolicy() == Qt::WheelFocus)
        widget->setFocusPolicy(Qt::StrongFocus);
}

bool ZelkGlassStyle::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel && stepsValueOnWheel(watched)) {
        const auto* control = static_cast<QWidget*>(watched);
        if (!control->hasFocus() && insideScrollingArea(control)) {
            // Consumed here but left unaccepted: Qt passes the wheel on to the parents, up to the
            // scrolling area.
            event->ignore();
            return true;
        }
    }
    return QProxyStyle::eventFilter(watched, event);
}
