/*
 * Holds simulated displays in memory and answers display, gamma, backlight, DDC and
 * reconfiguration calls from them. Display state sits behind mutex_, and helpers ending in Locked
 * expect the caller to hold it. A change to the display list or a mode follows one path: alter
 * displays_ under the lock, queue events with emitLocked, release the lock, then call
 * deliverIfImmediate. A mode switch goes through a transaction, which checks modes with stageMode
 * and hands the accepted ones to applyConfiguration.
 */
#include "Platform/Sim/SimDesk.hpp"

#include "Platform/Sim/SimScreenCapture.hpp"

#include <algorithm>

namespace platform::sim {

namespace {

// Handles decide when both modes carry one; a mode built by hand has handle 0 and is matched by
// its sizes and rate. Pixel sizes count, so 1280x720 backed by 2560x1440 pixels differs from plain
// 1280x720, and 59.94 does not match 60.
bool sameMode(const DisplayMode& a, const DisplayMode& b) {
    if (a.platformHandle != 0 && b.platformHandle != 0)
        return a.platformHandle == b.platformHandle;
    return a.width == b.width && a.height == b.height && a.pixelWidth == b.pixelWidth &&
           a.pixelHeight == b.pixelHeight && a.refreshRate == b.refreshRate;
}

} // namespace

// One transaction: modes are staged, checked against the display's own list, and applied
// together by complete().
class SimConfiguration : public DisplayConfiguration {
public:
    explicit SimConfiguration(std::weak_ptr<SimDesk> desk) : desk_(std::move(desk)) {}

    // A refused mode is not staged but leaves earlier ones in place for complete(). If a display
    // is staged twice, the later mode wins, since changes are applied in order.
    DisplayStatus configureMode(DisplayID display, const DisplayMode& mode) override {
        auto desk = desk_.lock();
        if (!desk || completed_)
            return kDisplayFailure;
        const auto status = desk->stageMode(display, mode);
        if (status == kDisplaySuccess)
            staged_.emplace_back(display, mode);
        return status;
    }

