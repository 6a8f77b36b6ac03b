#include "Platform/Linux/I2CTransport.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <linux/i2c-dev.h>
#include <regex>
#include <sys/ioctl.h>
#include <unistd.h>

#include "Platform/Linux/RandRModel.hpp"

namespace platform::native {
namespace fs = std::filesystem;

int I2CSystemCalls::open(const std::string& path, int flags) {
    return ::open(path.c_str(), flags);
}
int I2CSystemCalls::ioctl(int fd, unsigned long request, unsigned long argument) {
    return ::ioctl(fd, request, argument);
}
long I2CSystemCalls::read(int fd, void* buffer, std::size_t count) {
    return ::read(fd, buffer, count);
}
long I2CSystemCalls::write(int fd, const void* buffer, std::size_t count) {
    return ::write(fd, buffer, count);
}
int I2CSystemCalls::close(int fd) {
    return ::close(fd);
}

namespace {

std::int32_t lastError() {
    return errno != 0 ? errno : EIO;
}

} // namespace

I2CDDCChannel::I2CDDCChannel(std::shared_ptr<I2CSystemCalls> calls, int fd)
    : calls_(std::move(calls)), fd_(fd) {}

I2CDDCChannel::~I2CDDCChannel() {
    calls_->close(fd_);
}

std::int32_t I2CDDCChannel::writeI2C(std::uint32_t chipAddress, std::uint32_t dataAddress,
                                     std::span<const std::uint8_t> bytes) {
    // The bus was opened for the DDC/CI chip alone.
    if (chipAddress != kDDCChipAddress || dataAddress > 0xFF)
        return EINVAL;
    std::vector<std::uint8_t> wire;
    wire.reserve(bytes.size() + 1);
    wire.push_back(static_cast<std::uint8_t>(dataAddress));
    wire.insert(wire.end(), bytes.begin(), bytes.end());
    std::lock_guard guard(mutex_);
    errno = 0;
    const long written = calls_->write(fd_, wire.data(), wire.size());
    if (written < 0)
        return lastError();
    return static_cast<std::size_t>(written) == wire.size() ? 0 : EIO;
}

std::int32_t I2CDDCChannel::readI2C(std::uint32_t chipAddress, std::uint32_t dataAddress,
                                    std::span<std::uint8_t> buffer) {
    if (chipAddress != kDDCChipAddress || dataAddress != 0)
        return EINVAL;
    std::lock_guard guard(mutex_);
    errno = 0;
    const long count = calls_->read(fd_, buffer.data(), buffer.size());
    if (count < 0)
        return lastError();
    return static_cast<std::size_t>(count) == buffer.size() ? 0 : EIO;
}

namespace {

std::optional<std::string> readText(const fs::path& file) {
    std::ifstream in(file);
    if (!in)
        return std::nullopt;
    std::string text;
    std::getline(in, text);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::vector<std::uint8_t> readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    std::vector<std::uint8_t> bytes;
    char buffer[512];
    // An EDID is at most 256 blocks of 128 bytes; stop there whatever the file claims.
    while (bytes.size() < 32768 && in.read(buffer, sizeof buffer).gcount() > 0)
        bytes.insert(bytes.end(), buffer, buffer + in.gcount());
    return bytes;
}

// Names outside these shapes never become paths.
const std::regex& connectorEntryPattern() {
    static const std::regex pattern("card[0-9]{1,3}-([A-Za-z0-9]+(-[A-Za-z0-9]+)*)");
    return pattern;
}
const std::regex& busPattern() {
    static const std::regex pattern("i2c-([0-9]{1,5})");
    return pattern;
}

std::string normalizedConnectorName(std::string name) {
    // The kernel says HDMI-A-1 where X drivers say HDMI-1 or HDMI1; separators differ too.
    if (const auto at = name.find("HDMI-A-"); at != std::string::npos)
        name.erase(at + 5, 2);
    std::string result;
    for (const char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)))
            result += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

bool sameBaseBlock(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    return a.size() >= 128 && b.size() >= 128 && std::equal(a.begin(), a.begin() + 128, b.begin());
}

} // namespace

