// The simulated desk's virtual-display runtime.
#include <algorithm>

#include "Platform/Sim/SimDesk.hpp"

namespace platform::sim {

// The owner's handle on one virtual display; releasing it removes the display from the desk.
class SimVirtualDisplay : public VirtualDisplay {
public:
    // Holds the desk weakly, so a handle never keeps the desk alive. Once the desk is gone,
    // applySettings returns false, displayID returns 0 and the destructor does nothing.
    SimVirtualDisplay(std::weak_ptr<SimDesk> desk, DisplayID id) : desk_(std::move(desk)), id_(id) {}
    ~SimVirtualDisplay() override {
        if (auto desk = desk_.lock())
            desk->releaseVirtual(id_);
    }
    bool applySettings(const VirtualDisplaySettings& settings) override {
        // The locked pointer keeps the desk alive until the call returns, even if its last other
        // owner lets go meanwhile.
        auto desk = desk_.lock();
        return desk && desk->applyVirtualSettings(id_, settings);
    }
    DisplayID displayID() const override {
        auto desk = desk_.lock();
        return desk ? desk->virtualDisplayID(id_) : 0;
    }

private:
    std::weak_ptr<SimDesk> desk_;
    DisplayID id_;
};

// Looks at the script's missing set alone. A component can be reported present here while its make
// call still returns nothing, because the refuse flags are separate.
bool SimDesk::hasComponent(VirtualDisplayComponent component) const {
    std::lock_guard lock(mutex_);
    return !virtualScript_.missing.contains(component);
}

std::optional<VirtualDisplayDescriptor> SimDesk::makeDescriptor() {
    std::lock_guard lock(mutex_);
    if (virtualScript_.missing.contains(VirtualDisplayComponent::descriptor) ||
        virtualScript_.refuseDescriptor)
        return std::nullopt;
    return VirtualDisplayDescriptor{};
}

// Makes a display the desk knows but does not show: it gets an identifier and a VirtualState, and
// joins displays_ on the first accepted applyVirtualSettings.
std::unique_ptr<VirtualDisplay> SimDesk::makeDisplay(const VirtualDisplayDescriptor& descriptor) {
    std::lock_guard lock(mutex_);
    if (virtualScript_.missing.contains(VirtualDisplayComponent::display) || virtualScript_.refuseDisplay)
        return nullptr;
    const auto id = nextVirtualID_++;
    virtuals_[id] = VirtualState{descriptor};
    descriptors_.push_back(descriptor);
    // weak_from_this needs the desk to be owned by a shared_ptr. Without one the handle gets an
    // empty pointer and all its calls fail quietly.
    return std::make_unique<SimVirtualDisplay>(weak_from_this(), id);
}

std::optional<VirtualDisplaySettings> SimDesk::makeSettings() {
    std::lock_guard lock(mutex_);
    if (virtualScript_.missing.contains(VirtualDisplayComponent::settings) || virtualScript_.refuseSettings)
        return std::nullopt;
    return VirtualDisplaySettings{};
}

std::optional<VirtualDisplayMode> SimDesk::makeMode(std::uint32_t width, std::uint32_t height,
                                                    double refreshRate) {
    // A size is refused when the script names exactly that width and height, or when either side
    // is 0. The refresh rate is passed on unchecked.
    std::lock_guard lock(mutex_);
    if (virtualScript_.missing.contains(VirtualDisplayComponent::mode) ||
        virtualScript_.refusedModeSizes.contains({width, height}) || width == 0 || height == 0)
        return std::nullopt;
    return VirtualDisplayMode{width, height, refreshRate};
}

// Turns the settings into a mode list, then either updates the display if it is already listed or
// places it on the desk. Unknown or ended displays, a scripted rejection and an empty mode list
// return false before anything is recorded, so appliedSettings holds accepted settings alone.
bool SimDesk::applyVirtualSettings(DisplayID display, const VirtualDisplaySettings& settings) {
    {
        std::lock_guard lock(mutex_);
        auto found = virtuals_.find(display);
        if (found == virtuals_.end() || found->second.ended || virtualScript_.rejectSettings ||
            settings.modes.empty())
            return false;
        settings_.push_back(settings);

        // Each mode is offered at scale 1; a HiDPI display also offers it at scale 2 (half the
        // logical size on the same pixels) and starts in the scale-2 form of its first mode.
        std::vector<DisplayMode> modes;
        std::optional<std::size_t> current;
        const auto& first = settings.modes.front();
        for (const auto& m : settings.modes) {
            modes.push_back(simMode(m.width, m.height, m.refreshRate));
            // Odd sizes get no scale-2 form, since half of them would not be a whole number:
            // 2560x1440 also gives 1280x720, while 1367x768 stays at scale 1.
            if (settings.hiDPI && m.width % 2 == 0 && m.height % 2 == 0) {
                modes.push_back(simMode(m.width / 2, m.height / 2, m.refreshRate, m.width, m.height));
                // The halved size is compared with the first mode's full size. With HiDPI modes
                // 1920x1080 then 3840x2160, the list is 1920x1080, 960x540, 3840x2160 and
                // 1920x1080 on 3840x2160 pixels, and index 3 becomes current. If several match,
                // the last wins.
                if (m.width / 2 == first.width && m.height / 2 == first.height)
                    current = modes.size() - 1;
            }
        }
        // Index 0 is valid here: the mode list is not empty, and the first mode's scale-1 form is
        // pushed before anything else.
        if (!current)
            current = 0;

        const auto& descriptor = found->second.descriptor;
        if (found->second.listed) {
            // The result is used unchecked, so a display marked listed and not ended must have an
            // entry in displays_.
            auto* state = findLocked(display);
            state->setup.modes = modes;
            // The display goes in the high 32 bits and the one-based mode position in the low
            // ones, so handles differ between displays and are not 0. Display 5's second mode gets
            // 0x500000002.
            for (std::size_t i = 0; i < state->setup.modes.size(); ++i)
                state->setup.modes[i].platformHandle = (static_cast<std::uint64_t>(display) << 32) | (i + 1);
            state->setup.currentMode = current;
            emitLocked(
                {{display, DisplayChangeFlags::beginConfiguration}, {display, DisplayChangeFlags::setMode}});
        } else {
            // The new display goes to the right of the rightmost edge, so it overlaps none: a
            // frame at x 1512 that is 2560 wide puts it at 4072. The search starts at 0, so x is
            // never negative.
            double right = 0;
            for (const auto& state : displays_)
                right = std::max(right, state.setup.frame.x + state.setup.frame.width);
            SimDisplaySetup setup;
            setup.id = display;
            setup.name = descriptor.name;
            setup.main = false;
            setup.vendor = descriptor.vendorID;
            setup.model = descriptor.productID;
            setup.serial = descriptor.serialNumber;
            // The frame takes the logical size of the current mode, and must be read before modes
            // is moved into the setup below.
            setup.frame = {right, 0, static_cast<double>(modes[*current].width),
                          static_cast<double>(modes[*current].height)};
            setup.modes = std::move(modes);
            setup.currentMode = current;
            setup.ddcLocation = "virtual";
            addDisplayLocked(std::move(setup), true);
            found->second.listed = true;
            emitLocked({{display, DisplayChangeFlags::beginConfiguration},
                        {display, DisplayChangeFlags::add | DisplayChangeFlags::enabled}});
        }
    }
    // Called once the block above has released the mutex, as in the other methods that emit
    // changes.
    deliverIfImmediate();
    return true;
}

DisplayID SimDesk::virtualDisplayID(DisplayID display) const {
    std::lock_guard lock(mutex_);
    if (virtualScript_.zeroDisplayID)
        return 0;
    auto found = virtuals_.find(display);
    // A display that was made but has no settings yet already answers with its identifier; an
    // ended one answers 0.
    return found != virtuals_.end() && !found->second.ended ? display : 0;
}

void SimDesk::releaseVirtual(DisplayID display) {
    {
        std::lock_guard lock(mutex_);
        auto found = virtuals_.find(display);
        if (found == virtuals_.end())
            return;
        // Cleared even if the display was terminated earlier, because alive follows the owner's
        // handle and ended follows the display. The entry itself stays in virtuals_.
        found->second.alive = false;
        if (found->second.ended)
            return;
        found->second.ended = true;
        // A display that never had settings accepted was not on the desk, so it leaves without
        // change events.
        if (found->second.listed) {
            std::erase_if(displays_, [&](const DisplayState& s) { return s.setup.id == display; });
            emitLocked({{display, DisplayChangeFlags::beginConfiguration},
                        {display, DisplayChangeFlags::remove | DisplayChangeFlags::disabled}});
        }
    }
    deliverIfImmediate();
}

// Ends a listed display from the system's side while the owner still holds its handle. The later
// release then finds ended set and emits no second removal.
bool SimDesk::terminateVirtualDisplay(DisplayID display) {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        auto found = virtuals_.find(display);
        if (found == virtuals_.end() || found->second.ended || !found->second.listed)
            return false;
        found->second.ended = true;
        std::erase_if(displays_, [&](const DisplayState& s) { return s.setup.id == display; });
        emitLocked({{display, DisplayChangeFlags::beginConfiguration},
                    {display, DisplayChangeFlags::remove | DisplayChangeFlags::disabled}});
        // Copied under the lock and called after it is released, so the handler can drop the
        // handle, whose destructor comes back through releaseVirtual and locks again.
        handler = found->second.descriptor.terminationHandler;
    }
    deliverIfImmediate();
    if (handler)
        handler();
    return true;
}

void SimDesk::setVirtualScript(VirtualScript script) {
    std::lock_guard lock(mutex_);
    virtualScript_ = std::move(script);
}

std::vector<VirtualDisplayDescriptor> SimDesk::createdDescriptors() const {
    std::lock_guard lock(mutex_);
    return descriptors_;
}

std::vector<VirtualDisplaySettings> SimDesk::appliedSettings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

// Counts handles not yet released, not displays on the desk: a terminated display still counts
// until its owner lets go, and so does one without settings.
std::size_t SimDesk::liveVirtualDisplayCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(virtuals_.begin(), virtuals_.end(),
                                                  [](const auto& entry) { return entry.second.alive; }));
}

} // namespace platform::sim
