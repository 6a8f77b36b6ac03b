/*
 * Turns values into what the studio's controls show: strings in the interface language, rounded
 * numbers and slider positions. A DoubleSliderMapping holds one range of doubles and converts it
 * to and from integer steps. Configure a slider before syncing it, because QSlider cuts a position
 * to the range it has at that moment. Both calls block the slider's signals, so showing a value is
 * not taken for an edit.
 */
#include "ZelkDisplayApp/Views/StudioViewSupport.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <QSignalBlocker>
#include <QSlider>

#include "ZelkKit/Design/ChromatophoreTheme.hpp"
#include "ZelkKit/Localization/ZelkLocalization.hpp"
#include "ZelkKit/System/ZelkKeyNotation.hpp"

namespace studio {

QString text(std::string_view en, std::string_view tr, ZelkLanguage language) {
    return QString::fromStdString(zelkText(en, tr, std::nullopt, language));
}

QString keyText(const ZelkHotkeyDescriptor& combination) {
    return QString::fromStdString(zelkKeyNotation(combination));
}

QString textNamingKey(std::string_view en, std::string_view tr, const ZelkHotkeyDescriptor& combination,
                      ZelkLanguage language, bool keyWorks) {
    if (!keyWorks) {
        const auto withoutKey = [](std::string_view text) {
            std::string out(text);
            // 8 is the length of " ({key})" with its leading space, so "Hide ({key})" becomes
            // "Hide". Only the first occurrence goes, and a text without it comes back unchanged.
            if (const auto at = out.find(" ({key})"); at != std::string::npos)
                out.erase(at, 8);
            return out;
        };
        return text(withoutKey(en), withoutKey(tr), language);
    }
    const QString shown = keyText(combination);
    const QString catalogForm = QString::fromStdString(zelkCatalogKeyNotation(combination));
    const auto filled = [](std::string_view text, const QString& key) {
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
            .replace(QStringLiteral("{key}"), key);
    };
    // The two texts carry this desktop's notation, while the lookup key is the English text in
    // catalog notation.
    const QString found =
        QString::fromStdString(zelkText(filled(en, shown).toStdString(), filled(tr, shown).toStdString(),
                                        filled(en, catalogForm).toStdString(), language));
    // Only a catalog's answer still holds the catalog form. The copy is needed because replace
    // edits in place and found is const.
    return QString(found).replace(catalogForm, shown);
}

QColor accent() { return accentColor(ZelkProductPalette::deepCobalt).toQColor(); }

QString roundedText(double value) {
    // llround has no defined result for NaN, infinity or a number beyond long long, so those must
    // stop here. percentText multiplies by 100 first and so reaches this limit at 1e13.
    if (!std::isfinite(value) || std::fabs(value) > 1e15) return QStringLiteral("–");
    const long long rounded = std::llround(value);
    char buffer[32];
    // to_chars writes no terminating zero, so the length has to come from result.ptr.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, rounded);
    return QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
}

QString percentText(double value) { return roundedText(value * 100) + QLatin1Char('%'); }

DoubleSliderMapping::DoubleSliderMapping(double minimum, double maximum)
    : minimum_(std::isfinite(minimum) ? minimum : maximum), maximum_(maximum) {
    // The negated comparison also catches a NaN maximum. A range of 5 to 2 becomes 2 to 2, which
    // the other methods recognise by maximum_ not being above minimum_.
    if (!(minimum_ < maximum_)) minimum_ = maximum_;
}

// For the range 50 to 250, the value 100 gives the fraction 0.25 and position 2500. Without a
// usable range or a finite value there is nothing to divide: a value at or above the maximum,
// infinity included, goes to the last step, and the rest, NaN included, to 0.
int DoubleSliderMapping::toPosition(double value) const {
    if (!(maximum_ > minimum_) || !std::isfinite(value)) return value >= maximum_ ? kSteps : 0;
    const double fraction = std::clamp((value - minimum_) / (maximum_ - minimum_), 0.0, 1.0);
    return static_cast<int>(std::lround(fraction * kSteps));
}

// Position 2500 of 50 to 250 gives 100 again. One step there is 0.02, so a value sent through
// toPosition and back can shift by up to 0.01.
double DoubleSliderMapping::toValue(int position) const {
    if (!(maximum_ > minimum_)) return maximum_;
    return minimum_ + (maximum_ - minimum_) * std::clamp(position, 0, kSteps) / double(kSteps);
}

void DoubleSliderMapping::configure(QSlider& slider) const {
    // setRange may cut the current value to the new range and would then emit valueChanged.
    QSignalBlocker blocker(slider);
    slider.setRange(0, kSteps);
    slider.setSingleStep(kSteps / 100);
    slider.setPageStep(kSteps / 10);
    slider.setEnabled(maximum_ > minimum_);
}

void syncSlider(QSlider& slider, const DoubleSliderMapping& mapping, double value) {
    // Without this, a listener that writes slider changes back would replace the exact value with
    // the one of its nearest step.
    QSignalBlocker blocker(slider);
    slider.setValue(mapping.toPosition(value));
}

} // namespace studio
