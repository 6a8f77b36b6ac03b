/*
 * Turns symbol names into drawn icons, tinted to a colour and sized to fit. A name goes through a
 * fixed table to either a glyph of the icon font or a project SVG; for a glyph, a second table
 * read from disk gives the code point to draw. Both the pixmap and the widget end in the same
 * paint function, which draws a placeholder when the name, font glyph or SVG cannot be used. The
 * code point table and the font are loaded on first use and then shared by later calls, so a file
 * that was missing at that moment is not looked for again while they live.
 */
#include "ZelkKit/Design/ZelkSymbols.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include "ZelkKit/Design/ZelkDesignHelpers.hpp"
#include "ZelkKit/Utilities/ZelkFiles.hpp"
#include "platform/Services.hpp"

namespace {

// symbol name -> icon-font glyph name, or "svg:" for a project SVG named after the symbol.
struct Mapping {
    // The key, compared whole and case-sensitively.
    std::string_view symbol;
    // Views of string literals, so neither field owns text and both stay valid for the whole run.
    std::string_view target;
};

// Stands alone as a target and is tested by equality. A target such as "svg:other" would be taken
// for a glyph name, because the SVG's file name comes from the symbol and not from the text after
// the colon.
constexpr std::string_view kSvg = "svg:";

// Two symbols may share a glyph, as "speaker.wave.2" and "speaker.wave.2.fill" both give
// "volume_up". The order carries no meaning for look-ups as long as each symbol is listed once;
// with a repeated symbol the earlier row would win.
constexpr std::array kMappings = std::to_array<Mapping>({
    {"antenna.radiowaves.left.and.right", "settings_input_antenna"},
    {"app.badge.checkmark.fill", "library_add_check"},
    {"arrow.clockwise", "refresh"},
    {"arrow.counterclockwise", "replay"},
    {"arrow.down.circle.fill", "arrow_circle_down"},
    {"arrow.down.to.line.circle.fill", "download_for_offline"},
    {"arrow.left.arrow.right.circle.fill", "swap_horizontal_circle"},
    {"arrow.triangle.branch", "call_split"},
    {"bolt.batteryblock.fill", "battery_charging_full"},
    {"bolt.circle.fill", "offline_bolt"},
    {"bolt.fill", "bolt"},
    {"bolt.horizontal.circle", "power"},
    {"book.pages.fill", "menu_book"},
    {"brain.head.profile", "psychology"},
    {"bubble.left.and.bubble.right.fill", "forum"},
    {"bubble.left.and.exclamationmark.bubble.right", "feedback"},
    {"cable.connector.horizontal", "cable"},
    {"camera.aperture", "camera"},
    {"camera.filters", "photo_filter"},
    {"chart.bar.xaxis", "bar_chart"},
    {"checkerboard.shield", "svg:"},
    {"checklist.checked", "checklist"},
    {"checkmark", "check"},
    {"checkmark.circle.fill", "check_circle"},
    {"checkmark.seal.fill", "verified"},
    {"checkmark.shield.fill", "verified_user"},
    {"chevron.right.2", "keyboard_double_arrow_right"},
    {"circle", "radio_button_unchecked"},
    {"circle.lefthalf.filled", "contrast"},
    {"clock.arrow.circlepath", "history"},
    {"clock.badge.exclamationmark.fill", "svg:"},
    {"cpu.fill", "developer_board"},
    {"cup.and.saucer.fill", "coffee"},
    {"cylinder.split.1x2.fill", "storage"},
    {"desktopcomputer.and.macbook", "devices"},
    {"display", "monitor"},
    {"display.2", "svg:"},
    {"doc.on.clipboard", "content_paste"},
    {"doc.on.doc", "content_copy"},
    {"doc.text.magnifyingglass", "find_in_page"},
    {"envelope.badge.shield.half.filled.fill", "mail_lock"},
    {"exclamationmark.triangle.fill", "warning"},
    {"externaldrive.badge.checkmark", "backup"},
    {"externaldrive.badge.timemachine", "settings_backup_restore"},
    {"externaldrive.fill.badge.checkmark", "sd_storage"},
    {"eye.fill", "visibility"},
    {"eye.slash", "visibility_off"},
    {"eye.slash.fill", "visibility_off"},
    {"film.fill", "movie"},
    {"flame.fill", "local_fire_department"},
    {"folder", "folder"},
    {"folder.fill.badge.gearshape", "folder_special"},
    {"globe", "language"},
    {"info.circle", "info_outline"},
    {"questionmark.circle", "help_outline"},
    {"iphone.and.arrow.forward", "send_to_mobile"},
    {"iphone.gen3.radiowaves.left.and.right", "phonelink_ring"},
    {"key.viewfinder", "vpn_key"},
    {"ladybug.fill", "bug_report"},
    {"laptopcomputer", "laptop"},
    {"lightbulb.fill", "lightbulb"},
    {"link.badge.plus", "add_link"},
    {"lock.display", "screen_lock_landscape"},
    {"lock.shield.fill", "security"},
    {"magnifyingglass.circle.fill", "search"},
    {"memorychip", "memory"},
    {"memorychip.fill", "memory"},
    {"moon.circle.fill", "bedtime"},
    {"moon.stars.fill", "nights_stay"},
    {"music.note.list", "queue_music"},
    {"network.badge.shield.half.filled", "vpn_lock"},
    {"number.square", "pin"},
    {"number.square.fill", "pin"},
    {"paintpalette.fill", "palette"},
    {"paperplane.fill", "send"},
    {"photo.on.rectangle.angled", "photo_library"},
    {"pin.fill", "push_pin"},
    {"pin.slash", "svg:"},
    {"pip.enter", "picture_in_picture_alt"},
    {"pip.exit", "svg:"},
    {"pip.remove", "cancel_presentation"},
    {"play.fill", "play_arrow"},
    {"play.rectangle.on.rectangle.fill", "video_library"},
    {"plus.circle", "add_circle_outline"},
    {"plus.rectangle.on.rectangle", "library_add"},
    {"point.3.connected.trianglepath.dotted", "share"},
    {"rectangle.3.group.fill", "dashboard"},
    {"rectangle.badge.plus", "add_to_queue"},
    {"rectangle.connected.to.line.below", "device_hub"},
    {"rectangle.expand.vertical", "unfold_more"},
    {"rectangle.inset.topright.filled", "picture_in_picture"},
    {"rectangle.on.rectangle.angled", "filter_none"},
    {"rectangle.topthird.inset.filled", "web_asset"},
    {"ruler.fill", "straighten"},
    {"safari", "explore"},
    {"scope", "gps_fixed"},
    {"scribble.variable", "gesture"},
    {"server.rack", "dns"},
    {"shield.lefthalf.filled", "shield"},
    {"shippingbox.fill", "inventory_2"},
    {"slider.horizontal.2.square.on.square", "tune"},
    {"slider.horizontal.3", "tune"},
    {"sparkles", "auto_awesome"},
    {"sparkles.rectangle.stack", "auto_awesome_motion"},
    {"sparkles.tv.fill", "smart_display"},
    {"speaker.slash.fill", "volume_off"},
    {"speaker.wave.2", "volume_up"},
    {"speaker.wave.2.fill", "volume_up"},
    {"square.grid.2x2.fill", "grid_view"},
    {"stethoscope", "medical_services"},
    {"sun.haze.fill", "wb_twilight"},
    {"sun.max.fill", "wb_sunny"},
    {"sun.min", "brightness_low"},
    {"tablecells.fill", "table_chart"},
    {"tag.fill", "local_offer"},
    {"terminal.fill", "terminal"},
    {"thermometer.medium", "device_thermostat"},
    {"timer", "timer"},
    {"trash", "delete"},
    {"waveform.and.mic", "keyboard_voice"},
    {"waveform.path", "graphic_eq"},
    {"waveform.path.ecg", "monitor_heart"},
    {"xmark", "close"},
    {"xmark.circle", "highlight_off"},
    {"xmark.circle.fill", "cancel"},
    {"xmark.octagon.fill", "dangerous"},
});

// A linear scan, since the rows are not in strict order and a binary search would miss some. The
// pointer leads into the constant table, so callers may keep it; null means the name is unknown.
const Mapping* findMapping(std::string_view symbol) {
    for (const auto& mapping : kMappings)
        if (mapping.symbol == symbol)
            return &mapping;
    return nullptr;
}

// The code-point list ships as a Sass map: one `"name": hex,` entry per line. The table points
// into the file's text, kept whole: a start looks up a few dozen of its two thousand names.
struct CodepointTable {
    // Must not change once byName is filled, because the names there are views into it.
    std::string text;
    std::vector<std::pair<std::string_view, char32_t>> byName; // of equal names the first listed wins
};

// Built on the first call and kept until the program ends. If the file cannot be read, the text
// stays empty, the loop does not run and every later look-up finds nothing.
const CodepointTable& codepoints() {
    static const CodepointTable table = [] {
        CodepointTable result;
        // The text gets its place in the result before any view of it is taken; parsing first and
        // moving afterwards could leave the views dangling.
        if (auto text = zelk::files::readAll(ZelkSymbols::codepointsFile()))
            result.text = std::move(*text);
        std::string_view rest = result.text;
        while (!rest.empty()) {
            // On a last line without a newline find gives npos, which is cut to the remaining
            // length here; the second min below then keeps remove_prefix from stepping past the
            // end.
            const auto lineEnd = std::min(rest.find('\n'), rest.size());
            const std::string_view line = rest.substr(0, lineEnd);
            rest.remove_prefix(std::min(lineEnd + 1, rest.size()));
            // Lines that do not have the shape of an entry, such as comments or braces, are passed
            // over at the first part they lack.
            const auto open = line.find('"');
            if (open == std::string_view::npos)
                continue;
            const auto close = line.find('"', open + 1);
            if (close == std::string_view::npos)
                continue;
            const auto colon = line.find(':', close);
            if (colon == std::string_view::npos)
                continue;
            const auto start = line.find_first_not_of(" \t", colon + 1);
            if (start == std::string_view::npos)
                continue;
            unsigned value = 0;
            const char* begin = line.data() + start;
            // Reads hex digits up to the first other character, so `"name": e000,` yields 0xE000
            // and the comma is left alone. A "0x" prefix is not understood: it would read as 0 and
            // the entry would be dropped.
            auto [ptr, ec] = std::from_chars(begin, line.data() + line.size(), value, 16);
            // Refuses numbers that overflow, zero, and values above 0x10FFFF, the last Unicode
            // code point. Zero has to stay out because resolve uses it for "no code point found".
            if (ec != std::errc() || ptr == begin || value == 0 || value > 0x10FFFF)
                continue;
            result.byName.emplace_back(line.substr(open + 1, close - open - 1), static_cast<char32_t>(value));
        }
        // The sort is what allows the binary search in codepointForGlyph. It has to be stable:
        // equal names keep their file order, and lower_bound then lands on the first listed.
        std::stable_sort(result.byName.begin(), result.byName.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        return result;
    }();
    return table;
}

// Prefers the icons in the application's resources and falls back to the source tree's folder,
// whose path is fixed at build time. The error_code overload reports a missing or unreadable
// folder as false instead of throwing.
std::filesystem::path iconsFolder() {
    auto folder = platform::services().bundle->resourceFolder() / "icons";
    std::error_code error;
    if (std::filesystem::is_directory(folder, error))
        return folder;
    return std::filesystem::path(ZELK_SOURCE_RESOURCES) / "icons";
}

// A dashed rounded square with a dot: clearly "something is missing" without looking like an error.
void paintPlaceholder(QPainter& painter, const QRectF& box, const QColor& color) {
    // Everything scales with the box. For a width of 24 the pen is 2 wide, the inset and corner
    // radius are 3.6 and the dot is 3.84 across.
    QColor faint = color;
    faint.setAlphaF(color.alphaF() * 0.6f);
    // Below a width of 12 the twelfth would be thinner than one unit, so the pen stays at 1.
    QPen pen(faint, std::max(1.0, box.width() / 12));
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const double inset = box.width() * 0.15;
    painter.drawPath(
        zelkContinuousRoundedRect(box.adjusted(inset, inset, -inset, -inset), box.width() * 0.15));
    // The dot is filled only; with the dashed pen still set it would get an outline as well.
    painter.setPen(Qt::NoPen);
    painter.setBrush(faint);
    const double dot = box.width() * 0.16;
    painter.drawEllipse(QRectF(box.center().x() - dot / 2, box.center().y() - dot / 2, dot, dot));
}

// SVGs are drawn in black and tinted here, so one file serves every colour.
void paintSvg(QPainter& painter, const QRectF& box, const std::filesystem::path& file, const QColor& color) {
    // The file is loaded and parsed on each call, nothing is cached here. A missing or broken SVG
    // shows up as an invalid renderer and becomes the placeholder.
    QSvgRenderer renderer(QString::fromStdString(file.string()));
    if (!renderer.isValid()) {
        paintPlaceholder(painter, box, color);
        return;
    }
    // Rendering at device pixels keeps edges sharp: a box of 24 at a ratio of 1.5 gives an image
    // of 36 by 36. The lower bound of 1 avoids an empty image, which could not be painted on.
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels(std::max(1, qRound(box.width() * ratio)), std::max(1, qRound(box.height() * ratio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the tint below depends on alpha being zero wherever
    // the SVG draws nothing.
    image.fill(Qt::transparent);
    {
        QPainter inner(&image);
        inner.setRenderHint(QPainter::Antialiasing);
        renderer.render(&inner, QRectF(QPointF(0, 0), QSizeF(pixels)));
        // SourceIn keeps the fill colour only in proportion to the alpha already there, so the
        // shape and its soft edges survive while the SVG's own colours are replaced. This is also
        // why tinting must come after rendering, and why it happens on a separate image: on the
        // target it would recolour what was painted before.
        inner.setCompositionMode(QPainter::CompositionMode_SourceIn);
        inner.fillRect(image.rect(), color);
    }
    image.setDevicePixelRatio(ratio);
    painter.drawImage(box, image);
}

} // namespace

namespace ZelkSymbols {

// Belongs together with codepointsFile: the numbers in that list are only meaningful for the font
// they were made for, so replace both or neither.
std::filesystem::path iconFontFile() {
    return "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
}

std::filesystem::path codepointsFile() {
    return "/usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss";
}

// The result is empty for a name the list does not hold, and for every name when the list could
// not be read. lower_bound gives the first entry not less than the name, which may be a different
// one, hence the equality check.
std::optional<char32_t> codepointForGlyph(std::string_view glyphName) {
    const auto& entries = codepoints().byName;
    const auto found =
        std::lower_bound(entries.begin(), entries.end(), glyphName,
                         [](const auto& entry, std::string_view name) { return entry.first < name; });
    if (found == entries.end() || found->first != glyphName)
        return std::nullopt;
    return found->second;
}

std::optional<QRawFont> iconFont(int pixelSize) {
    // One face made once; each size is a copy of it at that size (no new look-up). The file is
    // mapped, not read: the face touches only the few glyphs it draws. Released with the
    // application, while the font machinery is still there; the mapping outlives the faces.
    struct Cache {
        // Declared first so that it is destroyed last: the faces use the mapped bytes without a
        // copy, and closing the file removes the mapping.
        QFile file;
        QRawFont base;
        std::map<int, QRawFont> sizes;
    };
    // No lock guards this pointer or the map behind it, so calls must come from one thread.
    static Cache* cache = nullptr;
    if (!cache) {
        // Created even when opening or mapping then fails. The base face stays invalid in that
        // case, and later calls return nothing without trying the file again.
        cache = new Cache;
        cache->file.setFileName(QString::fromStdString(iconFontFile().string()));
        if (cache->file.open(QIODevice::ReadOnly)) {
            if (const uchar* bytes = cache->file.map(0, cache->file.size()))
                cache->base.loadFromData(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes),
                                                                 static_cast<qsizetype>(cache->file.size())),
                                         16, QFont::PreferDefaultHinting);
        }
        qAddPostRoutine([] {
            // Setting the pointer to null as well lets a call after this build a new cache instead
            // of using the deleted one.
            delete cache;
            cache = nullptr;
        });
    }
    if (!cache->base.isValid())
        return std::nullopt;
    // Zero and negative sizes become 1, and the clamped size is the key, so they share one entry.
    const int size = std::max(1, pixelSize);
    auto found = cache->sizes.find(size);
    if (found == cache->sizes.end()) {
        QRawFont sized = cache->base;
        sized.setPixelSize(size);
        found = cache->sizes.emplace(size, std::move(sized)).first;
    }
    return found->second;
}

// An unknown name returns the entry with its default values. A known one is filled in for its
// kind, without checking that the SVG exists or that the font has the glyph; the paint functions
// find that out.
Entry resolve(std::string_view symbolName) {
    Entry entry;
    const Mapping* mapping = findMapping(symbolName);
    if (!mapping)
        return entry;
    if (mapping->target == kSvg) {
        entry.source = Source::svg;
        // The suffix is appended to the whole name, so "pin.slash" gives "pin.slash.svg". Setting
        // an extension on the path instead would replace ".slash".
        entry.svgFile = iconsFolder() / (std::string(symbolName) + ".svg");
        return entry;
    }
    entry.source = Source::glyph;
    entry.glyphName = std::string(mapping->target);
    // A glyph missing from the code point list still counts as a glyph entry, with 0 as its code
    // point.
    entry.codepoint = codepointForGlyph(mapping->target).value_or(0);
    return entry;
}

std::vector<std::string> knownNames() {
    std::vector<std::string> names;
    for (const auto& mapping : kMappings)
        names.emplace_back(mapping.symbol);
    // The table is only roughly alphabetical ("questionmark.circle" stands before
    // "iphone.and.arrow.forward"), so callers get sorted order from here.
    std::sort(names.begin(), names.end());
    return names;
}

// Empty both for an unknown name and for one drawn from an SVG; resolve tells the two apart. Only
// the mapping is consulted, so a name returned here may still be absent from the font.
std::optional<std::string> glyphName(std::string_view symbolName) {
    const Mapping* mapping = findMapping(symbolName);
    if (!mapping || mapping->target == kSvg)
        return std::nullopt;
    return std::string(mapping->target);
}

void paint(QPainter& painter, const QRectF& rect, std::string_view symbolName, const QColor& color,
           double pixelSize) {
    // The symbol is a square that never outgrows the rectangle unless that is smaller than 1. In a
    // rectangle of 40 by 20 at the origin, a size of 24 is cut to 20 and the box runs from x 10 to
    // 30 and y 0 to 20.
    const double side = std::max(1.0, std::min({pixelSize, rect.width(), rect.height()}));
    const QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The cases leave the switch with break, not return, so that restore below always pairs with
    // save.
    const Entry entry = resolve(symbolName);
    switch (entry.source) {
    case Source::glyph: {
        // Font sizes are whole pixels, so a side of 20.4 uses the face of size 20. Centring below
        // works from that face's own metrics, not from the side.
        const auto font = iconFont(qRound(side));
        const QString text = QString::fromUcs4(&entry.codepoint, 1);
        const auto glyphs = font ? font->glyphIndexesForString(text) : QList<quint32>();
        // Covers a font that could not be loaded, where the list is empty, and a character the
        // font lacks, which it reports as glyph 0. The font may be dereferenced after this point
        // only because of this check.
        if (glyphs.size() != 1 || glyphs.front() == 0) {
            paintPlaceholder(painter, box, color);
            break;
        }
        // Placed as a centred line of text would be: the advance across, ascent plus descent down.
        const QPointF advance = font->advancesForGlyphIndexes(glyphs).value(0);
        // The run is placed by its baseline, not its top. With the centre at y 12, an ascent of 22
        // and a descent of 2, the line starts at 0 and the baseline lies at 22.
        const double lineHeight = font->ascent() + font->descent();
        QGlyphRun run;
        run.setRawFont(*font);
        run.setGlyphIndexes(glyphs);
        run.setPositions({QPointF(0, 0)});
        // Glyph runs take their colour from the pen; the brush has no effect on them.
        painter.setPen(color);
        painter.drawGlyphRun(
            QPointF(box.center().x() - advance.x() / 2, box.center().y() - lineHeight / 2 + font->ascent()),
            run);
        break;
    }
    case Source::svg:
        paintSvg(painter, box, entry.svgFile, color);
        break;
    case Source::placeholder:
        paintPlaceholder(painter, box, color);
        break;
    }
    painter.restore();
}

// The size is in logical pixels: 24 at a ratio of 1.5 gives a pixmap of 36 by 36 that still lays
// out as 24. A ratio of zero or less counts as 1.
QPixmap pixmap(std::string_view symbolName, const QColor& color, int pixelSize, double devicePixelRatio) {
    const int side = std::max(1, pixelSize);
    const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    QPixmap result(QSize(std::max(1, qRound(side * ratio)), std::max(1, qRound(side * ratio))));
    // Set before the painter begins, so that it works in logical coordinates and the rectangle of
    // one side fills the whole pixmap.
    result.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined, and the symbol covers only part of it.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    paint(painter, QRectF(0, 0, side, side), symbolName, color, side);
    return result;
}

} // namespace ZelkSymbols

// The fixed size policy makes layouts hold the widget at its size hint, which is the symbol's
// size.
ZelkSymbolView::ZelkSymbolView(const QString& symbolName, const QColor& color, int pixelSize, QWidget* parent)
    : QWidget(parent), color_(color), pixelSize_(std::max(1, pixelSize)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSymbolName(symbolName);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The name lives in a Qt property instead of a member, so code holding only a QObject can read it.
// Change it through this method, which also asks for the repaint.
void ZelkSymbolView::setSymbolName(const QString& symbolName) {
    setProperty(ZelkSymbols::kNameProperty, symbolName);
    update();
}

QString ZelkSymbolView::symbolName() const {
    return property(ZelkSymbols::kNameProperty).toString();
}

void ZelkSymbolView::setColor(const QColor& color) {
    color_ = color;
    update();
}

void ZelkSymbolView::setPixelSize(int pixelSize) {
    pixelSize_ = std::max(1, pixelSize);
    // The size hint depends on the pixel size, so layouts must be told to ask again; a repaint
    // alone would leave the widget at its old size.
    updateGeometry();
    update();
}

QSize ZelkSymbolView::sizeHint() const {
    return {pixelSize_, pixelSize_};
}

// Passes the widget's whole area: if a layout or caller makes it larger than the symbol, the
// symbol stays centred at its own size, and if smaller, it shrinks to fit.
void ZelkSymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    ZelkSymbols::paint(painter, QRectF(rect()), symbolName().toStdString(), color_, pixelSize_);
}
