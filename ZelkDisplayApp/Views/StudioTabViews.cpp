// The contents of the studio's tabs. Each tab view is built afresh whenever its tab is chosen.
#include "ZelkDisplayApp/Views/DisplayModesView.hpp"
#include "ZelkDisplayApp/Views/DisplayPresetsAndSettingsView.hpp"
#include "ZelkDisplayApp/Views/DisplayTopologyAndAppRulesView.hpp"
#include "ZelkDisplayApp/Views/MainDisplayStudioView.hpp"
#include "ZelkDisplayApp/Views/MonitorsWorkspaceView.hpp"

// No parent widget is passed to the new view, so the caller has to place it in a layout or delete
// it. The shared pointer goes to whichever view is chosen, so successive tabs work on the same
// view model.
QWidget* makeStudioTabView(DisplayStudioTab tab, const std::shared_ptr<DisplayStudioViewModel>& viewModel,
                           QColor accent) {
    switch (tab) {
    case DisplayStudioTab::topology:
        return new DisplayTopologyAndAppRulesView(viewModel, accent);
    case DisplayStudioTab::modes:
        return new DisplayModesView(viewModel, accent);
    case DisplayStudioTab::presets:
        return new DisplayPresetsView(viewModel, accent);
    case DisplayStudioTab::settings:
        return new DisplaySettingsView(viewModel, accent);
    case DisplayStudioTab::monitors:
        break;
    }
    // Monitors reaches this through its break, and so does a value outside the enumerators, so the
    // function returns a view on every path.
    return new MonitorsWorkspaceView(viewModel, accent);
}