    DisplayStatus complete(DisplayConfigureOption option) override {
        auto desk = desk_.lock();
        if (!desk || completed_)
            return kDisplayFailure;
        // Set before applying, so a refusal by the desk also uses up the transaction.
        completed_ = true;
        return desk->applyConfiguration(staged_, option);
    }

private:
    // Weak, so an open transaction does not keep the desk alive; once the desk is gone, both
    // methods fail.
    std::weak_ptr<SimDesk> desk_;
    std::vector<std::pair<DisplayID, DisplayMode>> staged_;
    bool completed_ = false;
};

std::shared_ptr<SimDesk> SimDesk::create(SimScenario scenario) {
    // The private constructor rules out std::make_shared. A shared_ptr must own the desk because
    // install() and beginConfiguration() rely on enable_shared_from_this.
    return std::shared_ptr<SimDesk>(new SimDesk(std::move(scenario)));
}

SimDesk::SimDesk(SimScenario scenario) {
    for (auto& setup : scenario.displays)
        addDisplayLocked(std::move(setup), false);
}

void SimDesk::install(Services& services) {
    auto self = shared_from_this();
    services.displayServer = self;
    services.gamma = self;
    services.backlight = self;
    services.ddc = self;
    services.displayReconfiguration = self;
    services.virtualDisplays = self;
    services.screenCapture = std::make_shared<SimScreenCapture>(self);
}

void SimDesk::addDisplayLocked(SimDisplaySetup setup, bool isVirtual) {
    // A handle joins the display id and the 1-based mode position: the second mode of display 3
    // gets 0x300000002. The + 1 keeps a listed mode from having handle 0, which sameMode reads as
    // absent. Handles already in the setup are overwritten.
    for (std::size_t i = 0; i < setup.modes.size(); ++i)
        setup.modes[i].platformHandle = (static_cast<std::uint64_t>(setup.id) << 32) | (i + 1);
    DisplayState state;
    // Without DDC the monitor stays null, and matchServices() passes that on. The controls must be
    // read before setup is moved from below.
    if (setup.ddc) {
        auto monitor = std::make_shared<SimDDCMonitor>();
        for (const auto& [code, control] : setup.vcp)
            monitor->setControl(code, control);
        state.monitor = std::move(monitor);
    }
    state.setup = std::move(setup);
    state.isVirtual = isVirtual;
    displays_.push_back(std::move(state));
}

// The result points into displays_, so it is valid only under the lock and until a display is
// added or erased. An unknown id gives null.
SimDesk::DisplayState* SimDesk::findLocked(DisplayID display) {
    for (auto& state : displays_)
        if (state.setup.id == display)
            return &state;
    return nullptr;
}

const SimDesk::DisplayState* SimDesk::findLocked(DisplayID display) const {
    for (const auto& state : displays_)
        if (state.setup.id == display)
            return &state;
    return nullptr;
}

// An explicit setting wins; otherwise a frame starting at 0,0 makes the display main. A display at
// x 1512 is therefore not main unless its setup says so.
bool SimDesk::isMainLocked(const DisplayState& state) const {
    if (state.setup.main)
        return *state.setup.main;
    return state.setup.frame.x == 0 && state.setup.frame.y == 0;
}

// --- Display server -------------------------------------------------------------------------

std::optional<std::uint32_t> SimDesk::activeDisplayCount() {
    std::lock_guard lock(mutex_);
    if (failures_.activeCount)
        return std::nullopt;
    return static_cast<std::uint32_t>(displays_.size());
}

// A capacity of 2 with four displays gives the first two ids, and 0 gives an empty list; nullopt
// is kept for the scripted failure.
std::optional<std::vector<DisplayID>> SimDesk::activeDisplayList(std::uint32_t capacity) {
    std::lock_guard lock(mutex_);
    if (failures_.activeList)
        return std::nullopt;
    std::vector<DisplayID> ids;
    for (const auto& state : displays_) {
        if (ids.size() >= capacity)
            break;
        ids.push_back(state.setup.id);
    }
    return ids;
}

DisplayProperties SimDesk::properties(DisplayID display) {
    std::lock_guard lock(mutex_);
    const auto* state = findLocked(display);
    if (!state)
        return {};
    DisplayProperties properties;
    properties.isBuiltin = state->setup.builtin;
    properties.isMain = isMainLocked(*state);
    properties.name = state->setup.name;
    properties.vendorNumber = state->setup.vendor;
    properties.modelNumber = state->setup.model;
    properties.serialNumber = state->setup.serial;
    properties.bounds = state->setup.frame;
    return properties;
}

std::optional<DisplayMode> SimDesk::currentMode(DisplayID display) {
    std::lock_guard lock(mutex_);
    const auto* state = findLocked(display);
    if (!state || !state->setup.currentMode || *state->setup.currentMode >= state->setup.modes.size())
        return std::nullopt;
    return state->setup.modes[*state->setup.currentMode];
}

std::optional<std::vector<DisplayMode>> SimDesk::allModes(DisplayID display) {
    std::lock_guard lock(mutex_);
    const auto* state = findLocked(display);
    if (!state || !state->setup.modesReadable)
        return std::nullopt;
    return state->setup.modes;
}

std::unique_ptr<DisplayConfiguration> SimDesk::beginConfiguration() {
    {
        std::lock_guard lock(mutex_);
        if (failures_.beginConfiguration)
            return nullptr;
    }
    return std::make_unique<SimConfiguration>(weak_from_this());
}

// Only checks; the desk stays unchanged until applyConfiguration. The scripted status comes first
// and so hides an unknown display or mode.
DisplayStatus SimDesk::stageMode(DisplayID display, const DisplayMode& mode) {
    std::lock_guard lock(mutex_);
    if (failures_.configureStatus != kDisplaySuccess)
        return failures_.configureStatus;
    const auto* state = findLocked(display);
    if (!state)
        return kDisplayIllegalArgument;
    const bool known = std::any_of(state->setup.modes.begin(), state->setup.modes.end(),
                                   [&](const DisplayMode& m) { return sameMode(m, mode); });
    return known ? kDisplaySuccess : kDisplayIllegalArgument;
}

DisplayStatus SimDesk::applyConfiguration(const std::vector<std::pair<DisplayID, DisplayMode>>& staged,
                                          DisplayConfigureOption option) {
    {
        // One lock covers all staged changes, so no other thread sees half of them. A scripted
        // refusal returns before anything is touched.
        std::lock_guard lock(mutex_);
        if (failures_.completeStatus != kDisplaySuccess)
            return failures_.completeStatus;
        std::vector<Event> begins, changes;
        for (const auto& change : staged) {
            // Named variables, not a structured binding: the lambda below captures the mode.
            const DisplayID display = change.first;
            const DisplayMode& mode = change.second;
            auto* state = findLocked(display);
            if (!state)
                continue; // disconnected since it was staged
            const auto& modes = state->setup.modes;
            const auto found = std::find_if(modes.begin(), modes.end(),
                                            [&](const DisplayMode& m) { return sameMode(m, mode); });
            // The display may have been reconnected with other modes since staging. Such a change
            // is skipped and the call still succeeds.
            if (found == modes.end())
                continue;
            // The frame takes the mode's logical size, not its pixel size, and keeps its origin.
            // Other displays are not moved.
            state->setup.currentMode = static_cast<std::size_t>(found - modes.begin());
            state->setup.frame.width = static_cast<double>(found->width);
            state->setup.frame.height = static_cast<double>(found->height);
            modeChanges_.push_back({display, *found, option});
            begins.emplace_back(display, DisplayChangeFlags::beginConfiguration);
            changes.emplace_back(display, DisplayChangeFlags::setMode);
        }
        // All begin events go before all setMode events: for displays 2 and 3 the order is begin
        // 2, begin 3, set 2, set 3.
        begins.insert(begins.end(), changes.begin(), changes.end());
        emitLocked(std::move(begins));
    }
    // Must stay outside the locked block: mutex_ is not recursive, and a callback that queries the
    // desk locks it again on this thread.
    deliverIfImmediate();
    return kDisplaySuccess;
}

// --- Gamma and backlight --------------------------------------------------------------------

DisplayStatus SimDesk::setTransferTables(DisplayID display, std::span<const float> red,
                                         std::span<const float> green, std::span<const float> blue) {
    std::lock_guard lock(mutex_);
    if (!findLocked(display))
        return kDisplayIllegalArgument;
    // The ramps must be non-empty and equally long. These checks precede the scripted status, and
    // only accepted calls are logged.
    if (red.empty() || red.size() != green.size() || red.size() != blue.size())
        return kDisplayIllegalArgument;
    if (failures_.gammaStatus != kDisplaySuccess)
        return failures_.gammaStatus;
    gammaCalls_.push_back(
        {display, {red.begin(), red.end()}, {green.begin(), green.end()}, {blue.begin(), blue.end()}});
    return kDisplaySuccess;
}

void SimDesk::restoreSystemColor() {
    std::lock_guard lock(mutex_);
    ++restoreCount_;
}

DisplayStatus SimDesk::scaleSystemColor(DisplayID display, float factor) {
    std::lock_guard lock(mutex_);
    if (!findLocked(display))
        return kDisplayIllegalArgument;
    if (failures_.gammaStatus != kDisplaySuccess)
        return failures_.gammaStatus;
    ownColorCalls_.push_back({display, factor});
    return kDisplaySuccess;
}

// The empty scale marks a restore among the factors, so one log shows the order of both. Neither
// the display id nor the scripted gamma status is consulted.
void SimDesk::restoreSystemColor(DisplayID display) {
    std::lock_guard lock(mutex_);
    ownColorCalls_.push_back({display, std::nullopt});
}

// A display without a backlight is answered like an unknown one. The 0 in a failed reading is a
// filler, so callers must look at the status first.
BacklightReading SimDesk::brightness(DisplayID display) {
    std::lock_guard lock(mutex_);
    const auto* state = findLocked(display);
    if (!state || !state->setup.backlight)
        return {kDisplayIllegalArgument, 0};
    if (failures_.backlightReadStatus != kDisplaySuccess)
        return {failures_.backlightReadStatus, 0};
    return {kDisplaySuccess, *state->setup.backlight};
}

DisplayStatus SimDesk::setBrightness(DisplayID display, float value) {
    std::lock_guard lock(mutex_);
    auto* state = findLocked(display);
    if (!state || !state->setup.backlight)
        return kDisplayIllegalArgument;
    if (failures_.backlightWriteStatus != kDisplaySuccess)
        return failures_.backlightWriteStatus;
    // Stored as given, without clamping. A refused write reaches neither the level nor the log.
    state->setup.backlight = value;
    backlightWrites_.emplace_back(display, value);
    return kDisplaySuccess;
}

// --- DDC/CI ---------------------------------------------------------------------------------

std::optional<std::vector<DDCServiceRecord>> SimDesk::matchServices() {
    std::lock_guard lock(mutex_);
    if (failures_.ddcEnumeration)
        return std::nullopt;
    std::vector<DDCServiceRecord> records;
    // Each display yields a record, even with a null monitor, so positions match the display list.
    for (const auto& state : displays_) {
        auto location = state.setup.ddcLocation;
        // A built-in panel's bus is always marked, so that it never takes an external monitor's slot.
        if (!location && state.setup.builtin)
            location = "embedded";
        records.push_back({std::move(location), state.setup.id, state.monitor});
    }
    return records;
}

// --- Reconfiguration ------------------------------------------------------------------------

DisplayReconfigurationSource::Registration SimDesk::registerCallback(Callback callback) {
    {
        // Released before callbackMutex_ is taken. Delivery holds callbackMutex_ while callbacks
        // may take mutex_, so nesting them the other way round could deadlock.
        std::lock_guard lock(mutex_);
        if (failures_.registerStatus != kDisplaySuccess)
            return {failures_.registerStatus, 0};
    }
    std::lock_guard lock(callbackMutex_);
    // Tokens start at 1, so the 0 returned with a failure names no callback.
    const auto token = nextToken_++;
    callbacks_[token] = std::make_shared<Callback>(std::move(callback));
    return {kDisplaySuccess, token};
}

void SimDesk::removeCallback(std::uint64_t token) {
    // The mutex is recursive, so a callback may remove itself while it runs. An unknown token is
    // ignored.
    std::lock_guard lock(callbackMutex_);
    callbacks_.erase(token);
}

std::size_t SimDesk::registeredCallbackCount() const {
    std::lock_guard lock(callbackMutex_);
    return callbacks_.size();
}

void SimDesk::emitLocked(std::vector<Event> events) {
    pending_.insert(pending_.end(), events.begin(), events.end());
}

void SimDesk::deliverIfImmediate() {
    {
        std::lock_guard lock(mutex_);
        if (delivery_ != EventDelivery::immediate)
            return;
    }
    deliverPendingEvents();
}

// Takes events one at a time from the front. Events queued by a callback are picked up by the same
// loop, unless immediate delivery inside that callback sends them first; the nested call then
// counts them, not this one. An event counts even when no callback is registered.
std::size_t SimDesk::deliverPendingEvents() {
    std::size_t delivered = 0;
    for (;;) {
        Event event;
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty())
                return delivered;
            event = pending_.front();
            pending_.erase(pending_.begin());
        }
        std::lock_guard callbackLock(callbackMutex_);
        // Copying the shared pointers lets a callback register or remove others without upsetting
        // the loop or destroying a function that is still running.
        std::vector<std::shared_ptr<Callback>> callbacks;
        for (const auto& [token, callback] : callbacks_)
            callbacks.push_back(callback);
        for (const auto& callback : callbacks)
            (*callback)(event.first, event.second);
        ++delivered;
    }
}

