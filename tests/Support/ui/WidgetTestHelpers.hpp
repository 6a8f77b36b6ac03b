#pragma once
// Small helpers for widget tests: names long enough to make layouts give way, letting posted
// events (deferred deletions included) run, and checking a window's cut to a rounded outline.
#include <string>

#include <QApplication>
#include <QEvent>
#include <QRegion>
#include <QTextDocument>
#include <QWidget>
#include <gtest/gtest.h>

namespace zelk::test {

// The text a tool tip shows: Qt's tip label takes it as rich text when it looks like some. Where
// a long line wraps the text holds a line separator (U+2028), with the blank it wraps at before
// it; the text's own line breaks are line feeds.
inline QString shownToolTipLayout(const QString& tip) {
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}
// The lines a tool tip shows, wrapped or not.
inline QStringList shownToolTipLines(const QString& tip) {
    return shownToolTipLayout(tip).replace(QChar::LineSeparator, QLatin1Char('\n')).split(QLatin1Char('\n'));
}
// The whole text of a tool tip, as one reads it: the lines of a wrap taken together again.
inline QString shownToolTip(const QString& tip) {
    return shownToolTipLayout(tip).remove(QChar::LineSeparator);
}
inline QString shownToolTip(const QWidget& widget) { return shownToolTip(widget.toolTip()); }

// A name of exactly `length` characters made of words, starting with `start`.
inline std::string longName(const std::string& start, std::size_t length) {
    std::string name = start + " ";
    while (name.size() < length)
        name += "Wide Gamut Professional Reference ";
    name.resize(length);
    return name;
}

// Runs what has been posted, deferred deletions too, and what that posts in turn.
inline void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
}

// The window is cut to a rounded rectangle filling it: the middle and the middle of each edge
// kept, each corner pixel and the one two in from it cut.
inline void expectCutToRoundedWindow(const QWidget& window, const std::string& when) {
    const QRegion mask = window.mask();
    const int w = window.width(), h = window.height();
    EXPECT_EQ(mask.boundingRect(), QRect(0, 0, w, h)) << when;
    for (const QPoint point : {QPoint(w / 2, h / 2), QPoint(0, h / 2), QPoint(w - 1, h / 2), QPoint(w / 2, 0),
                               QPoint(w / 2, h - 1)})
        EXPECT_TRUE(mask.contains(point)) << when << ": " << point.x() << "," << point.y() << " cut";
    for (const QPoint point : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1), QPoint(2, 2),
                               QPoint(w - 3, 2), QPoint(2, h - 3), QPoint(w - 3, h - 3)})
        EXPECT_FALSE(mask.contains(point)) << when << ": corner " << point.x() << "," << point.y() << " kept";
}

} // namespace zelk::test
