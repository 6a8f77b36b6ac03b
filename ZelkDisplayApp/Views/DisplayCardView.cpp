/*
 * Builds the widgets of one display's control card once and afterwards only rewrites their
 * contents. User input goes out through the signal handlers, which call the view model with the ID
 * in display_ and change neither the record nor the card's texts. New values come back through
 * setDisplay, which replaces display_ and runs sync, or through refresh, which runs sync on the
 * record already held. Since the handlers read display_ when they fire, they work from the newest
 * record given to the card. Sliders deal in integer positions, and a DoubleSliderMapping
 * translates between those and the real values in both directions.
 */
#include "ZelkDisplayApp/Views/DisplayCardView.hpp"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "ZelkDisplayApp/Views/StudioWidgets.hpp"
#include "ZelkKit/Design/ZelkDesignHelpers.hpp"
#include "ZelkKit/Design/ZelkFlowLayout.hpp"
#include "ZelkKit/Design/ZelkGlassComponents.hpp"
#include "ZelkKit/Design/ZelkSymbols.hpp"

using studio::DoubleSliderMapping;

namespace {

// The same mapping configures a slider, reads it in the handler and positions it in sync; using
// different ranges for these steps would send a value other than the one shown. Brightness has no
// constant here because its lower end comes from the settings.
const DoubleSliderMapping kContrastRange(0.2, 1);
const DoubleSliderMapping kWarmthRange(2700, 6500);
const DoubleSliderMapping kVolumeRange(0, 1);
const DoubleSliderMapping kGainRange(0.5, 1);

} // namespace

