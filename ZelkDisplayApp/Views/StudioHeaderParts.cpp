/*
 * Makes the header's version badge, which follows the interface language, and paints a bar of one
 * colour. The badge sits inside a host widget that stays in the header while the badge itself is
 * replaced, so the header's layout never has to know about a language change.
 */
#include "ZelkDisplayApp/Views/StudioHeaderParts.hpp"

#include <QDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>

#include "ZelkDisplayApp/ViewModels/DisplayStudioViewModel.hpp"
#include "ZelkKit/Design/ZelkVersionAndLogsView.hpp"
#include "ZelkKit/Utilities/ZelkAppVersion.hpp"
#include "platform/Services.hpp"

namespace {

// Holds the badge and builds it again in the new language: the badge keeps the language it was
// made with.
class VersionBadgeHost : public QWidget {
public:
    VersionBadgeHost(std::shared_ptr<DisplayStudioViewModel> viewModel, QWidget* parent)
        : QWidget(parent), viewModel_(std::move(viewModel)) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        rebuild();
        subscription_ = viewModel_->language.subscribe([this](const ZelkLanguage&) { rebuild(); });
    }
    // Ends the subscription first, so that a language change cannot call rebuild() on a host that
    // is being destroyed.
    ~VersionBadgeHost() override { subscription_.reset(); }

private:
    // The old badge leaves the layout at once, so only the new one is measured, but it is deleted
    // later from the event loop, in case one of its own handlers is still running.
    void rebuild() {
        if (badge_) {
            layout()->removeWidget(badge_);
            badge_->deleteLater();
        }
        const auto version = ZelkAppVersion::current(*platform::services().bundle, "1.0.0", "100");
        badge_ = new ZelkVersionBadgeButton("ZelkDisplay", version, nullptr, ZelkProductPalette::deepCobalt,
                                            viewModel_->language.get(), false, true, this);
        layout()->addWidget(badge_);
        // Shown now, not on a later turn: the header measures itself right after a rebuild.
        badge_->show();
    }

    std::shared_ptr<DisplayStudioViewModel> viewModel_;
    QPointer<QWidget> badge_;
    zelk::Subscription subscription_;
};

} // namespace

QWidget* makeStudioVersionBadge(const std::shared_ptr<DisplayStudioViewModel>& viewModel, QWidget* parent) {
    return new VersionBadgeHost(viewModel, parent);
}

StudioTintedBar::StudioTintedBar(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {}

void StudioTintedBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A colour with some transparency is blended over what lies beneath the bar.
    painter.fillRect(rect(), color_);
}
