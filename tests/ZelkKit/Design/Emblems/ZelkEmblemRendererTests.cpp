/*
 * Checks emblem drawing from the paints a tone hands out, through the shared shapes and the
 * artwork, to the cached bitmaps and PNG data. Pixels are probed in box units by two routes:
 * BoxCanvas shows the whole 100-unit box from its corner, while rendered() follows the renderer's
 * own centring and scale. The same box point therefore lands on different pixels in the two, and a
 * probe must use the helper that belongs to its image. The cache outlives a single call, so the
 * cache test empties it first.
 */
#include <cmath>

#include <QPainter>
#include <gtest/gtest.h>

#include "Support/ui/ImageCompare.hpp"
#include "ZelkKit/Design/Emblems/EmblemTestTones.hpp"
#include "ZelkKit/Design/Emblems/ZelkEmblemArtwork.hpp"
#include "ZelkKit/Design/Emblems/ZelkEmblemCanvas.hpp"

namespace {

using A = ZelkAppIdentity;
using zelk::test::colorNear;
using zelk::test::pixelAt;

using namespace zelk::test::emblems;

// A 400-pixel canvas on which one box unit is four pixels, with the box's origin at the corner.
struct BoxCanvas {
    QImage image{400, 400, QImage::Format_ARGB32_Premultiplied};
    // A new QImage holds undefined pixels, so it must be cleared before the probes for zero alpha
    // mean anything.
    BoxCanvas() { image.fill(Qt::transparent); }
    // The painter ends when this returns, so the pixels are complete before at() reads them. A
    // second call paints over the first result, since the image is not cleared again.
    template <class Draw> BoxCanvas& draw(Draw drawing) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(4, 4);
        drawing(painter);
        return *this;
    }
    // Coordinates are cut down to whole pixels: (71.2, 28.8) reads pixel (284, 115).
    QColor at(double x, double y) const { return pixelAt(image, int(x * 4), int(y * 4)); }
};

// The pixel of a renderer bitmap that shows box point (x, y).
QColor rendered(const QImage& bitmap, double x, double y) {
    const double side = bitmap.width();
    // Sixty box units fill 88 % of the side, centred on (50, 50). At 256 pixels a unit is about
    // 3.75 pixels, so box point (45, 50) is read at pixel (109, 128). This must stay in step with
    // the renderer's own scale, or the probes hit the wrong shapes.
    const double k = side * 0.88 / 60.0;
    return pixelAt(bitmap, int(side / 2 + (x - 50) * k), int(side / 2 + (y - 50) * k));
}

TEST(EmblemTone, PaintsOfBothTones) {
    const auto& glass = ZelkEmblemTone::whiteGlass();
    EXPECT_EQ(glass.primaryColor, ZelkColor::white(0.98));
    EXPECT_EQ(glass.accentColor, ZelkColor::white(0.72));
    EXPECT_TRUE(glass.isWhiteGlass);
    // Every call must return the same object, not an equal copy, so callers may keep a reference
    // or pointer to it.
    EXPECT_EQ(&ZelkEmblemTone::whiteGlass(), &glass);

    const auto solid = [](ZelkColor c) { return ZelkFlatPaint::solid(c); };
    const auto cut = [](double a) { return ZelkFlatPaint::cutout(a); };
    EXPECT_EQ(glass.primary(), solid(ZelkColor::white(0.98)));
    EXPECT_EQ(glass.accent(), solid(ZelkColor::white(0.72)));
    EXPECT_EQ(glass.mid(), solid(ZelkColor::white(0.46)));
    EXPECT_EQ(glass.soft(), solid(ZelkColor::white(0.16)));
    EXPECT_EQ(glass.stroke(), solid(ZelkColor::white(0.42)));
    // On white glass the given alpha replaces the tone's own and is not multiplied with it: 0.3
    // stays 0.3, not 0.3 times 0.98.
    EXPECT_EQ(glass.primaryAlpha(0.3), solid(ZelkColor::white(0.3)));
    EXPECT_EQ(glass.accentAlpha(0.95), solid(ZelkColor::white(0.95)));
    // This cut keeps exactly 0.86, without the strengthening that the tone's cutout() applies.
    EXPECT_EQ(glass.onPrimaryAccent(), cut(0.86));

    // The flat tone derives these from its primary colour, with weaker soft and stroke alphas than
    // white glass: 0.11 against 0.16 and 0.28 against 0.42.
    EXPECT_EQ(kFlat.mid(), solid(kNavy.withAlpha(0.46)));
    EXPECT_EQ(kFlat.soft(), solid(kNavy.withAlpha(0.11)));
    EXPECT_EQ(kFlat.stroke(), solid(kNavy.withAlpha(0.28)));
    EXPECT_EQ(kFlat.accentAlpha(0.5), solid(kSky.withAlpha(0.5)));
    EXPECT_EQ(kFlat.onPrimaryAccent(), solid(kSky));
}

