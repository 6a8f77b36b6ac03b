#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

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

const ZelkEmblemTone& kGlass = ZelkEmblemTone::whiteGlass();
// The white-glass colours with the flag off: only the paints that follow the flag can differ.
const ZelkEmblemTone kGlassColoursFlat{ZelkColor::white(0.98), ZelkColor::white(0.72), false};

constexpr int kUnit = 4; // pixels per box unit on the test canvas

QImage blank(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The member drawn by the renderer's dispatch onto a canvas that shows the whole 100-unit box,
// four pixels a unit; the canvas is its own layer, so cut-outs erase only this emblem.
QImage drawBox(A app, const ZelkEmblemTone& tone, bool* drew = nullptr) {
    QImage image = blank(100 * kUnit);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(kUnit, kUnit);
    const bool result = ZelkEmblemRenderer::drawFlatEmblem(app, painter, tone);
    if (drew)
        *drew = result;
    return image;
}

QColor at(const QImage& box, double x, double y) {
    return pixelAt(box, int(x * kUnit), int(y * kUnit));
}

QPointF polar(double radius, double degrees) {
    const double r = degrees * std::numbers::pi / 180;
    return {50 + radius * std::cos(r), 50 + radius * std::sin(r)};
}

// The box extent of everything a drawing made visible.
QRectF inkBounds(const QImage& box) {
    const QImage straight = box.convertToFormat(QImage::Format_ARGB32);
    int left = box.width(), top = box.height(), right = -1, bottom = -1;
    for (int y = 0; y < straight.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(straight.constScanLine(y));
        for (int x = 0; x < straight.width(); ++x) {
            if (qAlpha(row[x]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0)
        return {};
    return QRectF(double(left) / kUnit, double(top) / kUnit, double(right + 1 - left) / kUnit,
                  double(bottom + 1 - top) / kUnit);
}

TEST(EmblemArtwork, ExactlyOneFamilyDrawsEachMember) {
    using Family = bool (*)(A, QPainter&, const ZelkEmblemTone&);
    const Family families[] = {ZelkEmblemArtworkProductivity::draw, ZelkEmblemArtworkMedia::draw,
                               ZelkEmblemArtworkSystemNet::draw};
    for (A app : allAppIdentities()) {
        const int index = indexOf(app);
        const int owner = index <= 26 ? 0 : index <= 42 ? 1 : 2;
        for (const auto* tone : {&kGlass, &kFlat}) {
            for (int family = 0; family < 3; ++family) {
                QImage image = blank(50);
                QPainter painter(&image);
                painter.scale(0.5, 0.5);
                const bool drew = families[family](app, painter, *tone);
                painter.end();
                EXPECT_EQ(drew, family == owner) << toRaw(app) << " family " << family;
                EXPECT_EQ(image == blank(50), family != owner) << toRaw(app) << " family " << family;
            }
            bool drew = false;
            drawBox(app, *tone, &drew);
            EXPECT_TRUE(drew) << toRaw(app);
        }
    }
    EXPECT_EQ(ZelkEmblemArtworkProductivity::kLastIndex + 1, ZelkEmblemArtworkMedia::kFirstIndex);
    EXPECT_EQ(ZelkEmblemArtworkMedia::kLastIndex + 1, ZelkEmblemArtworkSystemNet::kFirstIndex);
    EXPECT_EQ(ZelkEmblemArtworkSystemNet::kLastIndex, 74);
}

TEST(EmblemArtwork, EveryDrawingLeavesThePainterAsItWas) {
    for (A app : allAppIdentities()) {
        for (const auto* tone : {&kGlass, &kFlat}) {
            QImage image = blank(100);
            QPainter painter(&image);
            painter.translate(3, 4);
            painter.setPen(QPen(Qt::red, 2.5, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
            painter.setBrush(Qt::green);
            const QTransform transform = painter.transform();
            const QPen pen = painter.pen();
            const QBrush brush = painter.brush();
            ZelkEmblemRenderer::drawFlatEmblem(app, painter, *tone);
            EXPECT_EQ(painter.transform(), transform) << toRaw(app);
            EXPECT_EQ(painter.pen(), pen) << toRaw(app);
            EXPECT_EQ(painter.brush(), brush) << toRaw(app);
            EXPECT_EQ(painter.compositionMode(), QPainter::CompositionMode_SourceOver) << toRaw(app);
            EXPECT_EQ(painter.opacity(), 1.0) << toRaw(app);
        }
    }
}

// Drawings that name no paint following the white-glass flag paint the same pixels either way;
// every other drawing differs.
TEST(EmblemArtwork, OnlyFlagDependentPaintsChangeWithTheTone) {
    const std::set<A> sameEitherWay = {A::zelkFlow,  A::zelkStage,   A::zelkWake,  A::zelkUpdate,
                                       A::zelkSheet, A::zelkConvert, A::zelkMixer, A::zelkMusic,
                                       A::zelkVoice, A::zelkCanvas,  A::zelkBeam,  A::zelkDownloader};
    for (A app : allAppIdentities()) {
        const QImage glass = drawBox(app, kGlass);
        const QImage flat = drawBox(app, kGlassColoursFlat);
        if (sameEitherWay.contains(app))
            EXPECT_TRUE(glass == flat) << toRaw(app) << " should not depend on the tone";
        else
            EXPECT_FALSE(glass == flat) << toRaw(app) << " should depend on the tone";
    }
}

// All shapes lie between 20 and 84 units; a stroke centred on that edge may reach half its
// width (at most 5.5 units, the lifebuoy's 11-unit segments) past it. Nothing is ever clipped by
// the renderer, which shows 15.91 to 84.09.
TEST(EmblemArtwork, EveryDrawingStaysInsideTheBox) {
    const double low = 20 - 5.5, high = 84 + 5.5;
    for (A app : allAppIdentities()) {
        for (const auto* tone : {&kGlass, &kFlat}) {
            const QRectF ink = inkBounds(drawBox(app, *tone));
            ASSERT_FALSE(ink.isEmpty()) << toRaw(app) << " draws nothing";
            EXPECT_GE(ink.left(), std::max(low, 15.91)) << toRaw(app);
            EXPECT_GE(ink.top(), std::max(low, 15.91)) << toRaw(app);
            EXPECT_LE(ink.right(), std::min(high, 84.09)) << toRaw(app);
            EXPECT_LE(ink.bottom(), std::min(high, 84.09)) << toRaw(app);
            // In practice every drawing keeps to the box plus the frame stroke of the shared
            // monitor (1.5 units past 21 units).
            EXPECT_GE(ink.left(), 19.25) << toRaw(app);
            EXPECT_GE(ink.top(), 19.25) << toRaw(app);
            EXPECT_LE(ink.right(), 80.75) << toRaw(app);
            EXPECT_LE(ink.bottom(), 80.75) << toRaw(app);
        }
    }
}

TEST(EmblemArtworkProbes, MindMap) {
    const QImage glass = drawBox(A::zelkMind, kGlass);
    EXPECT_TRUE(colorNear(at(glass, 50, 26.5), whiteAt(0.98), 2)); // node 0, primary
    // Off the spoke beneath: node 3 and node 1 in the accent.
    EXPECT_TRUE(colorNear(at(glass, 53.5, 73.5), whiteAt(0.72), 2));
    const QPointF node1 = polar(23.5, -30) + QPointF(1.75, 3.03);
    EXPECT_TRUE(colorNear(at(glass, node1.x(), node1.y()), whiteAt(0.72), 2));
    // On the spoke the accent node lies over it.
    EXPECT_NEAR(at(glass, 50, 73.5).alpha(), (0.72 + 0.46 * 0.28) * 255, 2);
    EXPECT_TRUE(colorNear(at(glass, 50, 36.5), whiteAt(0.46), 2)); // spoke between hub and node
    EXPECT_TRUE(colorNear(at(glass, 50, 42), whiteAt(0.98), 2));   // hub
    EXPECT_EQ(at(glass, 50, 50).alpha(), 0);                       // hub centre cut out
    EXPECT_EQ(at(glass, 47, 50).alpha(), 0);                       // 7.6 wide
    EXPECT_TRUE(colorNear(at(glass, 45.2, 50), whiteAt(0.98), 2));
    EXPECT_EQ(at(glass, 62, 38).alpha(), 0); // between nodes

    const QImage flat = drawBox(A::zelkMind, kFlat);
    EXPECT_TRUE(colorNear(at(flat, 50, 26.5), straight(kNavy), 2));
    EXPECT_TRUE(colorNear(at(flat, 50, 73.5), straight(kSky), 2));
    EXPECT_TRUE(colorNear(at(flat, 50, 50), straight(kPale), 2));
}

TEST(EmblemArtworkProbes, ProductivityPaintsThatFollowTheTone) {
    // The launcher's centre square: mid on white glass, accent otherwise.
    EXPECT_TRUE(colorNear(at(drawBox(A::zelkLaunch, kGlass), 50, 50), whiteAt(0.46), 2));
    EXPECT_TRUE(colorNear(at(drawBox(A::zelkLaunch, kFlat), 50, 50), straight(kSky), 2));
    // The letter behind the envelope, and the gap a separation cut-out leaves on white glass.
    const QImage mail = drawBox(A::zelkMail, kGlass);
    EXPECT_TRUE(colorNear(at(mail, 50, 28), whiteAt(0.46), 2));
    EXPECT_EQ(at(mail, 50, 39).alpha(), 0);
    EXPECT_TRUE(colorNear(at(mail, 50, 42), whiteAt(0.98), 2));
    const QImage flatMail = drawBox(A::zelkMail, kFlat);
    EXPECT_TRUE(colorNear(at(flatMail, 50, 28), straight(kSky), 2));
    EXPECT_TRUE(colorNear(at(flatMail, 50, 39), straight(kSky), 2));
    // The strike across the lens: its lane is cut and then painted in the highlight paint.
    EXPECT_TRUE(colorNear(at(drawBox(A::zelkCloak, kGlass), 50, 50), whiteAt(0.98), 2));
    EXPECT_TRUE(colorNear(at(drawBox(A::zelkCloak, kFlat), 50, 50), straight(kSky), 2));
}

TEST(EmblemArtworkProbes, CameraAperture) {
    const QImage glass = drawBox(A::zelkCam, kGlass);
    // The first blade runs from (60.5, 50) to about (67.06, 68.95).
    const QPointF from = polar(10.5, 0), to = polar(25.5, 48);
    EXPECT_NEAR(to.x(), 67.06, 0.01);
    EXPECT_NEAR(to.y(), 68.95, 0.01);
    EXPECT_EQ(at(glass, (from.x() + to.x()) / 2, (from.y() + to.y()) / 2).alpha(), 0);
    EXPECT_TRUE(colorNear(at(glass, 30, 50), whiteAt(0.98), 2)); // body between blades
    EXPECT_EQ(at(glass, 50, 41.5).alpha(), 0);                   // lens ring
    EXPECT_TRUE(colorNear(at(glass, 50, 50), whiteAt(0.72), 2)); // lens
    EXPECT_EQ(at(glass, 50, 22).alpha(), 0);                     // outside the body

    // On a flat tone the cuts are pale marks, and the blades' ends show 0.8 units past the body.
    const QImage flat = drawBox(A::zelkCam, kFlat);
    EXPECT_TRUE(colorNear(at(flat, (from.x() + to.x()) / 2, (from.y() + to.y()) / 2), straight(kPale), 2));
    const QPointF past = polar(26.3, 48);
    EXPECT_TRUE(colorNear(at(flat, past.x(), past.y()), straight(kPale), 40));
    EXPECT_TRUE(colorNear(at(flat, 50, 50), straight(kSky), 2));
}

TEST(EmblemArtworkProbes, DesignGridAndRuler) {
    const QImage glass = drawBox(A::zelkDesign, kGlass);
    EXPECT_EQ(at(glass, 46.64, 46.64).alpha(), 0);               // the middle tick
    EXPECT_TRUE(colorNear(at(glass, 50, 50), whiteAt(0.98), 2)); // the ruler
    EXPECT_EQ(at(glass, 44, 44).alpha(), 0);                     // halo band over the top-left tile
    EXPECT_EQ(at(glass, 71, 41).alpha(), 0);                     // halo band over the top-right tile
    EXPECT_TRUE(colorNear(at(glass, 30, 30), whiteAt(0.46), 2)); // top-left tile
    EXPECT_TRUE(colorNear(at(glass, 70, 70), whiteAt(0.46), 2)); // bottom-right tile
    EXPECT_TRUE(colorNear(at(glass, 75, 40), whiteAt(0.72), 2)); // top-right tile
    EXPECT_EQ(at(glass, 26, 56).alpha(), 0);                     // the fourth place, off the ruler

    // The halo is painted for every tone: on a flat one it is a pale band.
    const QImage flat = drawBox(A::zelkDesign, kFlat);
    EXPECT_TRUE(colorNear(at(flat, 44, 44), straight(kPale), 2));
    // The tick is the pale colour at 0.88 over the ruler.
    const auto blend = [](int pale, int navy) { return int(std::lround(pale * 0.88 + navy * 0.12)); };
    EXPECT_TRUE(colorNear(at(flat, 46.64, 46.64),
                          QColor(blend(0xEE, 0x1D), blend(0xF1, 0x4E), blend(0xF7, 0x89)), 2));
    EXPECT_TRUE(colorNear(at(flat, 50, 50), straight(kNavy), 2));
}

// Every bar and the playhead are centred on y = 50, so the waveform mirrors onto itself.
TEST(EmblemArtworkProbes, WaveBarsAreCentredOnTheMiddle) {
    for (const auto* tone : {&kGlass, &kFlat}) {
        const QImage wave = drawBox(A::zelkWave, *tone);
        const auto diff = zelk::test::compareImages(wave, wave.mirrored(false, true), 3);
        // A few edge pixels round differently; a bar one unit off centre would differ in ~160.
        EXPECT_LE(diff.differingPixels, 40) << diff.maxChannelDelta;
        EXPECT_GT(at(wave, 50, 50).alpha(), 0);
    }
}

TEST(EmblemArtworkProbes, StudioIsDrawnByTheDispatch) {
    const QImage glass = drawBox(A::zelkStudio, kGlass);
    EXPECT_TRUE(colorNear(at(glass, 21, 45), whiteAt(0.98), 2));   // frame outline
    EXPECT_TRUE(colorNear(at(glass, 50, 72), whiteAt(0.82), 2));   // stand
    EXPECT_TRUE(colorNear(at(glass, 50, 44.5), whiteAt(0.98), 2)); // play triangle
    EXPECT_TRUE(colorNear(at(glass, 70, 55), whiteAt(0.16), 2));   // screen
}

TEST(EmblemArtworkProbes, FirewallBlockRemovesExactlyHalf) {
    const QImage glass = drawBox(A::zelkWall, kGlass);
    EXPECT_NEAR(at(glass, 50, 48).alpha(), 0.98 * 0.5 * 255, 2);
    EXPECT_TRUE(colorNear(at(glass, 50, 30), whiteAt(0.98), 2)); // shield
    EXPECT_EQ(at(glass, 40, 48).alpha(), 0);                     // a vertical joint
    EXPECT_EQ(at(glass, 35, 40).alpha(), 0);                     // a course
    EXPECT_TRUE(colorNear(at(drawBox(A::zelkWall, kFlat), 50, 48), straight(kSky), 2));
}

TEST(EmblemArtworkProbes, LifebuoySegments) {
    const QImage glass = drawBox(A::zelkRescue, kGlass);
    const QImage flat = drawBox(A::zelkRescue, kFlat);
    for (double angle : {-90.0, 90.0, 0.0, 180.0}) {
        const QPointF p = polar(20, angle);
        EXPECT_NEAR(at(glass, p.x(), p.y()).alpha(), 0.98 * 0.38 * 255, 2) << angle;
        EXPECT_TRUE(colorNear(at(flat, p.x(), p.y()), straight(kSky), 2)) << angle;
    }
    const QPointF ring = polar(20, 45);
    EXPECT_TRUE(colorNear(at(glass, ring.x(), ring.y()), whiteAt(0.98), 2));
    EXPECT_TRUE(colorNear(at(flat, ring.x(), ring.y()), straight(kNavy), 2));
    EXPECT_EQ(at(glass, 50, 50).alpha(), 0);
}

TEST(EmblemArtworkProbes, SplitShieldsAndTheOwnEmblem) {
    for (A app : {A::zelkDNS, A::zelkPass, A::zelkVPN}) {
        const QImage flat = drawBox(app, kFlat);
        EXPECT_TRUE(colorNear(at(flat, 32, 36), straight(kNavy), 2)) << toRaw(app);
        EXPECT_TRUE(colorNear(at(flat, 68, 36), straight(kNavy.withAlpha(0.46)), 2)) << toRaw(app);
        EXPECT_EQ(at(flat, 50, 30).alpha(), 0) << toRaw(app); // the split
    }
    // The own emblem through the renderer's dispatch, with the white-glass points it is known by.
    const QImage own = drawBox(A::zelkDisplay, kGlass);
    EXPECT_TRUE(colorNear(at(own, 45, 50), whiteAt(0.72), 2));
    EXPECT_EQ(at(own, 45, 44).alpha(), 0);
    EXPECT_EQ(at(own, 69, 40).alpha(), 0);
    EXPECT_TRUE(colorNear(at(own, 72, 30), whiteAt(0.46), 2));
    EXPECT_TRUE(colorNear(at(own, 45, 73), whiteAt(0.8), 2));
}

// Every emblem in both tones, for looking at: white glass (as the renderer paints it) on a dark
// ground, and a flat navy and sky tone on a light one, ten to a row in member order.
TEST(EmblemArtwork, ContactSheet) {
    constexpr int cell = 112, columns = 10;
    const int rows = int((kZelkAppIdentityCount + columns - 1) / columns);
    QImage sheet(2 * columns * cell, rows * cell, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0xEE, 0xF1, 0xF7));
    QPainter painter(&sheet);
    painter.fillRect(QRect(0, 0, columns * cell, rows * cell), QColor(0x1B, 0x23, 0x33));
    for (A app : allAppIdentities()) {
        const int index = indexOf(app);
        const QPoint corner((index % columns) * cell, (index / columns) * cell);
        const int side = cell - 16;
        painter.drawImage(corner + QPoint(8, 4), ZelkEmblemRenderer::makeBitmap(app, side));

        QImage flat = blank(side);
        {
            QPainter emblem(&flat);
            emblem.setRenderHint(QPainter::Antialiasing);
            const double k = side * 0.88 / 60.0;
            emblem.translate(side / 2.0, side / 2.0);
            emblem.scale(k, k);
            emblem.translate(-50, -50);
            ZelkEmblemRenderer::drawFlatEmblem(app, emblem, kFlat);
        }
        painter.drawImage(corner + QPoint(columns * cell + 8, 4), flat);

        painter.setPen(QColor(0x88, 0x90, 0xA0));
        painter.drawText(QRect(corner.x(), corner.y() + cell - 16, cell, 14), Qt::AlignCenter,
                         QString::number(index));
        painter.drawText(QRect(corner.x() + columns * cell, corner.y() + cell - 16, cell, 14),
                         Qt::AlignCenter, QString::number(index));
    }
    painter.end();
    const auto file = zelk::test::saveRender(sheet, "emblem-contact-sheet");
    EXPECT_TRUE(std::filesystem::exists(file));
}

} // namespace
