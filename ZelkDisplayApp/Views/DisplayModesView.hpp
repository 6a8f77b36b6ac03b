#pragma once
// The modes tab: the displays on the left, the shown display's modes as tiles on the right with
// the current one marked, the HiDPI filter, and Apply, which hands the mode to the view model (its
// keep-or-revert countdown follows). Rows and tiles are kept by identity and updated in place.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QColor>
#include <QWidget>

#include "ZelkDisplayApp/ViewModels/DisplayStudioViewModel.hpp"
#include "ZelkDisplayApp/Views/StudioTabParts.hpp"

class QLabel;
class QScrollArea;
class StudioSwitch;
class ZelkStyledButton;
class ZelkSymbolView;

class DisplayModesView : public QWidget {
public:
    DisplayModesView(std::shared_ptr<DisplayStudioViewModel> viewModel, QColor accent, QWidget* parent = nullptr);
    ~DisplayModesView() override;

    // For tests: the parts of a display row and of a mode tile.
    struct DisplayRow {
        studio::PressablePanel* panel = nullptr;
        ZelkSymbolView* symbol = nullptr;
        QLabel* name = nullptr;
        QLabel* mode = nullptr;
        bool selected = false;
    };
    struct ModeTile {
        QWidget* tile = nullptr;
        QLabel* resolution = nullptr;
        QLabel* badge = nullptr;
        QLabel* detail = nullptr;
        ZelkSymbolView* currentMark = nullptr;
        ZelkStyledButton* applyButton = nullptr;
        std::string modeID;
    };
    std::vector<DisplayRow> displayRows() const;
    std::vector<ModeTile> modeTiles() const;
    QLabel* heading = nullptr;
    QWidget* modeColumn = nullptr;
    QLabel* headerTitle = nullptr;
    QLabel* headerSubtitle = nullptr;
    StudioSwitch* hidpiSwitch = nullptr;

private:
    QWidget* makeRow(std::uint32_t displayID);
    QWidget* makeTile(const std::string& modeID);
    void sync();

    std::shared_ptr<DisplayStudioViewModel> viewModel_;
    QColor accent_;
    QWidget* listColumn_ = nullptr;
    studio::KeyedRows<std::uint32_t> rows_;
    studio::KeyedRows<std::string> tiles_;
    QWidget* grid_ = nullptr;
    std::map<std::uint32_t, DisplayRow> rowParts_;
    std::map<std::string, ModeTile> tileParts_;
    std::vector<zelk::Subscription> subscriptions_;
};