// Texts, symbols and visibility are left blank while the widgets are built, because the sync at
// the end fills them in from the record and the current language.
DisplayCardView::DisplayCardView(const DisplayDescriptor& display,
                                 std::shared_ptr<DisplayStudioViewModel> viewModel, QColor accent,
                                 QWidget* parent)
    : QWidget(parent), display_(display), viewModel_(std::move(viewModel)), accent_(accent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    auto* card = new ZelkGlassCard(kPadding, 16, content, this);
    outer->addWidget(card);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // Header: symbol, name block, control cluster.
    header_ = new QHBoxLayout;
    // The layout is also kept in a member because wholeHeaderWidth asks it for its size hint
    // later.
    auto* header = header_;
    header->setSpacing(8);
    displaySymbol_ = new StudioSymbolTile(accent_, content);
    header->addWidget(displaySymbol_, 0, Qt::AlignTop);
    auto* nameBlock = new QVBoxLayout;
    nameBlock->setSpacing(3);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    nameLabel = studioElidedLabel(QString(), 14.5, QFont::Bold, ZelkGlassTokens::textPrimary, content);
    nameLine->addWidget(nameLabel);
    mainBadge = studioBadge(accent_, content);
    virtualBadge = studioBadge(ZelkGlassTokens::success.toQColor(), content);
    nameLine->addWidget(mainBadge);
    nameLine->addWidget(virtualBadge);
    nameLine->addStretch();
    nameBlock->addLayout(nameLine);
    modeLabel =
        studioElidedLabel(QString(), 11.5, QFont::Normal, ZelkGlassTokens::textSecondary, content, true);
    nameBlock->addWidget(modeLabel);
    // The stretch factor gives the name block all spare width, which keeps the button cluster at
    // the right edge.
    header->addLayout(nameBlock, 1);
    auto* cluster = new QHBoxLayout;
    cluster->setSpacing(6);
    pipButton = studioIconButton("pip.enter", content);
    curtainButton = studioIconButton("eye.slash", content);
    backendLabel = new StudioCapsuleLabel(content);
    cluster->addWidget(pipButton);
    cluster->addWidget(curtainButton);
    cluster->addWidget(backendLabel);
    header->addLayout(cluster);
    header->setAlignment(cluster, Qt::AlignTop);
    column->addLayout(header);
    column->addWidget(new StudioDivider(content));

    brightnessRow = makeSliderRow("sun.max.fill", content);
    contrastRow = makeSliderRow("circle.lefthalf.filled", content);
    warmthRow = makeSliderRow("flame.fill", content);
    for (auto* row : {&brightnessRow, &contrastRow, &warmthRow})
        column->addWidget(row->row);

    // RGB gains.
    rgbRow = new QWidget(content);
    auto* rgb = new QHBoxLayout(rgbRow);
    rgb->setContentsMargins(0, 0, 0, 0);
    rgb->setSpacing(8);
    auto* rgbTitle =
        studioLabel(QStringLiteral("RGB"), 10.5, QFont::Bold, ZelkGlassTokens::textMuted, rgbRow, true);
    rgbTitle->setFixedWidth(30);
    rgb->addWidget(rgbTitle);
    const std::array<std::pair<const char*, QColor>, 3> channels{
        {{"R", QColor(255, 59, 48)}, {"G", QColor(52, 199, 89)}, {"B", QColor(0, 122, 255)}}};
    // The index ties the three places together: 0 is red, 1 is green and 2 is blue here, in the
    // handler below and in sync, so the order of the channels must not change in one place alone.
    for (std::size_t i = 0; i < channels.size(); ++i) {
        auto* mini = new QHBoxLayout;
        mini->setSpacing(4);
        mini->addWidget(studioLabel(
            QString::fromLatin1(channels[i].first), 10, QFont::Bold,
            ZelkColor{channels[i].second.redF(), channels[i].second.greenF(), channels[i].second.blueF(), 1},
            rgbRow, true));
        rgbSliders[i] = studioSlider(channels[i].second, rgbRow);
        kGainRange.configure(*rgbSliders[i]);
        mini->addWidget(rgbSliders[i], 1);
        rgb->addLayout(mini, 1);
        connect(rgbSliders[i], &QSlider::valueChanged, this, [this, i](int position) {
            // The other two channels come from this card's record.
            RGBCalibration calibration = display_.rgbCalibration;
            // The view model takes all three gains at once, so one channel is replaced in a copy
            // of the record's calibration. With gains of 1, 0.9 and 0.8, moving the green slider
            // to 0.7 sends 1, 0.7 and 0.8. The record itself stays as it is, so the next move
            // starts from whatever setDisplay delivered last.
            const double value = kGainRange.toValue(position);
            (i == 0 ? calibration.red : i == 1 ? calibration.green : calibration.blue) = value;
            viewModel_->setRGBCalibration(calibration, display_.displayID);
        });
    }
    column->addWidget(rgbRow);

    // Volume and mute.
    auto* volumeLine = new QWidget(content);
    auto* volumeLayout = new QHBoxLayout(volumeLine);
    volumeLayout->setContentsMargins(0, 0, 0, 0);
    volumeLayout->setSpacing(8);
    volumeRow = makeSliderRow("speaker.wave.2.fill", volumeLine);
    volumeLayout->addWidget(volumeRow.row, 1);
    muteButton = studioIconButton("speaker.wave.2", volumeLine);
    volumeLayout->addWidget(muteButton);
    // From here on the row stands for the whole line, including the mute button. When sync hides
    // volumeRow.row for a built-in display, the mute button therefore disappears with the slider.
    volumeRow.row = volumeLine;
    column->addWidget(volumeLine);

    // Input switching and diagnostics.
    inputBlock = new QWidget(content);
    auto* block = new QVBoxLayout(inputBlock);
    block->setContentsMargins(0, 2, 0, 0);
    block->setSpacing(6);
    auto* blockHeader = new QHBoxLayout;
    inputTitle =
        studioElidedLabel(QString(), 11, QFont::DemiBold, ZelkGlassTokens::textSecondary, inputBlock);
    blockHeader->addWidget(inputTitle);
    blockHeader->addStretch();
    probeButton = new ZelkStyledButton(QString(), ZelkGlassButtonStyle{false}, inputBlock);
    standbyButton = new ZelkStyledButton(QString(), ZelkGlassButtonStyle{false}, inputBlock);
    blockHeader->addWidget(probeButton);
    blockHeader->addWidget(standbyButton);
    block->addLayout(blockHeader);
    probeText =
        studioLabel(QString(), 10.5, QFont::Normal,
                    ZelkColor{accent_.redF(), accent_.greenF(), accent_.blueF(), 1}, inputBlock, true);
    // A QLabel by default guesses whether its text is rich text. Plain text makes a probe result
    // that happens to contain tag-like parts appear as it is.
    probeText->setTextFormat(Qt::PlainText);
    probeText->setWordWrap(true);
    block->addWidget(probeText);
    // The input buttons wrap into more lines rather than widen a narrow card.
    auto* inputs = new ZelkFlowLayout(6, 6);
    for (DisplayInputSource input : allCases<DisplayInputSource>()) {
        // The length is passed along with the pointer, so the conversion does not depend on a
        // terminating zero after the label.
        auto* button = new ZelkStyledButton(
            QString::fromUtf8(label(input).data(), static_cast<int>(label(input).size())),
            ZelkGlassButtonStyle{false}, inputBlock);
        button->setFont(zelkSystemFont(10.5, QFont::Medium));
        // The raw value stored on the button lets sync find the one that matches the record's
        // active input without a second table.
        button->setProperty("zelkInputSource", static_cast<int>(toRaw(input)));
        // The input source is fixed for each button, while the display ID is looked up at the
        // click.
        connect(button, &QAbstractButton::clicked, this,
                [this, input] { viewModel_->switchInput(input, display_.displayID); });
        inputButtons.push_back(button);
        inputs->addWidget(button);
    }
    block->addLayout(inputs);
    column->addWidget(inputBlock);

    // Actions.
    connect(brightnessRow.slider, &QSlider::valueChanged, this, [this](int position) {
        // The mapping is built anew for each move because the minimum is a setting that can change
        // while the card exists. With a minimum of 0.2, the left end of the slider asks for 0.2
        // and not for 0. It has to match the range that sync configures.
        viewModel_->setBrightness(DoubleSliderMapping(brightnessMinimum(), 1).toValue(position),
                                  display_.displayID, true);
    });
    connect(contrastRow.slider, &QSlider::valueChanged, this, [this](int position) {
        viewModel_->setContrast(kContrastRange.toValue(position), display_.displayID);
    });
    connect(warmthRow.slider, &QSlider::valueChanged, this, [this](int position) {
        viewModel_->setWarmth(kWarmthRange.toValue(position), display_.displayID);
    });
    connect(volumeRow.slider, &QSlider::valueChanged, this, [this](int position) {
        viewModel_->setVolume(kVolumeRange.toValue(position), display_.displayID);
    });
    connect(muteButton, &QAbstractButton::clicked, this,
            [this] { viewModel_->toggleMute(display_.displayID); });
    connect(probeButton, &QAbstractButton::clicked, this,
            [this] { viewModel_->probeDDC(display_.displayID); });
    connect(standbyButton, &QAbstractButton::clicked, this,
            [this] { viewModel_->sendPowerStandby(display_.displayID); });
    connect(curtainButton, &QAbstractButton::clicked, this,
            [this] { viewModel_->togglePrivacyBlackout(display_.displayID); });
    // The whole record is passed, not just the ID, because opening a window needs the display's
    // frame for its shape. The button does not change its own look here; sync derives that from
    // the set of open windows.
    connect(pipButton, &QAbstractButton::clicked, this,
            [this] { viewModel_->pipController().togglePIP(display_, viewModel_->language.get()); });

    // These ranges have to be in place before the first sync, which turns the record's values into
    // positions within them. The brightness slider is absent because sync configures it on every
    // run.
    kContrastRange.configure(*contrastRow.slider);
    kWarmthRange.configure(*warmthRow.slider);
    kVolumeRange.configure(*volumeRow.slider);
    sync();
}

