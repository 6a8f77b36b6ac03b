// The contents of the studio's tabs other than the monitors workspace. Each tab view is built
// afresh whenever its tab is chosen.
#include <QLabel>
#include <QVBoxLayout>

#include "ZelkDisplayApp/Views/DisplayModesView.hpp"
#include "ZelkDisplayApp/Views/DisplayPresetsAndSettingsView.hpp"
#include "ZelkDisplayApp/Views/DisplayTopologyAndAppRulesView.hpp"
#include "ZelkDisplayApp/Views/MainDisplayStudioView.hpp"
#include "ZelkDisplayApp/Views/StudioWidgets.hpp"
#include "ZelkKit/Design/ZelkSymbols.hpp"

namespace {

// A tab whose view is not part of this build yet: its symbol on the ground, nothing to operate.
QWidget* emptyTab(const char* symbolName) {
    auto* page = new QWidget;
    page->setProperty("zelkEmptyTab", true);
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    layout->addWidget(new ZelkSymbolView(QString::fromLatin1(symbolName), ZelkGlassTokens::textMuted.toQColor(), 48, page),
                      0, Qt::AlignHCenter);
    layout->addStretch();
    return page;
}

} // namespace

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
    return emptyTab("display.2");
}
