#pragma once
// DDC/CI over Linux i2c-dev. Each display connector in /sys/class/drm (cardN-<connector>) that
// is connected and not the built-in panel names its DDC bus in its "ddc" link (-> i2c-M); the
// bus is /dev/i2c-M. Connectors are matched to the display server's active outputs by connector
// name, else by EDID, and listed in the order of the active outputs (one record per display that
// is not built in, without a channel where no bus was found or it could not be opened).
//
// Only chip address 0x37 is ever selected, with I2C_SLAVE (never the forcing variant), and
// nothing but the DDC bus of a matched display connector is ever opened. The roots and the
// system calls are injectable so that the transport can be tested without hardware.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Linux/RandRDisplayServer.hpp"
#include "platform/DDCTransport.hpp"

namespace platform::native {

// The system calls made on device nodes. Failures return -1 and leave the reason in errno.
class I2CSystemCalls {
public:
    virtual ~I2CSystemCalls() = default;
    virtual int open(const std::string& path, int flags);
    virtual int ioctl(int fd, unsigned long request, unsigned long argument);
    virtual long read(int fd, void* buffer, std::size_t count);
    virtual long write(int fd, const void* buffer, std::size_t count);
    virtual int close(int fd);
};

inline constexpr std::uint32_t kDDCChipAddress = 0x37;

// One open /dev/i2c-N with the DDC/CI chip selected. Statuses are errno values.
class I2CDDCChannel : public DDCChannel {
public:
    I2CDDCChannel(std::shared_ptr<I2CSystemCalls> calls, int fd);
    ~I2CDDCChannel() override;
    // The data address goes on the wire first, then the bytes.
    std::int32_t writeI2C(std::uint32_t chipAddress, std::uint32_t dataAddress,
                          std::span<const std::uint8_t> bytes) override;
    // Reads from the chip's current position; only data address 0 (the reply) is supported.
    std::int32_t readI2C(std::uint32_t chipAddress, std::uint32_t dataAddress,
                         std::span<std::uint8_t> buffer) override;

private:
    std::shared_ptr<I2CSystemCalls> calls_;
    int fd_;
    std::mutex mutex_;
};

// A display connector of the kernel's DRM subsystem.
struct DrmConnector {
    std::string connector; // "DP-1", "HDMI-A-2", "eDP-1"
    bool connected = false;
    std::optional<unsigned> bus; // the N of i2c-N, when the connector has a DDC bus
    std::vector<std::uint8_t> edid;
};
// The connectors under `drmRoot` (entries named cardN-<connector>), sorted by entry name.
// Entries with unexpected names and "ddc" links that do not name an i2c-N adapter are ignored.
std::vector<DrmConnector> scanDrmConnectors(const std::filesystem::path& drmRoot);

class I2CDDCTransport : public DDCTransport {
public:
    struct Config {
        std::filesystem::path drmRoot = "/sys/class/drm";
        std::filesystem::path devRoot = "/dev";
        std::shared_ptr<I2CSystemCalls> calls = std::make_shared<I2CSystemCalls>();
        // The display server's active outputs, in its list order; nullopt when it cannot say.
        std::function<std::optional<std::vector<ActiveOutput>>()> activeOutputs;
    };
    explicit I2CDDCTransport(Config config);
    // Whether any i2c-N device node exists (the i2c-dev module is loaded and a bus is there).
    bool hasHardware() const override;
    std::optional<std::vector<DDCServiceRecord>> matchServices() override;

private:
    std::shared_ptr<DDCChannel> openBus(unsigned bus) const;
    Config config_;
};

} // namespace platform::native