// Creates the symbol, title, slider and value label of one row, with empty texts and no range; the
// constructor and sync supply those. The fixed widths line up the sliders of stacked rows whatever
// the language: each starts 18 + 10 + 96 + 10 = 134 pixels from the row's left edge and ends 10 +
// 48 = 58 pixels before its right edge. The returned struct holds plain pointers, and the widgets
// belong to their Qt parent.
DisplayCardView::SliderRow DisplayCardView::makeSliderRow(const char* symbol, QWidget* parent) {
    SliderRow row;
    row.row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row.row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    row.symbol = new ZelkSymbolView(QString::fromLatin1(symbol), accent_, 13, row.row);
    row.symbol->setFixedWidth(18);
    layout->addWidget(row.symbol);
    row.title = studioLabel(QString(), 12.5, QFont::Medium, ZelkGlassTokens::textSecondary, row.row);
    row.title->setFixedWidth(96);
    layout->addWidget(row.title);
    row.slider = studioSlider(accent_, row.row);
    layout->addWidget(row.slider, 1);
    row.value = studioLabel(QString(), 11.5, QFont::DemiBold, ZelkGlassTokens::textPrimary, row.row, true);
    row.value->setFixedWidth(48);
    row.value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(row.value);
    return row;
}

// Adds the card's padding on both sides to the header's preferred width, so a hint of 400 gives
// 400 + 2 * 18 = 436. Qt layouts leave hidden widgets out of the hint, so the result depends on
// which badges the last sync showed.
int DisplayCardView::wholeHeaderWidth() const {
    return header_->sizeHint().width() + 2 * kPadding;
}

