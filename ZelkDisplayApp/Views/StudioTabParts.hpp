#pragma once
// Pieces the studio's tab views share: cards with a column inside, a scrolling page, rounded
// panels for rows and tiles, capsule chips, plain-text labels, an adaptive grid, and a list of
// rows kept by identity (rows of ids still present are updated in place, the others removed
// later, so a row whose button is being pressed is never deleted under it).
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QBoxLayout>
#include <QLayout>
#include <QPointer>
#include <QWidget>

#include "ZelkKit/Design/ChromatophoreTheme.hpp"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class StudioElidedLabel;
class ZelkGlassCard;

namespace studio {

// A colour at an opacity.
QColor withAlpha(const QColor& color, double alpha);
// A label whose text is never read as markup (names, keys and other outside text go here).
QLabel* plainLabel(const QString& text, double pixelSize, QFont::Weight weight, const QColor& color,
                   QWidget* parent = nullptr, bool monospaced = false);
// A one-line plain label that ends in "…" where the room runs out (names, summaries).
StudioElidedLabel* elidedLabel(const QString& text, double pixelSize, QFont::Weight weight,
                               const QColor& color, QWidget* parent = nullptr, bool monospaced = false);
// How wide a chip's text may grow before it ends in "…" (chips that show a name).
constexpr int kChipTextWidth = 220;
// A text on a capsule: `fill` (with its alpha) behind, `textColor` text, padded h × v.
QLabel* chipLabel(const QColor& fill, const QColor& textColor, double pixelSize, bool monospaced, int padH,
                  int padV, QWidget* parent = nullptr);
// A glass card (padding, corner radius) with a vertical column of `spacing` inside.
ZelkGlassCard* glassCard(double padding, double cornerRadius, int spacing, QVBoxLayout*& column,
                         QWidget* parent = nullptr);
// A card's title row: its symbol and a bold label (returned in `title`, text set later).
QWidget* cardTitle(const QString& symbolName, QLabel*& title);
// A vertical scroll area without frame whose content is `page`, on a clear background.
QScrollArea* scrollPage(QWidget* page);

// A button without bezel showing only a symbol in a colour (trash buttons).
QAbstractButton* plainSymbolButton(const char* symbolName, const QColor& color, int pixelSize = 14,
                                   QWidget* parent = nullptr);

// A glass text field that keeps its clear ground inside views that carry a style sheet.
QLineEdit* glassField();
// A check box whose box reads on the dark ground; label at a size and weight.
QCheckBox* glassCheckBox(const QString& text = {}, double pixelSize = 13,
                         QFont::Weight weight = QFont::Normal);

// A rounded rectangle with a fill and a border drawn inside its edge; children on top.
class RoundedPanel : public QWidget {
public:
    explicit RoundedPanel(double cornerRadius, QWidget* parent = nullptr);
    void setLook(const QColor& fill, const QColor& border, double borderWidth = 1);
    QColor fill() const { return fill_; }
    QColor border() const { return border_; }
    double borderWidth() const { return borderWidth_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double cornerRadius_;
    QColor fill_;
    QColor border_;
    double borderWidth_ = 1;
};

// A rounded panel that acts on a click of the primary button (a whole row or tile as a button).
class PressablePanel : public RoundedPanel {
public:
    PressablePanel(double cornerRadius, std::function<void()> onPress, QWidget* parent = nullptr);
    // What a click does; tests call it the same way.
    void press();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> onPress_;
};

// Columns of at least `minimumWidth` (or of the widest item's minimum width, when more), as many
// as fit, sharing the width equally; items in order. An item aligned to the top keeps its own
// height.
class AdaptiveGridLayout : public QLayout {
public:
    AdaptiveGridLayout(int minimumWidth, int columnSpacing, int rowSpacing, QWidget* parent = nullptr);
    ~AdaptiveGridLayout() override;
    static int columnsFor(int width, int minimumWidth, int spacing);
    // With fewer items than columns fit, no more columns than items: the items share the whole
    // width instead of standing beside empty columns.
    void setSpreadsFewItems(bool spreads) { spreadsFewItems_ = spreads; }
    void setMinimumWidth(int minimumWidth);

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    int doLayout(const QRect& rect, bool apply) const;
    int columnMinimum() const;
    std::vector<QLayoutItem*> items_;
    int minimumWidth_;
    int columnSpacing_;
    int rowSpacing_;
    bool spreadsFewItems_ = false;
};

// Rows of a list keyed by an identity, in list order. `sync` makes the rows match the keys:
// existing rows are kept (and moved into order), new ones made, gone ones hidden and deleted
// later.
template <class Key> class KeyedRows {
public:
    KeyedRows() = default;
    // `insert(widget, index)` places a row at a position of the host layout.
    KeyedRows(std::function<QWidget*(const Key&)> make, std::function<void(QWidget*, int)> insert,
              std::function<void(QWidget*)> remove)
        : make_(std::move(make)), insert_(std::move(insert)), remove_(std::move(remove)) {}

    void sync(const std::vector<Key>& keys) {
        std::map<Key, QPointer<QWidget>> next;
        std::vector<QWidget*> ordered;
        for (const auto& key : keys) {
            if (next.count(key))
                continue; // a repeated identity shows once
            auto found = rows_.find(key);
            QWidget* row = found != rows_.end() && found->second ? found->second.data() : make_(key);
            if (found != rows_.end())
                rows_.erase(found);
            next[key] = row;
            ordered.push_back(row);
        }
        for (auto& [key, row] : rows_)
            if (row) {
                remove_(row);
                row->hide();
                row->deleteLater();
            }
        rows_ = std::move(next);
        order_ = keys;
        for (std::size_t i = 0; i < ordered.size(); ++i)
            insert_(ordered[i], static_cast<int>(i));
    }
    QWidget* row(const Key& key) const {
        auto found = rows_.find(key);
        return found == rows_.end() ? nullptr : found->second.data();
    }
    std::size_t size() const { return rows_.size(); }
    // The rows in list order.
    std::vector<QWidget*> rows() const {
        std::vector<QWidget*> out;
        for (const auto& key : order_)
            if (auto* r = row(key); r && (out.empty() || out.back() != r))
                out.push_back(r);
        return out;
    }

private:
    std::function<QWidget*(const Key&)> make_;
    std::function<void(QWidget*, int)> insert_;
    std::function<void(QWidget*)> remove_;
    std::map<Key, QPointer<QWidget>> rows_;
    std::vector<Key> order_;
};

// KeyedRows inside a vertical box layout, after `offset` fixed items.
template <class Key>
KeyedRows<Key> boxRows(QBoxLayout* layout, int offset, std::function<QWidget*(const Key&)> make) {
    return KeyedRows<Key>(
        std::move(make),
        [layout, offset](QWidget* row, int index) {
            layout->removeWidget(row);
            layout->insertWidget(offset + index, row);
            row->show();
        },
        [layout](QWidget* row) { layout->removeWidget(row); });
}

// KeyedRows inside an adaptive grid (items are re-added in order).
template <class Key>
KeyedRows<Key> gridRows(AdaptiveGridLayout* grid, std::function<QWidget*(const Key&)> make) {
    return KeyedRows<Key>(
        std::move(make),
        [grid](QWidget* row, int) {
            grid->removeWidget(row);
            grid->addWidget(row);
            row->show();
        },
        [grid](QWidget* row) { grid->removeWidget(row); });
}

// The integer part of a number (toward zero) as decimal text ("6499.9" -> "6499").
QString truncatedText(double value);

} // namespace studio
