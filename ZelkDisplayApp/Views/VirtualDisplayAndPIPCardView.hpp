/*
 * Declares one widget that holds a shared view model, an accent colour and three groups of child
 * controls. The preset tiles sit in a plain vector, while the active displays and the launchers
 * each pair a KeyedRows member with a std::map on the same key type. The structs in those
 * containers are bundles of raw pointers, handed out by value, so a caller gets a list of the
 * widgets at that moment rather than a live view.
 */
#pragma once
// The virtual displays and picture-in-picture card: whether virtual displays can be made, the
// curated presets with Create, the virtual displays that exist with their picture-in-picture
// toggle and Disconnect, and one launcher tile per display that opens or closes its mirror window.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QColor>
#include <QWidget>

#include "ZelkDisplayApp/ViewModels/DisplayStudioViewModel.hpp"
#include "ZelkDisplayApp/Views/StudioTabParts.hpp"

class QAbstractButton;
class QLabel;
class ZelkStyledButton;
class ZelkSymbolView;

class VirtualDisplayAndPIPCardView : public QWidget {
public:
    VirtualDisplayAndPIPCardView(std::shared_ptr<DisplayStudioViewModel> viewModel, QColor accent,
                                 QWidget* parent = nullptr);
    ~VirtualDisplayAndPIPCardView() override;

    struct PresetTile {
        QWidget* tile = nullptr;
        QLabel* name = nullptr;
        QLabel* aspect = nullptr;
        QLabel* resolution = nullptr;
        QLabel* refresh = nullptr;
        ZelkStyledButton* createButton = nullptr;
    };
    struct ActiveRow {
        QWidget* row = nullptr;
        QLabel* name = nullptr;
        QLabel* number = nullptr;
        QLabel* resolution = nullptr;
        ZelkStyledButton* pipToggle = nullptr;
        QAbstractButton* trash = nullptr;
    };
    struct LauncherTile {
        studio::PressablePanel* tile = nullptr;
        QWidget* dot = nullptr;
        ZelkSymbolView* displaySymbol = nullptr;
        QLabel* name = nullptr;
        QLabel* state = nullptr;
        ZelkSymbolView* pipSymbol = nullptr;
        bool open = false;
    };
    // Copies the vector but not the widgets: changing the returned list leaves the card alone,
    // while changing a widget through one of its pointers shows on the card.
    std::vector<PresetTile> presetTiles() const { return presetTiles_; }
    std::vector<ActiveRow> activeRows() const;
    std::vector<LauncherTile> launcherTiles() const;

    QLabel* title = nullptr;
    QLabel* capabilityChip = nullptr;
    ZelkStyledButton* closeAllButton = nullptr;
    ZelkStyledButton* disconnectAllButton = nullptr;
    QLabel* description = nullptr;
    QWidget* activeSection = nullptr;
    QLabel* activeTitle = nullptr;
    QLabel* pipTitle = nullptr;

private:
    QWidget* makeActiveRow(const zelk::Uuid& id);
    QWidget* makeLauncher(std::uint32_t displayID);
    void sync();

    std::shared_ptr<DisplayStudioViewModel> viewModel_;
    QColor accent_;
    std::vector<PresetTile> presetTiles_;
    studio::KeyedRows<zelk::Uuid> activeRows_;
    // Keyed by Uuid, whereas the launchers use a 32-bit display ID, so a key of one list cannot
    // look up the other.
    std::map<zelk::Uuid, ActiveRow> activeParts_;
    studio::KeyedRows<std::uint32_t> launchers_;
    std::map<std::uint32_t, LauncherTile> launcherParts_;
    // Declared last and therefore destroyed first, while the maps and the view model reference are
    // still alive.
    std::vector<zelk::Subscription> subscriptions_;
};