// Changes no display state and does not check the id.
void SimDesk::fireReconfiguration(DisplayID display, std::uint32_t flags) {
    {
        std::lock_guard lock(mutex_);
        emitLocked({{display, flags}});
    }
    deliverIfImmediate();
}

void SimDesk::setEventDelivery(EventDelivery delivery) {
    std::lock_guard lock(mutex_);
    // Switching to immediate does not send what is already queued; those events go out ahead of
    // the next one fired, or on deliverPendingEvents().
    delivery_ = delivery;
}

std::vector<std::pair<DisplayID, std::uint32_t>> SimDesk::pendingEvents() const {
    std::lock_guard lock(mutex_);
    return pending_;
}

void SimDesk::connect(SimDisplaySetup display) {
    {
        std::lock_guard lock(mutex_);
        // Copied because display is moved from before the events are built. Id 0 and an id already
        // attached are ignored without an event.
        const auto id = display.id;
        if (id == 0 || findLocked(id))
            return;
        addDisplayLocked(std::move(display), false);
        emitLocked({{id, DisplayChangeFlags::beginConfiguration},
                    {id, DisplayChangeFlags::add | DisplayChangeFlags::enabled}});
    }
    deliverIfImmediate();
}

void SimDesk::disconnect(DisplayID display) {
    {
        std::lock_guard lock(mutex_);
        const auto before = displays_.size();
        // Erased before the events go out, so a callback run by this call no longer finds the
        // display.
        std::erase_if(displays_, [&](const DisplayState& s) { return s.setup.id == display; });
        if (displays_.size() == before)
            return;
        emitLocked({{display, DisplayChangeFlags::beginConfiguration},
                    {display, DisplayChangeFlags::remove | DisplayChangeFlags::disabled}});
    }
    deliverIfImmediate();
}

