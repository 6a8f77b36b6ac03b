#pragma once
// Small helpers for widget tests: names long enough to make layouts give way, and letting posted
// events (deferred deletions included) run.
#include <string>

#include <QApplication>
#include <QEvent>

namespace zelk::test {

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

} // namespace zelk::test