TEST(EmblemTone, CutoutClamps) {
    const auto& glass = ZelkEmblemTone::whiteGlass();
    // The expected values fit a factor of 1.15 held between 0.55 and 1: 0.6 gives 0.69, 0.4 gives
    // 0.46 and is raised to 0.55, and 0.9 gives 1.035 and is lowered to 1.
    const std::pair<double, double> glassCases[] = {
        {0.4, 0.55}, {0.42, 0.55}, {0.9, 1.0}, {1.0, 1.0}, {0.6, 0.69}};
    for (const auto& [a, expected] : glassCases) {
        const auto paint = glass.cutout(a);
        EXPECT_EQ(paint.kind, ZelkFlatPaint::Kind::cutout);
        EXPECT_NEAR(paint.alpha, expected, 1e-12) << a;
    }
    // A flat tone erases nothing: its cut-out is an ordinary pale colour that takes the requested
    // alpha unchanged, with neither limit applied.
    for (double a : {0.4, 0.9}) {
        const auto paint = kFlat.cutout(a);
        EXPECT_EQ(paint.kind, ZelkFlatPaint::Kind::color);
        EXPECT_EQ(paint.color, (ZelkColor{238 / 255.0, 241 / 255.0, 247 / 255.0, a}));
    }
    // cutout(0.42) removes 55 % of what lies beneath; cutout(0.9) removes all of it.
    BoxCanvas canvas;
    canvas.draw([&](QPainter& p) {
        // The opaque white must go down first, because a cut-out only removes what is already on
        // the canvas.
        ZelkFlatDraw::fillPath(p, ZelkFlatDraw::roundedRect(0, 0, 100, 100, 0),
                               ZelkFlatPaint::solid(ZelkColor::white(1)));
        ZelkFlatDraw::fillPath(p, ZelkFlatDraw::roundedRect(0, 0, 50, 100, 0), glass.cutout(0.42));
        ZelkFlatDraw::fillPath(p, ZelkFlatDraw::roundedRect(50, 0, 50, 100, 0), glass.cutout(0.9));
    });
    EXPECT_NEAR(canvas.at(25, 50).alpha(), 115, 2); // 45 % of 255
    EXPECT_EQ(canvas.at(75, 50).alpha(), 0);
}

