#pragma once
// Small shared pieces of the studio views: texts in the interface language, the rounded value
// texts, the accent colour, and the guard that keeps a widget's signals quiet while a view shows
// a published value (so that showing a value never writes it back).
#include <string>
#include <string_view>

#include <QColor>
#include <QString>

#include "ZelkKit/Localization/ZelkLanguage.hpp"
#include "ZelkKit/System/ZelkGlobalHotkey.hpp"

class QObject;
class QSlider;

namespace studio {

// zelkText without a key, as a QString.
QString text(std::string_view en, std::string_view tr, ZelkLanguage language);
// A key combination in this desktop's notation ("Ctrl+Alt+I").
QString keyText(const ZelkHotkeyDescriptor& combination);
// A text that names a key combination at "{key}". Translation catalogs hold such texts with the
// combination written as the other platform's glyphs: they are looked up by that form, and the
// combination in what they return is written in this desktop's notation too. A key that does not
// work here (another program holds it) is not offered: the text is given without its " ({key})".
QString textNamingKey(std::string_view en, std::string_view tr, const ZelkHotkeyDescriptor& combination,
                      ZelkLanguage language, bool keyWorks = true);
// The product accent (deep cobalt).
QColor accent();
// value × 100 rounded half away from zero, then "%" (0.125 -> "13%"); "–%" for a value that is
// not finite or too large to be a whole number.
QString percentText(double value);
// A number rounded half away from zero as a decimal integer (2700.4 -> "2700").
QString roundedText(double value);

// A continuous slider over a range of doubles (Qt sliders hold integers: 10 000 steps).
class DoubleSliderMapping {
public:
    static constexpr int kSteps = 10000;
    // An empty or inverted range (a minimum above the maximum) collapses to the maximum.
    DoubleSliderMapping(double minimum, double maximum);
    double minimum() const { return minimum_; }
    double maximum() const { return maximum_; }
    int toPosition(double value) const;    // clamped to the range
    double toValue(int position) const;
    void configure(QSlider& slider) const; // range 0 ... kSteps, no page jumps beyond the range

private:
    double minimum_;
    double maximum_;
};

// Sets the slider's position from a value with its signals blocked.
void syncSlider(QSlider& slider, const DoubleSliderMapping& mapping, double value);

} // namespace studio
