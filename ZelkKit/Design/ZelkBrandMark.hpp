#pragma once
// The brand mark: an application's emblem, the running application's emblem, or the suite's own
// vector mark (three faceted pieces in a 64-unit box, shaded silver with a diagonal sheen).
#include <array>
#include <optional>

#include <QPointF>
#include <QWidget>

#include "ZelkKit/Design/Emblems/ZelkAppIdentity.hpp"

class QPainter;

namespace ZelkBrandMarkGeometry {

inline constexpr double viewBoxSize = 64;
using Piece = std::array<QPointF, 8>;

// A faceted letterform: the spine on the left and two bowls on the right, upper and lower, each
// piece a chamfered outline of eight points, with a 3-unit gap between pieces.
inline constexpr Piece topRightPiece{
    {{29, 6}, {31, 4}, {46, 4}, {54, 12}, {54, 21}, {47, 28}, {31, 28}, {29, 26}}};
inline constexpr Piece leftPiece{{{8, 10}, {14, 4}, {24, 4}, {26, 6}, {26, 58}, {24, 60}, {14, 60}, {8, 54}}};
inline constexpr Piece bottomRightPiece{
    {{29, 33}, {31, 31}, {50, 31}, {58, 39}, {58, 52}, {50, 60}, {31, 60}, {29, 58}}};

// Top-right, left, bottom-right.
const std::array<Piece, 3>& allPieces();

} // namespace ZelkBrandMarkGeometry

struct ZelkBrandMarkStyle {
    enum class Kind { app, currentApp, brenmoorSuite };
    Kind kind = Kind::brenmoorSuite;
    ZelkAppIdentity member = ZelkAppIdentity::zelkDisplay; // for Kind::app

    static ZelkBrandMarkStyle app(ZelkAppIdentity member) { return {Kind::app, member}; }
    static ZelkBrandMarkStyle currentApp() { return {Kind::currentApp}; }
    static ZelkBrandMarkStyle brenmoorSuite() { return {Kind::brenmoorSuite}; }
};

// Paints the suite's vector mark filling `rect` (scaled by width / 64 and height / 64).
void paintBrenmoorVectorMark(QPainter& painter, const QRectF& rect);

class ZelkBrandMark : public QWidget {
public:
    ZelkBrandMark(double size, ZelkBrandMarkStyle style, QWidget* parent = nullptr);

    // The member whose emblem is shown, or nullopt when the vector mark is shown.
    std::optional<ZelkAppIdentity> shownApp() const;
    double markSize() const { return size_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double size_;
    ZelkBrandMarkStyle style_;
};
