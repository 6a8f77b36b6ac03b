// Renders every component of the glass look, the symbols and the application's emblem to PNG
// files under the build tree (test-output/design) for review by eye, and checks a few pixels
// that must hold whatever the font.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "Support/ui/ImageCompare.hpp"
#include "ZelkKit/Design/Emblems/ZelkEmblemArtwork.hpp"
#include "ZelkKit/Design/ZelkDesignHelpers.hpp"
#include "ZelkKit/Design/ZelkGlassComponents.hpp"
#include "ZelkKit/Design/ZelkLanguagePicker.hpp"
#include "ZelkKit/Design/ZelkSymbols.hpp"

namespace {

using zelk::test::colorNear;
using zelk::test::pixelAt;

// The colour goes through the palette's window text role, which is what a label paints with. The
// label has no parent yet, so the layout it is put into has to take it over.
QLabel* text(const QString& value, ZelkTextStyle style, const ZelkColor& color) {
    auto* label = zelkPlainLabel(value);
    label->setFont(zelkFont(style));
    QPalette colors = label->palette();
    colors.setColor(QPalette::WindowText, color.toQColor());
    label->setPalette(colors);
    return label;
}

// Packs widgets side by side at the given spacing. Adding them to the layout makes them children
// of the holder, so whoever takes the returned holder owns them all.
QWidget* row(std::initializer_list<QWidget*> widgets, int spacing = 8) {
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (auto* widget : widgets)
        layout->addWidget(widget);
    // The stretch at the end takes the spare width, which keeps the widgets at the left instead of
    // spreading them over the column.
    layout->addStretch();
    return holder;
}

TEST(DesignRender, ComponentsOnTheCobaltGround) {
    // Lives on the stack and becomes the ancestor of every widget added below, so they are all
    // freed with it at the end of the test.
    ZelkGroundBackground ground(ZelkProductPalette::deepCobalt);
    ground.resize(560, 640);
    auto* column = new QVBoxLayout(&ground);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    column->addWidget(row({new ZelkBrandMark(36, ZelkBrandMarkStyle::currentApp()),
                           new ZelkBrandMark(36, ZelkBrandMarkStyle::brenmoorSuite()),
                           text("ZelkDisplay", ZelkTextStyle::headline, ZelkGlassTokens::textPrimary)}));

    auto* cardBody = new QWidget;
    auto* cardColumn = new QVBoxLayout(cardBody);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(6);
    cardColumn->addWidget(text("Headline 13 bold", ZelkTextStyle::headline, ZelkGlassTokens::textPrimary));
    cardColumn->addWidget(text("Body 13 · secondary", ZelkTextStyle::body, ZelkGlassTokens::textSecondary));
    cardColumn->addWidget(text("Callout 12 · muted", ZelkTextStyle::callout, ZelkGlassTokens::textMuted));
    cardColumn->addWidget(
        text("Subheadline 11 — success", ZelkTextStyle::subheadline, ZelkGlassTokens::success));
    cardColumn->addWidget(text("Footnote 10 — warning", ZelkTextStyle::footnote, ZelkGlassTokens::warning));
    cardColumn->addWidget(text("Caption 10 — danger", ZelkTextStyle::caption, ZelkGlassTokens::danger));
    column->addWidget(new ZelkGlassCard(14, 14, cardBody));

    auto* pressed = new ZelkStyledButton("Pressed", ZelkGlassButtonStyle{false});
    // Gives the pressed look without a mouse event, so the picture shows that state next to the
    // resting one.
    pressed->setDown(true);
    auto* withSymbol = new ZelkStyledButton("Refresh", ZelkGlassButtonStyle{false});
    withSymbol->setSymbolName("arrow.clockwise");
    column->addWidget(row({new ZelkStyledButton("Keep Changes", ZelkPrimaryButtonStyle{}),
                           new ZelkStyledButton("Glass", ZelkGlassButtonStyle{false}),
                           new ZelkStyledButton("Active", ZelkGlassButtonStyle{true}), pressed, withSymbol}));

    auto* chips = new QWidget;
    // The column leaves 560 - 2 x 20 = 520 for these buttons, and where the lines break depends on
    // the width of the font.
    auto* flow = new ZelkFlowLayout(8, 6, chips);
    // One title contains an ampersand, which a button would treat as a mnemonic unless it is
    // escaped first.
    for (const char* title : {"Monitors", "Topology", "Modes", "Presets", "Settings", "Night Shift & Warmth",
                              "Picture in Picture", "Virtual Displays", "Rules"})
        flow->addWidget(new ZelkStyledButton(zelkEscapeMnemonics(title), ZelkGlassButtonStyle{false}));
    column->addWidget(chips);

    auto* field = new ZelkGlassInputField(8, 10, 7);
    field->setPlaceholderText("Preset name");
    column->addWidget(field);
    auto* filled = new ZelkGlassInputField(8, 10, 7);
    // Text in an input field has no mnemonics, so this ampersand goes in unescaped.
    filled->setText("Studio & Desk");
    column->addWidget(filled);

    column->addWidget(row({text("Interface Language", ZelkTextStyle::callout, ZelkGlassTokens::textSecondary),
                           new ZelkLanguagePicker(std::nullopt, ZelkLanguage::en, false, {}),
                           new ZelkLanguageMenuButton(ZelkLanguage::ptPT, {})}));
    column->addWidget(row({new ZelkToastBanner("Preset “Evening” applied", false)}));
    column->addWidget(row({new ZelkToastBanner("DDC/CI write failed — switched to software gamma", true)}));
    // Takes up what remains of the 640 in height, so the rows above are not pulled apart.
    column->addStretch();

    const QImage image = zelk::test::renderWidget(ground);
    const auto file = zelk::test::saveRender(image, "components");
    // A size test only shows that a picture of some substance was written. The colours are checked
    // separately at two corners.
    EXPECT_TRUE(std::filesystem::file_size(file) > 1000);

    // Far from the glow, the bottom-right corner is the last ground stop; the top-left corner is
    // the first stop under white at 0.09.
    EXPECT_TRUE(
        colorNear(pixelAt(image, image.width() - 1, image.height() - 1), QColor(0x0D, 0x1C, 0x38), 3));
    // The expected values are a blend of 0.91 of the stop and 0.09 of white. For red, a stop of 29
    // gives 29 x 0.91 + 255 x 0.09 = 49.3, hence 49; the tolerance of 3 absorbs rounding.
    EXPECT_TRUE(colorNear(pixelAt(image, 0, 0), QColor(49, 94, 148), 3));
}

TEST(DesignRender, EverySymbol) {
    const auto names = ZelkSymbols::knownNames();
    const int columns = 12, cell = 40;
    // Rounds up to whole rows for the names and one extra cell. With 23 names, (23 + 1 + 11) / 12
    // gives 2 rows; with 24 names the extra cell starts a third.
    const int rows = static_cast<int>((names.size() + 1 + columns - 1) / columns);
    QImage sheet(columns * cell, rows * cell, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(ZelkColor::fromHex(0x16335E).toQColor());
    QPainter painter(&sheet);
    // The bound includes the size itself, because the placeholder cell comes after the last name.
    for (std::size_t i = 0; i <= names.size(); ++i) {
        // Fills the sheet row by row. Index 13, for example, is column 1 of row 1 and starts at
        // (40, 40).
        const int x = static_cast<int>(i % columns) * cell, y = static_cast<int>(i / columns) * cell;
        // The last cell shows the placeholder of an unknown name.
        const std::string name = i < names.size() ? names[i] : "unknown.symbol";
        ZelkSymbols::paint(painter, QRectF(x, y, cell, cell), name, ZelkGlassTokens::textPrimary.toQColor(),
                           24);
    }
    painter.end();
    EXPECT_TRUE(std::filesystem::exists(zelk::test::saveRender(sheet, "symbols")));
}

// Draws the flat version into a square bitmap with a transparent ground, so it can be laid over
// any colour. The clearing is needed because a new QImage holds undefined pixels.
QImage flatEmblem(int pixels) {
    QImage bitmap(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(Qt::transparent);
    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Sixty units of the drawing are to cover 88 percent of the bitmap. At 128 pixels the scale is
    // about 1.88, which leaves a margin of 7.68 pixels on each side.
    const double k = pixels * 0.88 / 60.0;
    painter.translate(pixels / 2.0, pixels / 2.0);
    painter.scale(k, k);
    // Painter transforms apply to a point in reverse order: it is first moved so that (50, 50)
    // becomes the origin, then scaled, then placed at the middle of the bitmap.
    painter.translate(-50, -50);
    const auto tone =
        ZelkEmblemTone::flatLight(ZelkColor::fromHex(0x1D4E89), accentColor(ZelkProductPalette::deepCobalt));
    ZelkEmblemRenderer::drawFlatEmblem(ZelkAppIdentity::zelkDisplay, painter, tone);
    return bitmap;
}

TEST(DesignRender, OwnEmblemInBothTones) {
    QImage board(3 * 150, 2 * 150, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&board);
    const auto stops = groundStops(ZelkProductPalette::deepCobalt);
    // This band and the one below cover the whole board between them, so it needs no clearing
    // beforehand.
    painter.fillRect(QRect(0, 0, board.width(), 150), stops.middle.toQColor());
    painter.fillRect(QRect(0, 150, board.width(), 150), QColor(0xF4, 0xF6, 0xFA));
    int column = 0;
    for (int pixels : {24, 48, 128}) {
        const QImage glass = ZelkEmblemRenderer::makeBitmap(ZelkAppIdentity::zelkDisplay, pixels);
        const QImage flat = flatEmblem(pixels);
        zelk::test::saveRender(glass, "emblem-zelkdisplay-" + std::to_string(pixels) + "-whiteglass");
        zelk::test::saveRender(flat, "emblem-zelkdisplay-" + std::to_string(pixels) + "-flat");
        // Centres each size in its cell of 150: a 24 pixel emblem starts 63 in, a 128 pixel one 11
        // in.
        const int offset = (150 - pixels) / 2;
        painter.drawImage(column * 150 + offset, offset, glass);
        painter.drawImage(column * 150 + offset, 150 + offset, flat);
        ++column;
    }
    painter.end();
    EXPECT_TRUE(std::filesystem::exists(zelk::test::saveRender(board, "emblem-zelkdisplay-board")));

    // The emblem view shows the renderer's image at its size, and a template one in its text colour.
    ZelkAppEmblem view(ZelkAppIdentity::zelkDisplay, 64);
    view.resize(64, 64);
    ZelkAppEmblem templ(ZelkAppIdentity::zelkDisplay, 64, true);
    templ.resize(64, 64);
    QPalette red = templ.palette();
    red.setColor(QPalette::WindowText, Qt::red);
    templ.setPalette(red);
    const QImage shown = zelk::test::renderWidget(view);
    const QImage tinted = zelk::test::renderWidget(templ);
    // Box point (30, 60) lies on the front screen: 64 / 2 + (30 - 50) x 64 x 0.88 / 60.
    const int x = static_cast<int>(32 - 20 * 64 * 0.88 / 60), y = static_cast<int>(32 + 10 * 64 * 0.88 / 60);
    // The box point lands at x = 32 - 18.8 and y = 32 + 9.4, which are cut to pixel (13, 41).
    EXPECT_TRUE(colorNear(pixelAt(shown, x, y), ZelkColor::white(0.98).toQColor(), 3));
    // The template keeps the opacity of the artwork and replaces its colour: 0.98 x 255 is about
    // 250, the alpha expected here with pure red.
    EXPECT_TRUE(colorNear(pixelAt(tinted, x, y), QColor(255, 0, 0, 250), 3));
}

} // namespace