// --- Scripting and inspection ---------------------------------------------------------------

void SimDesk::setFailures(const Failures& failures) {
    std::lock_guard lock(mutex_);
    // Replaces the whole set, so passing a default Failures clears earlier refusals.
    failures_ = failures;
}

std::shared_ptr<SimDDCMonitor> SimDesk::monitor(DisplayID display) const {
    std::lock_guard lock(mutex_);
    const auto* state = findLocked(display);
    // Null means either an unknown display or one without DDC.
    return state ? state->monitor : nullptr;
}

std::vector<DisplayID> SimDesk::displayIDs() const {
    std::lock_guard lock(mutex_);
    std::vector<DisplayID> ids;
    for (const auto& state : displays_)
        ids.push_back(state.setup.id);
    return ids;
}

std::vector<SimDesk::GammaCall> SimDesk::gammaCalls() const {
    std::lock_guard lock(mutex_);
    return gammaCalls_;
}

std::vector<SimDesk::OwnColorCall> SimDesk::ownColorCalls() const {
    std::lock_guard lock(mutex_);
    return ownColorCalls_;
}

int SimDesk::restoreCount() const {
    std::lock_guard lock(mutex_);
    return restoreCount_;
}

std::vector<std::pair<DisplayID, float>> SimDesk::backlightWrites() const {
    std::lock_guard lock(mutex_);
    return backlightWrites_;
}

void SimDesk::setBacklightLevel(DisplayID display, float value) {
    std::lock_guard lock(mutex_);
    // Unlike setBrightness(), this skips the log and the scripted refusals, so backlightWrites()
    // shows only writes made through the service. It also gives a level to a display that had
    // none.
    if (auto* state = findLocked(display))
        state->setup.backlight = value;
}

std::vector<SimDesk::ModeChange> SimDesk::modeChanges() const {
    std::lock_guard lock(mutex_);
    return modeChanges_;
}

} // namespace platform::sim
