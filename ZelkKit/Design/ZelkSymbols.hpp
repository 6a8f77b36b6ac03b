#pragma once
// The symbol registry: every symbol name the interface uses ("sun.max.fill", "globe", ...) maps
// to a glyph of the Material Design icon font installed by the system, or, where no glyph fits,
// to a small SVG of this project (resources/icons/<name>.svg). An unknown name draws a neutral
// placeholder, so a missing mapping shows up on screen instead of leaving a hole.
//
// Widgets that show a symbol keep its name in the dynamic property "zelkSymbolName", so tests
// can assert names rather than pixels.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRawFont>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace ZelkSymbols {

// Property under which widgets keep the name of the symbol they show.
inline constexpr const char* kNameProperty = "zelkSymbolName";

enum class Source { glyph, svg, placeholder };

struct Entry {
    Source source = Source::placeholder;
    std::string glyphName;         // the icon font's name for the glyph (glyph only)
    char32_t codepoint = 0;        // 0 when the font's code-point list could not be read
    std::filesystem::path svgFile; // svg only
};

// How `symbolName` is drawn.
Entry resolve(std::string_view symbolName);
// Every symbol name the registry knows, sorted.
std::vector<std::string> knownNames();
// The icon font's glyph name for a symbol, when it maps to a glyph.
std::optional<std::string> glyphName(std::string_view symbolName);

// Where the system keeps the icon font and its code-point list.
std::filesystem::path iconFontFile();
std::filesystem::path codepointsFile();
// The code point of an icon-font glyph name, read from the installed code-point list.
std::optional<char32_t> codepointForGlyph(std::string_view glyphName);
// The icon font at a pixel size, read straight from its file (GUI thread only, like any font).
// It is never added to the application's font database: adding a font empties Qt's font cache,
// and matching it there costs a scan of every glyph. Empty optional when the file cannot be loaded.
std::optional<QRawFont> iconFont(int pixelSize);

// Paints the symbol centred in `rect`, `pixelSize` high, in `color`.
void paint(QPainter& painter, const QRectF& rect, std::string_view symbolName, const QColor& color,
           double pixelSize);
// The symbol in a square pixmap of `pixelSize` logical pixels.
QPixmap pixmap(std::string_view symbolName, const QColor& color, int pixelSize,
               double devicePixelRatio = 1.0);

} // namespace ZelkSymbols

// A widget that shows one symbol. Its size hint is the symbol's pixel size.
class ZelkSymbolView : public QWidget {
public:
    explicit ZelkSymbolView(const QString& symbolName = {}, const QColor& color = Qt::white,
                            int pixelSize = 13, QWidget* parent = nullptr);

    void setSymbolName(const QString& symbolName);
    QString symbolName() const;
    void setColor(const QColor& color);
    QColor color() const { return color_; }
    void setPixelSize(int pixelSize);
    int pixelSize() const { return pixelSize_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
    int pixelSize_;
};
