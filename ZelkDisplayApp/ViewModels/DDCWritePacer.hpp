#pragma once
// Paces DDC/CI Set VCP writes to each monitor. A monitor needs about 50 ms after a Set VCP command
// before it takes the next one, while a slider dragged across a screen asks for a write at every
// frame (60 a second). The pacer sends a write at once when the monitor has been quiet for the
// spacing; otherwise it keeps only the newest value per control code and sends it when the monitor
// is ready, one write per spacing. So at most one write per code waits for a monitor, whatever the
// rate of requests, and the last value asked for always arrives.
//
// Main thread only: timers go through the main executor, time comes from the platform clock.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ZelkDisplayCore/Models/DisplayModels.hpp"
#include "platform/Executor.hpp"

class DDCWritePacer {
public:
    static constexpr platform::Duration defaultSpacing = std::chrono::milliseconds(50);

    // Sends one write to the display's monitor now; nullopt when the display is gone (the write is
    // dropped), else whether the monitor took it.
    using Writer = std::function<std::optional<bool>(std::uint32_t displayID, VCPCode code, std::uint16_t raw)>;
    // Told the outcome of every write that was held back and sent later.
    using Completion = std::function<void(std::uint32_t displayID, VCPCode code, std::uint16_t raw, bool ok)>;

    DDCWritePacer(std::shared_ptr<platform::MainExecutor> executor, std::shared_ptr<platform::Clock> clock,
                  Writer writer, Completion completion, platform::Duration spacing = defaultSpacing);
    ~DDCWritePacer();
    DDCWritePacer(const DDCWritePacer&) = delete;
    DDCWritePacer& operator=(const DDCWritePacer&) = delete;

    // Written now: the monitor's answer. Held back: nullopt (the Completion reports it later).
    std::optional<bool> submit(std::uint32_t displayID, VCPCode code, std::uint16_t raw);
    // Records that a command reached the monitor outside the pacer (mute, input, standby, probe),
    // so that the next paced write keeps its distance.
    void noteDirectWrite(std::uint32_t displayID);
    // Writes held back, over all monitors.
    std::size_t pendingCount() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};
