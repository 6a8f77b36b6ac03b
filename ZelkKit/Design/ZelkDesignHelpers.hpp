#pragma once
// Small shared pieces of the glass look: the continuous-corner rounded rectangle that every card,
// button and capsule is drawn with, the text styles as pixel sizes, and the two rules for text
// that comes from data (plain-text labels and tool tips, "&" escaped in button and menu titles).
#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <QString>

class QLabel;
class QWidget;

// A rounded rectangle whose corners ease into the straight sides (curvature grows from zero
// instead of jumping to 1/r as a circular arc does). Each corner spans about 1.3 x radius along
// its sides; the radius is clamped so that opposite corners never overlap. A radius of 0 or less
// gives the plain rectangle.
QPainterPath zelkContinuousRoundedRect(const QRectF& rect, double radius);
// A capsule: the rectangle with fully round short ends.
QPainterPath zelkCapsule(const QRectF& rect);
// The path inset by half a line width, so that a 1-unit stroke lies inside the shape's edge.
QRectF zelkStrokeBorderRect(const QRectF& rect, double lineWidth = 1.0);

enum class ZelkTextStyle { headline, body, callout, subheadline, footnote, caption, caption2 };

// Pixel size of a text style: headline 13 bold, body 13, callout 12, subheadline 11, footnote,
// caption and caption2 10.
int zelkTextStylePixelSize(ZelkTextStyle style);
// The application font at the style's pixel size; headline is bold, the others regular unless a
// weight is given.
QFont zelkFont(ZelkTextStyle style);
QFont zelkFont(ZelkTextStyle style, QFont::Weight weight);
// The application font at a pixel size. Qt keeps pixel sizes whole: a fractional size (12.5) is
// rounded half away from zero.
QFont zelkSystemFont(double pixelSize, QFont::Weight weight = QFont::Normal);

// A label for text that comes from outside (display names, messages, file names): shown as plain
// text, never interpreted as rich text.
QLabel* zelkPlainLabel(const QString& text, QWidget* parent = nullptr);
// A tool tip for text that comes from outside. Qt shows a tip as rich text whenever it looks like
// some, so the text is escaped and handed over as rich text that shows its characters as they
// are, blanks and line breaks included. Lines longer than zelkToolTipLineWidth() are broken at
// blanks (a blank where a line breaks stays at its end), and a word longer than a line between
// its characters.
QString zelkPlainToolTip(const QString& text);
// The widest line of such a tip in QToolTip::font(): about 60 characters, less on a screen too
// narrow for that.
qreal zelkToolTipLineWidth();
// A button or menu title built from data: every "&" doubled so that none becomes a mnemonic.
QString zelkEscapeMnemonics(const QString& title);