TEST(EmblemRenderer, PixelSizesAndKeys) {
    using namespace ZelkEmblemRenderer;
    // The key holds the pixel size, not points and scale, so 24 points at scale 2 and 48 points at
    // scale 1 share one entry.
    EXPECT_EQ(cacheKey(A::zelkDisplay, 24, 2, false), "zelkdisplay_48_glass");
    EXPECT_EQ(cacheKey(A::zelkDisplay, 24, 2, true), "zelkdisplay_48_tpl");
    EXPECT_EQ(cacheKey(A::zelkRAM, 48, 1, false), "zelkram_48_glass");
    // The cases fit a scale held between 1 and 3 and a result of at least 16 pixels: 20 at scale 4
    // gives 60, and 5 at scale 1 gives 16. A size of 4096 is still accepted, but 2000 at scale 3
    // would be 6000 and gives nothing, as does any value that is not finite.
    const struct {
        double points, scale;
        std::optional<int> pixels;
    } cases[] = {
        {24, 2, 48},
        {5, 1, 16},
        {10, 1, 16},
        {12, 1.5, 18},
        {20, 0.5, 20},
        {20, 4, 60},
        {12.25, 2, 25},
        {128, 1, 128},
        {4096, 1, 4096},
        {2000, 3, std::nullopt},
        {NAN, 2, std::nullopt},
        {INFINITY, 2, std::nullopt},
        {24, NAN, std::nullopt},
        {-INFINITY, 1, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pixelSize(c.points, c.scale), c.pixels) << c.points << " x " << c.scale;
}

TEST(EmblemRenderer, CacheSharesPixelsButKeepsEachPointSize) {
    using namespace ZelkEmblemRenderer;
    // Starting empty makes the isCached() checks prove that the calls in this test stored the
    // entries.
    clearCache();
    const auto first = image(A::zelkDisplay, 24, 2, false);
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(isCached("zelkdisplay_48_glass"));
    EXPECT_EQ(first.image.size(), QSize(48, 48));
    EXPECT_DOUBLE_EQ(first.pointSize, 24);
    // The 48 pixels must carry a device pixel ratio of 2 to measure 24 points.
    EXPECT_DOUBLE_EQ(first.image.deviceIndependentSize().width(), 24);

    // This request has the same key as the first, yet must report 48 points. Handing back the
    // cached image with its earlier pixel ratio would show it at half size.
    const auto second = image(A::zelkDisplay, 48, 1, false);
    EXPECT_DOUBLE_EQ(second.pointSize, 48);
    EXPECT_DOUBLE_EQ(second.image.deviceIndependentSize().width(), 48);
    EXPECT_TRUE(zelk::test::imagesMatch(first.image, second.image, 0));

    // Template images have their own key but identical pixels; only the flag in the result
    // differs.
    const auto templ = image(A::zelkDisplay, 24, 2, true);
    EXPECT_TRUE(isCached("zelkdisplay_48_tpl"));
    EXPECT_TRUE(templ.isTemplate);
    EXPECT_FALSE(first.isTemplate);
    EXPECT_TRUE(zelk::test::imagesMatch(first.image, templ.image, 0));

    // 24.5 pixels become 25, but the point size stays the 12.25 asked for and is not recomputed as
    // 12.5.
    const auto small = image(A::zelkDisplay, 12.25, 2, false);
    EXPECT_EQ(small.image.size(), QSize(25, 25));
    EXPECT_DOUBLE_EQ(small.pointSize, 12.25);
    EXPECT_EQ(image(A::zelkDisplay, 5, 1, false).image.size(), QSize(16, 16));

    EXPECT_TRUE(image(A::zelkDisplay, NAN, 2, false).isNull());
    EXPECT_TRUE(image(A::zelkDisplay, 1e9, 2, false).isNull());
}

TEST(EmblemRenderer, OwnEmblemProbesOnWhiteGlass) {
    const QImage bitmap = ZelkEmblemRenderer::makeBitmap(A::zelkDisplay, 256);
    ASSERT_EQ(bitmap.size(), QSize(256, 256));
    // An alpha of 0.72 also shows that the lens was erased before the pupil was painted; over the
    // 0.98 screen the result would be about 0.99.
    EXPECT_TRUE(colorNear(rendered(bitmap, 45, 50), whiteAt(0.72), 2)); // pupil
    EXPECT_EQ(rendered(bitmap, 45, 44).alpha(), 0);                     // lens around the pupil
    EXPECT_EQ(rendered(bitmap, 69, 40).alpha(), 0);                     // gap in the back monitor
    EXPECT_TRUE(colorNear(rendered(bitmap, 72, 30), whiteAt(0.46), 2)); // back monitor
    EXPECT_TRUE(colorNear(rendered(bitmap, 45, 73), whiteAt(0.8), 2));  // stand
    EXPECT_TRUE(colorNear(rendered(bitmap, 30, 60), whiteAt(0.98), 2)); // front screen
    EXPECT_EQ(rendered(bitmap, 45, 69).alpha(), 0);                     // the stand does not touch the screen
    EXPECT_EQ(pixelAt(bitmap, 0, 0).alpha(), 0);
}

TEST(EmblemRenderer, OwnEmblemProbesOnFlatTone) {
    BoxCanvas canvas;
    bool drew = false;
    // This calls the artwork family directly, without the renderer's dispatch, bitmap or cache.
    canvas.draw([&](QPainter& p) { drew = ZelkEmblemArtworkSystemNet::draw(A::zelkDisplay, p, kFlat); });
    EXPECT_TRUE(drew);
    EXPECT_TRUE(colorNear(canvas.at(69, 40), straight(kNavy.withAlpha(0.46)), 2)); // no gap
    EXPECT_TRUE(colorNear(canvas.at(45, 44), straight(kPale), 2));                 // pale lens
    EXPECT_TRUE(colorNear(canvas.at(45, 50), straight(kSky), 2));
    EXPECT_TRUE(colorNear(canvas.at(45, 73), straight(kNavy.withAlpha(0.8)), 2));
}

TEST(EmblemArtwork, SharedShapesOnWhiteGlass) {
    const auto& glass = ZelkEmblemTone::whiteGlass();
    BoxCanvas frame;
    frame.draw([&](QPainter& p) { ZelkFlatDraw::displayFrame(p, glass); });
    EXPECT_TRUE(colorNear(frame.at(50, 45), whiteAt(0.16), 2));
    EXPECT_TRUE(colorNear(frame.at(21, 45), whiteAt(0.98), 2));
    EXPECT_TRUE(colorNear(frame.at(50, 72), whiteAt(0.82), 2));

    BoxCanvas sheet;
    sheet.draw([&](QPainter& p) { ZelkFlatDraw::foldedSheet(p, glass); });
    EXPECT_TRUE(colorNear(sheet.at(40, 60), whiteAt(0.98), 2));
    // The cut keeps 45 % of the sheet's 0.98, an alpha of about 112 out of 255.
    EXPECT_NEAR(sheet.at(60, 30).alpha(), 0.98 * 0.45 * 255, 2); // fold cut out at 0.55
    EXPECT_EQ(sheet.at(70, 26).alpha(), 0);                      // the corner is cut off

    BoxCanvas shield;
    shield.draw([&](QPainter& p) { ZelkFlatDraw::splitShield(p, kFlat); });
    EXPECT_TRUE(colorNear(shield.at(40, 40), straight(kNavy), 2));
    EXPECT_TRUE(colorNear(shield.at(60, 40), straight(kNavy.withAlpha(0.46)), 2));
    // A cut-out would leave a pale mark on this flat tone, so zero alpha shows that the halves are
    // separate shapes with a real gap between them.
    EXPECT_EQ(shield.at(50, 40).alpha(), 0);
}

TEST(EmblemArtwork, ArcsRunClockwiseFromStartToEnd) {
    BoxCanvas canvas;
    canvas.draw([&](QPainter& p) {
        // Radius 30 with width 4 covers distances 28 to 32 from the centre. The 45-degree probes
        // lie 21.2 units away on both axes, which is a distance of 30. Angles run clockwise on
        // screen because y grows downwards.
        ZelkFlatDraw::strokeArc(p, {50, 50}, 30, 0, 90, ZelkFlatPaint::solid(ZelkColor::white(1)), 4);
    });
    EXPECT_EQ(canvas.at(80, 50).alpha(), 255);     // angle 0: +x
    EXPECT_EQ(canvas.at(71.2, 71.2).alpha(), 255); // 45 degrees: towards +y
    EXPECT_EQ(canvas.at(50, 80).alpha(), 255);     // 90 degrees
    EXPECT_EQ(canvas.at(71.2, 28.8).alpha(), 0);   // -45 degrees is not part of it
}

TEST(EmblemArtwork, DrawingLeavesPainterStateAsItWas) {
    for (const auto* tone : {&ZelkEmblemTone::whiteGlass(), &kFlat}) {
        QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.translate(3, 4);
        // Every pen setting differs from the default, so a drawing that resets the pen instead of
        // restoring it is noticed.
        painter.setPen(QPen(Qt::red, 2.5, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
        painter.setBrush(Qt::green);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        const QTransform transform = painter.transform();
        const QPen pen = painter.pen();
        const QBrush brush = painter.brush();
        const double opacity = painter.opacity();

        // All four drawings share one painter, so each starts from the state the previous one
        // left, and the checks below judge the sum.
        ZelkEmblemRenderer::drawFlatEmblem(A::zelkDisplay, painter, *tone);
        ZelkFlatDraw::displayFrame(painter, *tone);
        ZelkFlatDraw::foldedSheet(painter, *tone);
        ZelkFlatDraw::splitShield(painter, *tone);

        EXPECT_EQ(painter.transform(), transform);
        EXPECT_EQ(painter.pen(), pen);
        EXPECT_EQ(painter.brush(), brush);
        EXPECT_EQ(painter.compositionMode(), QPainter::CompositionMode_SourceOver);
        EXPECT_EQ(painter.opacity(), opacity);
    }
}

TEST(EmblemRenderer, PngData) {
    const auto png = ZelkEmblemRenderer::pngData(A::zelkDisplay, 64);
    ASSERT_TRUE(png.has_value());
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(*png, "PNG"));
    EXPECT_EQ(decoded.size(), QSize(64, 64));
    // PNG stores straight alpha while the bitmap may be premultiplied, so one step of rounding per
    // channel is allowed.
    EXPECT_TRUE(zelk::test::imagesMatch(decoded, ZelkEmblemRenderer::makeBitmap(A::zelkDisplay, 64), 1));
    // No minimum for PNG data, but nothing for sizes of 0 or less or absurd ones.
    EXPECT_TRUE(ZelkEmblemRenderer::pngData(A::zelkDisplay, 8).has_value());
    EXPECT_FALSE(ZelkEmblemRenderer::pngData(A::zelkDisplay, 0).has_value());
    EXPECT_FALSE(ZelkEmblemRenderer::pngData(A::zelkDisplay, -3).has_value());
    EXPECT_FALSE(ZelkEmblemRenderer::pngData(A::zelkDisplay, 100000).has_value());
}

} // namespace