std::vector<DrmConnector> scanDrmConnectors(const fs::path& drmRoot) {
    std::vector<std::pair<std::string, DrmConnector>> found;
    std::error_code error;
    for (fs::directory_iterator it(drmRoot, error), end; !error && it != end; it.increment(error)) {
        const auto entry = it->path().filename().string();
        std::smatch match;
        if (!std::regex_match(entry, match, connectorEntryPattern()))
            continue;
        DrmConnector connector;
        connector.connector = match[1].str();
        const auto folder = drmRoot / entry;
        connector.connected = readText(folder / "status").value_or("") == "connected";
        std::error_code linkError;
        const auto target = fs::read_symlink(folder / "ddc", linkError);
        if (!linkError) {
            const auto adapter = target.filename().string();
            std::smatch busMatch;
            if (std::regex_match(adapter, busMatch, busPattern()))
                connector.bus = std::stoul(busMatch[1].str());
        }
        connector.edid = readBytes(folder / "edid");
        found.emplace_back(entry, std::move(connector));
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<DrmConnector> connectors;
    for (auto& entry : found)
        connectors.push_back(std::move(entry.second));
    return connectors;
}

I2CDDCTransport::I2CDDCTransport(Config config) : config_(std::move(config)) {}

bool I2CDDCTransport::hasHardware() const {
    std::error_code error;
    for (fs::directory_iterator it(config_.devRoot, error), end; !error && it != end; it.increment(error))
        if (std::regex_match(it->path().filename().string(), busPattern()))
            return true;
    return false;
}

std::shared_ptr<DDCChannel> I2CDDCTransport::openBus(unsigned bus) const {
    const auto path = config_.devRoot / ("i2c-" + std::to_string(bus));
    const int fd = config_.calls->open(path.string(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // A kernel driver bound to the address answers EBUSY; that bus is left alone.
    if (config_.calls->ioctl(fd, I2C_SLAVE, kDDCChipAddress) < 0) {
        config_.calls->close(fd);
        return nullptr;
    }
    return std::make_shared<I2CDDCChannel>(config_.calls, fd);
}

std::optional<std::vector<DDCServiceRecord>> I2CDDCTransport::matchServices() {
    if (!config_.activeOutputs)
        return std::nullopt;
    auto outputs = config_.activeOutputs();
    if (!outputs)
        return std::nullopt;

    // Only connected external connectors with a bus are candidates.
    std::vector<DrmConnector> candidates;
    for (auto& connector : scanDrmConnectors(config_.drmRoot))
        if (connector.connected && connector.bus && !isBuiltinConnectorName(connector.connector))
            candidates.push_back(std::move(connector));
    // A pairing is decided in two rounds, so that the order of the outputs never lets a name
    // take a bus that another output's EDID names: first every output whose EDID is on exactly
    // one connector, then by name where no EDID says otherwise. A name shared by connectors of
    // several cards ("card0-DP-1", "card1-DP-1") decides nothing; neither does an EDID that
    // several identical monitors share, unless the name then singles one out. What nothing
    // decides stays unpaired: a wrong bus would send commands to another monitor.
    std::vector<bool> used(candidates.size(), false);
    std::vector<std::optional<std::size_t>> paired(outputs->size());
    auto contradicts = [&](const ActiveOutput& output, const DrmConnector& candidate) {
        return output.edid.size() >= 128 && candidate.edid.size() >= 128 &&
               !sameBaseBlock(candidate.edid, output.edid);
    };
    // The one candidate among `pool` whose name matches exactly, else the one that
    // matches once separators and the kernel's "HDMI-A" spelling are set aside.
    auto byName = [&](const ActiveOutput& output,
                      const std::vector<std::size_t>& pool) -> std::optional<std::size_t> {
        for (const bool normalized : {false, true}) {
            std::vector<std::size_t> named;
            for (const auto i : pool) {
                const bool same = normalized ? normalizedConnectorName(candidates[i].connector) ==
                                                   normalizedConnectorName(output.name)
                                             : candidates[i].connector == output.name;
                if (same)
                    named.push_back(i);
            }
            if (named.size() == 1)
                return named.front();
            if (named.size() > 1)
                return std::nullopt; // ambiguous: a looser spelling would not help
        }
        return std::nullopt;
    };
    auto unusedWhere = [&](const std::function<bool(const DrmConnector&)>& keep) {
        std::vector<std::size_t> pool;
        for (std::size_t i = 0; i < candidates.size(); ++i)
            if (!used[i] && keep(candidates[i]))
                pool.push_back(i);
        return pool;
    };
    for (std::size_t k = 0; k < outputs->size(); ++k) {
        const auto& output = (*outputs)[k];
        if (output.isBuiltin || output.edid.size() < 128)
            continue;
        // Every connector with this EDID counts, taken or not: elimination is no evidence.
        std::vector<std::size_t> sameEdid;
        for (std::size_t i = 0; i < candidates.size(); ++i)
            if (sameBaseBlock(candidates[i].edid, output.edid))
                sameEdid.push_back(i);
        const auto found = sameEdid.size() == 1 ? std::optional(sameEdid.front()) : byName(output, sameEdid);
        if (found && !used[*found]) {
            paired[k] = found;
            used[*found] = true;
        }
    }
    for (std::size_t k = 0; k < outputs->size(); ++k) {
        const auto& output = (*outputs)[k];
        if (output.isBuiltin || paired[k])
            continue;
        const auto pool = unusedWhere([&](const DrmConnector& candidate) {
            const auto sharing = std::count_if(candidates.begin(), candidates.end(), [&](const auto& other) {
                return other.connector == candidate.connector;
            });
            return sharing == 1 && !contradicts(output, candidate);
        });
        if (const auto found = byName(output, pool)) {
            paired[k] = found;
            used[*found] = true;
        }
    }

    std::vector<DDCServiceRecord> records;
    for (std::size_t k = 0; k < outputs->size(); ++k) {
        const auto& output = (*outputs)[k];
        if (output.isBuiltin)
            continue; // the panel has no DDC/CI monitor behind it
        DDCServiceRecord record;
        record.display = output.id;
        if (const auto index = paired[k]) {
            record.location = candidates[*index].connector;
            record.channel = openBus(*candidates[*index].bus);
        }
        records.push_back(std::move(record));
    }
    return records;
}

} // namespace platform::native
