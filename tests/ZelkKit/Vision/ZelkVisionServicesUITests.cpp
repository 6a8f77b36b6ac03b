// Text recognition and registration on images rendered here with Qt (the kit itself has no Qt).
#include <gtest/gtest.h>

#include <cmath>

#include <QFont>
#include <QImage>
#include <QPainter>

#include "ZelkKit/Vision/ZelkVisionServices.hpp"

namespace {
// Paints text and blob patterns with Qt, turns them into plain RGBA buffers and checks what text
// recognition, feature prints and image registration make of them. Both painting helpers finish
// drawing and then hand their image to fromQImage, the one place where Qt pixels become kit
// pixels. The tests share no state and can run in any order. A default ZelkVisionImage serves as
// the empty input, which fails for recognition and feature prints but gives a zero offset for
// registration.
ZelkVisionImage fromQImage(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_RGBA8888);
    ZelkVisionImage out{image.width(), image.height(), {}};
    // The cast comes first so that the product is computed in size_t, not int; 640 x 120 pixels
    // take 307200 bytes.
    out.rgba.resize(static_cast<std::size_t>(image.width()) * image.height() * 4);
    // Copying by scan line keeps the output tightly packed whatever the stride of the QImage; at
    // width 640, row 2 starts at byte 5120.
    for (int row = 0; row < image.height(); ++row)
        std::memcpy(out.rgba.data() + static_cast<std::size_t>(row) * image.width() * 4, image.constScanLine(row),
                    static_cast<std::size_t>(image.width()) * 4);
    return out;
}

// Black text in lines on white, 48 px DejaVu Sans.
ZelkVisionImage textImage(const QStringList& lines, int width = 640) {
    // One line gives a height of 120, two give 200, and an empty list still gives a blank strip 40
    // pixels high.
    QImage image(width, 80 * lines.size() + 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font("DejaVu Sans");
    font.setPixelSize(48);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // The y given to drawText is the baseline: 80 for the first line, 160 for the second. The last
    // baseline is therefore 40 pixels above the bottom edge.
    for (int i = 0; i < lines.size(); ++i) painter.drawText(40, 80 + 80 * i, lines[i]);
    painter.end();
    return fromQImage(image);
}

// A pattern of soft blobs, drawn with its content moved by (dx, dy) pixels, y upwards.
ZelkVisionImage pattern(double dx, double dy) {
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Each entry is centre x, centre y counted from the top, and radius.
    const int blobs[][3] = {{60, 70, 18}, {150, 90, 25}, {110, 170, 14}, {190, 190, 20}, {80, 140, 9}};
    for (const auto& blob : blobs) {
        painter.setBrush(QColor(200, 200, 200));
        // Qt's y grows downwards, so dy is subtracted: with dy = -7 the first blob's centre goes
        // from row 70 to row 77.
        painter.drawEllipse(QPointF(blob[0] + dx, blob[1] - dy), blob[2], blob[2]);
    }
    painter.end();
    return fromQImage(image);
}

TEST(VisionServicesTest, ReadsARenderedLineAndTwoLines) {
    auto one = ZelkVisionServices::recognizeText(textImage({"HELLO 123"}), {"en-US"}, true);
    ASSERT_TRUE(one) << one.error().description;
    ASSERT_EQ(one->lines.size(), 1u);
    EXPECT_EQ(one->fullText(), "HELLO 123");
    const auto& box = one->lines[0].boundingBox;
    // Drawn near the top of a 640 x 120 image: origin at the lower left puts it in the upper half.
    EXPECT_GT(box.y, 0.3);
    EXPECT_LT(box.y + box.height, 1.0);
    EXPECT_GT(box.x, 0.0);
    // The text starts at x = 40 of 640, about 0.06 of the width.
    EXPECT_LT(box.x, 0.2);
    EXPECT_GT(one->lines[0].confidence, 0.5f);
    EXPECT_LE(one->lines[0].confidence, 1.0f);

    auto two = ZelkVisionServices::recognizeText(textImage({"FIRST LINE", "SECOND 42"}), {"en", "tr"}, false);
    ASSERT_TRUE(two) << two.error().description;
    EXPECT_EQ(two->fullText(), "FIRST LINE\nSECOND 42");
    ASSERT_EQ(two->lines.size(), 2u);
    EXPECT_GT(two->lines[0].boundingBox.y, two->lines[1].boundingBox.y) << "the first line is higher up";
}

TEST(VisionServicesTest, EmptyImagesAndAttempts) {
    // A blank image is a success with no lines, unlike the image without pixels below, which is an
    // error.
    auto blank = ZelkVisionServices::recognizeText(textImage({}), {"en"}, true);
    ASSERT_TRUE(blank);
    EXPECT_TRUE(blank->lines.empty());
    EXPECT_EQ(blank->fullText(), "");
    EXPECT_FALSE(ZelkVisionServices::recognizeText(ZelkVisionImage{}, {"en"}, true));

    using L = ZelkVisionServices::RecognitionLevel;
    EXPECT_EQ(ZelkVisionServices::recognitionAttempts(true), (std::vector<L>{L::accurate, L::accurate, L::fast}));
    EXPECT_EQ(ZelkVisionServices::recognitionAttempts(false), (std::vector<L>{L::fast, L::fast, L::fast}));
}

TEST(VisionServicesTest, FeaturePrints) {
    auto a = ZelkVisionServices::featurePrint(pattern(0, 0));
    auto shifted = ZelkVisionServices::featurePrint(pattern(3, 0));
    auto text = ZelkVisionServices::featurePrint(textImage({"HELLO 123"}));
    ASSERT_TRUE(a && shifted && text);
    EXPECT_FLOAT_EQ(a->distance(*a), 0.0f);
    // Only the order of the distances is checked, so the test depends on no absolute scale.
    EXPECT_LT(a->distance(*shifted), a->distance(*text));
    // The print's length must not follow the image size: these are 256 x 256 and 640 x 120.
    EXPECT_EQ(a->data.size(), text->data.size());
    auto empty = ZelkVisionServices::featurePrint(ZelkVisionImage{});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().domain, "ZelkVisionServices");
    EXPECT_EQ(empty.error().code, 1);
    EXPECT_EQ(empty.error().description, "Could not compute image feature print.");
}

TEST(VisionServicesTest, TranslationalOffset) {
    // The result is the movement of the second image's content relative to the first, with y
    // upwards, so swapping the arguments would flip both signs.
    auto offset = ZelkVisionServices::translationalOffset(pattern(0, 0), pattern(12, -7));
    ASSERT_TRUE(offset);
    EXPECT_NEAR(offset->x, 12, 0.5);
    EXPECT_NEAR(offset->y, -7, 0.5);
    auto none = ZelkVisionServices::translationalOffset(ZelkVisionImage{}, pattern(0, 0));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->x, 0);
    EXPECT_EQ(none->y, 0);
}
} // namespace