// Read from the settings on every call, not cached, so that the slider handler and sync work with
// the current value.
double DisplayCardView::brightnessMinimum() const {
    return viewModel_->settings.get().minimumSafeBrightness;
}

// The record is replaced before sync runs because sync reads display_ alone. The IDs are not
// compared: a record of another display would silently redirect all later actions to that display.
void DisplayCardView::setDisplay(const DisplayDescriptor& display) {
    display_ = display;
    sync();
}

// The card holds no subscriptions of its own, so its owner has to call this after such a value
// changes; until then the old state stays visible.
void DisplayCardView::refresh() {
    sync();
}

// Rewrites everything on each run instead of tracking what changed, so it can be called at any
// time and as often as needed. Texts are included because the language may differ from the last
// run.
void DisplayCardView::sync() {
    const ZelkLanguage language = viewModel_->language.get();
    const auto& d = display_;
    const auto t = [language](std::string_view en, std::string_view tr) {
        return studio::text(en, tr, language);
    };

    displaySymbol_->setSymbolName(d.isBuiltIn ? QStringLiteral("laptopcomputer") : QStringLiteral("display"));
    nameLabel->setText(QString::fromStdString(d.name));
    mainBadge->setText(t("MAIN", "ANA"));
    mainBadge->setVisible(d.isMain);
    virtualBadge->setText(t("VIRTUAL", "SANAL"));
    // This answer comes from the service and not from the record, so the badge can change on a
    // refresh without a new record.
    virtualBadge->setVisible(viewModel_->virtualDisplayService().isVirtualDisplay(d.displayID));
    modeLabel->setVisible(d.currentMode.has_value());
    // The mode is read only when there is one, since dereferencing an empty optional is undefined.
    // Without a mode the label keeps its old text but is hidden.
    if (d.currentMode)
        modeLabel->setText(
            QString::fromStdString(d.currentMode->resolutionLabel() + " · " + d.currentMode->detailLabel()));

    // The open state is taken from the view model's set, so the button is also right when the
    // window was closed by something other than this card.
    const bool pipOpen = viewModel_->activePIPDisplayIDs.get().count(d.displayID) > 0;
    pipButton->setSymbolName(pipOpen ? QStringLiteral("pip.exit") : QStringLiteral("pip.enter"));
    pipButton->setActive(pipOpen);
    pipButton->setToolTip(t("Toggle Live Floating PIP Window", "Canlı Yüzen PIP Penceresini Aç/Kapat"));
    curtainButton->setSymbolName(d.isPrivacyBlackout ? QStringLiteral("eye.fill")
                                                     : QStringLiteral("eye.slash"));
    curtainButton->setActive(d.isPrivacyBlackout);
    curtainButton->setToolTip(t("Privacy Blackout Curtain", "Gizlilik Karartma Perdesi"));
    backendLabel->setText(t(badgeTextEN(d.backend), badgeTextTR(d.backend)));

    brightnessRow.title->setText(t("Brightness", "Parlaklık"));
    contrastRow.title->setText(t("Contrast", "Kontrast"));
    warmthRow.title->setText(t("Warmth", "Renk Sıcaklığı"));
    volumeRow.title->setText(t("DDC Volume", "Monitör Sesi"));

    // The range is configured before the slider is positioned, because the minimum may have
    // changed since the last run and the position for a brightness of 0.6 is not the same on 0.2
    // to 1 as on 0 to 1. The percentage is written from the record, not from the slider, so it
    // still tells a brightness that lies below the minimum.
    const DoubleSliderMapping brightnessRange(brightnessMinimum(), 1);
    brightnessRange.configure(*brightnessRow.slider);
    studio::syncSlider(*brightnessRow.slider, brightnessRange, d.brightness);
    brightnessRow.value->setText(studio::percentText(d.brightness));
    studio::syncSlider(*contrastRow.slider, kContrastRange, d.contrast);
    contrastRow.value->setText(studio::percentText(d.contrast));
    studio::syncSlider(*warmthRow.slider, kWarmthRange, d.colorTemperatureKelvin);
    warmthRow.value->setText(studio::roundedText(d.colorTemperatureKelvin) + QLatin1Char('K'));
    studio::syncSlider(*rgbSliders[0], kGainRange, d.rgbCalibration.red);
    studio::syncSlider(*rgbSliders[1], kGainRange, d.rgbCalibration.green);
    studio::syncSlider(*rgbSliders[2], kGainRange, d.rgbCalibration.blue);

    // Volume and inputs belong to every display that is not built in, whatever its backend.
    volumeRow.row->setVisible(!d.isBuiltIn);
    inputBlock->setVisible(!d.isBuiltIn);
    volumeRow.symbol->setSymbolName(d.isMuted ? QStringLiteral("speaker.slash.fill")
                                              : QStringLiteral("speaker.wave.2.fill"));
    // Muting changes the symbols and the mute button only. The slider and the percentage go on
    // showing the stored volume.
    studio::syncSlider(*volumeRow.slider, kVolumeRange, d.volume);
    volumeRow.value->setText(studio::percentText(d.volume));
    muteButton->setSymbolName(d.isMuted ? QStringLiteral("speaker.slash.fill")
                                        : QStringLiteral("speaker.wave.2"));
    muteButton->setActive(d.isMuted);
    muteButton->setToolTip(d.isMuted ? t("Unmute Monitor Audio", "Monitör Sesini Aç")
                                     : t("Mute Monitor Audio", "Monitör Sesini Kapat"));
    inputTitle->setText(t("Quick KVM Input Switch & DDC Diagnostics", "Hızlı KVM Giriş & DDC Teşhis"));
    probeButton->setText(zelkEscapeMnemonics(t("DDC Probe", "DDC Tara")));
    standbyButton->setText(t("Standby", "Uyut"));
    const auto& probes = viewModel_->ddcProbeTextByDisplayID.get();
    const auto probe = probes.find(d.displayID);
    // A display without an entry in the map has no probe result to show, so the label is hidden
    // and takes no room in the block.
    probeText->setVisible(probe != probes.end());
    if (probe != probes.end())
        probeText->setText(QString::fromStdString(probe->second));
    // At most the button of the active input is lit. If the record has no active input, the first
    // condition stops before the dereference and all the buttons go inactive.
    for (auto* button : inputButtons)
        button->setActive(d.activeInput &&
                          button->property("zelkInputSource").toInt() == toRaw(*d.activeInput));
}
