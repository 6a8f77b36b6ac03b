#pragma once
// The topology tab: the scaled map of the displays' arrangement with the quick actions, then the
// automatic topology profiles card, the virtual displays and picture-in-picture card and the
// application rules card. The map's tiles are placed from the displays' frames; a click on a tile
// selects that display and opens the monitors tab.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QColor>
#include <QRectF>
#include <QWidget>

#include "ZelkDisplayApp/ViewModels/DisplayStudioViewModel.hpp"
#include "ZelkDisplayApp/Views/StudioTabParts.hpp"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class StudioSwitch;
class TopologyAutoProfileCardView;
class VirtualDisplayAndPIPCardView;
class ZelkStyledButton;
class ZelkSymbolView;

// The values of the next application rule to add; they live as long as the topology tab.
struct AppDisplayRuleFormState {
    std::string appName;
    std::string bundleID;
    bool enforce6500K = true;
    bool dimSecondary = false;
};

// The arrangement map: one tile per display, placed from its frame.
class TopologyCanvas : public QWidget {
public:
    TopologyCanvas(std::shared_ptr<DisplayStudioViewModel> viewModel, QColor accent, QWidget* parent = nullptr);
    ~TopologyCanvas() override;

    // The tiles' rectangles in a canvas of `size` for these frames, in the same order: the union
    // of the frames scaled to fit inside margins of 22 (top, bottom) and 28 (sides) and centred;
    // each tile at least 90 × 56 around its scaled centre.
    static std::vector<QRectF> tileRects(const std::vector<DisplayRect>& frames, QSizeF size);

    struct Tile {
        studio::PressablePanel* panel = nullptr;
        QLabel* number = nullptr;
        QLabel* name = nullptr;
        QLabel* mode = nullptr;
        QLabel* values = nullptr;
        bool selected = false;
    };
    // For tests: the tiles in display order.
    std::vector<Tile> tiles() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeTile(std::uint32_t displayID);
    void sync();
    void place();

    std::shared_ptr<DisplayStudioViewModel> viewModel_;
    QColor accent_;
    studio::KeyedRows<std::uint32_t> tiles_;
    std::map<std::uint32_t, Tile> tileParts_;
    std::vector<zelk::Subscription> subscriptions_;
};

// The application rules card: the master switch, the rule in force, the add form and the rules.
class AppRulesCardView : public QWidget {
public:
    AppRulesCardView(std::shared_ptr<DisplayStudioViewModel> viewModel, AppDisplayRuleFormState& form, QColor accent,
                     QWidget* parent = nullptr);
    ~AppRulesCardView() override;

    struct RuleRow {
        QWidget* row = nullptr;
        QLabel* name = nullptr;
        QLabel* bundle = nullptr;
        QLabel* lockTag = nullptr;
        QLabel* dimTag = nullptr;
        QAbstractButton* trash = nullptr;
    };
    std::vector<RuleRow> ruleRows() const;
    // Fills the pick menu from the workspace's running applications (done each time it opens).
    void rebuildPickMenu();

    QLabel* title = nullptr;
    QLabel* activeChip = nullptr;
    StudioSwitch* enabledSwitch = nullptr;
    QLabel* description = nullptr;
    QToolButton* pickButton = nullptr;
    QMenu* pickMenu = nullptr;
    QLineEdit* nameField = nullptr;
    QLineEdit* bundleField = nullptr;
    QCheckBox* lockToggle = nullptr;
    QCheckBox* dimToggle = nullptr;
    ZelkStyledButton* addButton = nullptr;

private:
    QWidget* makeRow(const zelk::Uuid& id);
    void sync();

    std::shared_ptr<DisplayStudioViewModel> viewModel_;
    AppDisplayRuleFormState& form_;
    QColor accent_;
    studio::KeyedRows<zelk::Uuid> rows_;
    std::map<zelk::Uuid, RuleRow> rowParts_;
    std::vector<zelk::Subscription> subscriptions_;
};

class DisplayTopologyAndAppRulesView : public QWidget {
public:
    DisplayTopologyAndAppRulesView(std::shared_ptr<DisplayStudioViewModel> viewModel, QColor accent,
                                   QWidget* parent = nullptr);
    ~DisplayTopologyAndAppRulesView() override;

    QLabel* title = nullptr;
    ZelkStyledButton* identifyButton = nullptr;
    ZelkStyledButton* cinemaButton = nullptr;
    ZelkStyledButton* wakeButton = nullptr;
    TopologyCanvas* canvas = nullptr;
    TopologyAutoProfileCardView* autoProfileCard = nullptr;
    VirtualDisplayAndPIPCardView* virtualCard = nullptr;
    AppRulesCardView* appRulesCard = nullptr;
    const AppDisplayRuleFormState& form() const { return form_; }

private:
    void sync();

    std::shared_ptr<DisplayStudioViewModel> viewModel_;
    QColor accent_;
    AppDisplayRuleFormState form_;
    std::vector<zelk::Subscription> subscriptions_;
};
