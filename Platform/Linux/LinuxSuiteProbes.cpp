// The process table, the kernel's memory figures and the mount table, read from /proc and /sys.
#include <cerrno>
#include <charconv>
#include <fstream>
#include <limits>
#include <map>
#include <signal.h>
#include <sstream>
#include <sys/statvfs.h>

#include "Platform/Linux/LinuxSuite.hpp"

namespace platform::native {

namespace {

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

// Memory stall thresholds, as the share of the last 10 seconds in which tasks waited for memory:
// some tasks stalled 10 % of the time is a warning; all tasks stalled 10 % of the time (or some
// 40 %) is critical.
constexpr double warningSomeAvg10 = 10.0;
constexpr double criticalFullAvg10 = 10.0;
constexpr double criticalSomeAvg10 = 40.0;

// Copies the stream to its end instead of asking for a size first, since files under /proc report
// a size of zero. An empty file sets the fail bit on `text`, not on `in`, so it gives an empty
// string and not nullopt.
std::optional<std::string> readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return text.str();
}

std::filesystem::path under(const std::filesystem::path& root, std::string_view absolute) {
    // The leading slash has to go, because joining an absolute path would discard `root`: "/tmp/t"
    // and "/proc/swaps" give "/tmp/t/proc/swaps".
    return root / std::filesystem::path(absolute).relative_path();
}

// For operands that are not negative: an overflow in either direction gives int64Max. The counts
// read from text meet this because parseCount rejects negative values.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? int64Max : sum;
}

std::int64_t saturatingMultiply(std::int64_t a, std::int64_t b) {
    std::int64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? int64Max : product;
}

std::optional<std::int64_t> parseCount(std::string_view text) {
    std::int64_t value = 0;
    // Parsing stops at the first character that is no digit, so "12kB" gives 12. Empty text, "-5"
    // and a number beyond 64 bits give nullopt.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || value < 0)
        return std::nullopt;
    return value;
}

// "MemTotal:       16318540 kB" lines, to bytes.
std::map<std::string, std::int64_t, std::less<>> parseMeminfo(const std::string& text) {
    std::map<std::string, std::int64_t, std::less<>> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::istringstream rest(line.substr(colon + 1));
        std::string number, unit;
        rest >> number >> unit;
        const auto count = parseCount(number);
        if (!count)
            continue;
        // 16318540 kB becomes 16710184960 bytes. A line without a unit is a plain count and stays
        // unscaled; a key that appears twice keeps its last value.
        values[line.substr(0, colon)] = unit == "kB" ? saturatingMultiply(*count, 1024) : *count;
    }
    return values;
}

struct SwapArea {
    std::string file;
    std::int64_t sizeBytes = 0;
    std::int64_t usedBytes = 0;
};

// "Filename  Type  Size  Used  Priority" (sizes in KiB), after a header line.
std::vector<SwapArea> parseSwaps(const std::string& text) {
    std::vector<SwapArea> areas;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line); // header
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string file, type, size, used;
        if (!(fields >> file >> type >> size >> used))
            continue;
        const auto sizeKiB = parseCount(size);
        const auto usedKiB = parseCount(used);
        if (!sizeKiB || !usedKiB)
            continue;
        areas.push_back({file, saturatingMultiply(*sizeKiB, 1024), saturatingMultiply(*usedKiB, 1024)});
    }
    return areas;
}

// "some avg10=1.50 avg60=..." -> the avg10 of the "some" and "full" lines.
std::string pressureFrom(const std::string& text) {
    double some = 0, full = 0;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto key = line.find("avg10=");
        if (key == std::string::npos)
            continue;
        // Skips the six characters of "avg10=". The number ends by itself at the space before
        // "avg60=".
        const auto start = line.c_str() + key + 6;
        double value = 0;
        if (std::from_chars(start, line.c_str() + line.size(), value).ec != std::errc())
            continue;
        if (line.rfind("some", 0) == 0)
            some = value;
        if (line.rfind("full", 0) == 0)
            full = value;
    }
    // The critical test comes first, as its values can also pass the warning test. With some=45
    // and full=2 the result is critical, with some=12 and full=3 a warning, and with some=9.9 and
    // full=0 normal.
    if (full >= criticalFullAvg10 || some >= criticalSomeAvg10)
        return "critical";
    if (some >= warningSomeAvg10)
        return "warning";
    return "normal";
}

// A swap area on /dev/dm-N whose device-mapper identity is a dm-crypt one ("CRYPT-...").
bool onEncryptedDevice(const std::filesystem::path& root, const std::string& file) {
    if (file.rfind("/dev/", 0) != 0)
        return false;
    const auto device = std::filesystem::path(file).filename().string();
    if (device.rfind("dm-", 0) != 0)
        return false;
    // "/dev/dm-0" leads to sys/block/dm-0/dm/uuid under `root`. A swap file, a plain partition or
    // an unreadable identity gives false, so encryption is reported only when it is shown.
    const auto uuid = readText(under(root, "/sys/block") / device / "dm" / "uuid");
    return uuid && uuid->rfind("CRYPT-", 0) == 0;
}

// Bytes of compressed data held by the zram devices (the second figure of mm_stat).
std::int64_t zramStoredBytes(const std::filesystem::path& root) {
    std::int64_t total = 0;
    std::error_code error;
    // The error_code forms keep a missing or unreadable folder from throwing: the loop ends and
    // the total gathered so far is returned.
    for (std::filesystem::directory_iterator it(under(root, "/sys/block"), error), end; !error && it != end;
         it.increment(error)) {
        const auto name = it->path().filename().string();
        if (name.rfind("zram", 0) != 0)
            continue;
        const auto stat = readText(it->path() / "mm_stat");
        if (!stat)
            continue;
        std::istringstream fields(*stat);
        std::string original, compressed;
        if (!(fields >> original >> compressed))
            continue;
        if (const auto bytes = parseCount(compressed))
            total = saturatingAdd(total, *bytes);
    }
    return total;
}

// A missing key counts as zero, so a kernel that reports no Zswap line adds nothing to the sums.
std::int64_t figure(const std::map<std::string, std::int64_t, std::less<>>& values, std::string_view key) {
    const auto found = values.find(key);
    return found == values.end() ? 0 : found->second;
}

// mountinfo escapes space, tab, newline and backslash as three octal digits.
std::string unescapeMountPath(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Three more characters must follow the backslash. "\040" gives 0*64 + 4*8 + 0 = 32, a
        // space; a backslash without three octal digits after it is copied as it stands.
        if (text[i] == '\\' && i + 3 < text.size()) {
            const auto digits = text.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string_view::npos) {
                out += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

} // namespace

ProcProcessTable::ProcProcessTable(std::filesystem::path root) : root_(std::move(root)) {}

ProcessTable::Presence ProcProcessTable::presence(std::int32_t pid) const {
    // To kill(2), zero and negative numbers mean process groups, so they must not reach the call
    // below.
    if (pid <= 0)
        return Presence::gone;
    Presence presence;
    // This asks the running kernel whatever `root_` is; only the state check further down reads
    // under `root_`. EPERM means that the process exists but may not be signalled.
    if (::kill(pid, 0) == 0)
        presence = Presence::running;
    else if (errno == EPERM)
        presence = Presence::otherUser;
    else
        return Presence::gone;
    // A process that has ended but was not reaped still answers signal 0.
    if (const auto stat = readText(under(root_, "/proc") / std::to_string(pid) / "stat")) {
        // The command name stands in parentheses and may itself hold ")" or spaces, so the last
        // ")" is the one that closes it. In "42 (a) b) Z 1" the state is two characters after
        // that.
        const auto close = stat->rfind(')');
        if (close != std::string::npos && close + 2 < stat->size()) {
            const char state = (*stat)[close + 2];
            if (state == 'Z' || state == 'X')
                return Presence::gone;
        }
    }
    // When the stat file cannot be read, the answer from kill stands.
    return presence;
}

ProcKernelMemory::ProcKernelMemory(std::filesystem::path root) : root_(std::move(root)) {}

KernelMemoryFigures ProcKernelMemory::read() const {
    KernelMemoryFigures figures;
    const auto meminfo = readText(under(root_, "/proc/meminfo"));
    const auto values = meminfo ? parseMeminfo(*meminfo) : decltype(parseMeminfo("")){};

    figures.physicalTotalBytes = figure(values, "MemTotal");
    // The zram part comes from /sys and is counted even when meminfo cannot be read.
    figures.compressedBytes = saturatingAdd(figure(values, "Zswap"), zramStoredBytes(root_));
    if (meminfo) {
        std::int64_t used = figure(values, "AnonPages");
        for (const auto* key : {"KernelStack", "PageTables", "SUnreclaim"})
            used = saturatingAdd(used, figure(values, key));
        used = saturatingAdd(used, figures.compressedBytes);
        // The parts are separate counters and their sum could pass the total, so it is capped. If
        // MemTotal is missing, the cap makes the used figure zero.
        figures.physicalUsedBytes = std::min(used, figures.physicalTotalBytes);
    }

    // Read even when meminfo gives the swap totals, because the encryption check needs the name of
    // each area.
    const auto swaps = readText(under(root_, "/proc/swaps"));
    const auto areas = swaps ? parseSwaps(*swaps) : std::vector<SwapArea>{};
    if (values.contains("SwapTotal") && values.contains("SwapFree")) {
        figures.swapTotalBytes = figure(values, "SwapTotal");
        // With SwapTotal at 8 GiB and SwapFree at 5 GiB, 3 GiB are used. The lower bound keeps a
        // free figure above the total from giving a negative result.
        figures.swapUsedBytes =
            std::max<std::int64_t>(figures.swapTotalBytes - figure(values, "SwapFree"), 0);
    } else {
        for (const auto& area : areas) {
            figures.swapTotalBytes = saturatingAdd(figures.swapTotalBytes, area.sizeBytes);
            figures.swapUsedBytes = saturatingAdd(figures.swapUsedBytes, area.usedBytes);
        }
    }
    // Without any swap area the answer is false. Otherwise it starts true and a single area that
    // is not shown to be encrypted turns it false.
    figures.swapEncrypted = !areas.empty();
    for (const auto& area : areas)
        if (!onEncryptedDevice(root_, area.file))
            figures.swapEncrypted = false;

    const auto pressure = readText(under(root_, "/proc/pressure/memory"));
    // A kernel without pressure figures has no such file, which reads as "normal".
    figures.pressureLevel = pressure ? pressureFrom(*pressure) : "normal";
    return figures;
}

ProcMountTable::ProcMountTable(std::filesystem::path root) : root_(std::move(root)) {}

std::vector<std::filesystem::path> ProcMountTable::mountPoints() const {
    std::vector<std::filesystem::path> points;
    const auto text = readText(under(root_, "/proc/self/mountinfo"));
    if (!text)
        return points;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        // id, parent id, major:minor, root, mount point, ...
        std::istringstream fields(line);
        std::string id, parent, device, mountRoot, mountPoint;
        if (!(fields >> id >> parent >> device >> mountRoot >> mountPoint))
            continue;
        // Unescaped only after the line is split: a space in the path is still "\040" until then
        // and cannot break the field apart. Points keep the order of the table, and one mounted
        // over twice appears twice.
        points.emplace_back(unescapeMountPath(mountPoint));
    }
    return points;
}

std::optional<VolumeCapacity> ProcMountTable::capacity(const std::filesystem::path& path) const {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0)
        return std::nullopt;
    // statvfs counts blocks in units of f_frsize; f_bsize stands in when that is zero. With a unit
    // of 4096, 26214400 blocks are 107374182400 bytes.
    const auto unit = static_cast<std::int64_t>(info.f_frsize ? info.f_frsize : info.f_bsize);
    // Clamped before the multiplication, as a larger unsigned count would turn negative in the
    // cast.
    const auto clampCount = [](unsigned long long n) {
        return n > static_cast<unsigned long long>(int64Max) ? int64Max : static_cast<std::int64_t>(n);
    };
    // f_bavail leaves out the blocks reserved for privileged users, so the second figure is what
    // an ordinary process can still fill.
    return VolumeCapacity{saturatingMultiply(clampCount(info.f_blocks), unit),
                          saturatingMultiply(clampCount(info.f_bavail), unit)};
}

// Building the notifications object opens no connection and starts no thread; its first post or
// addObserver does what it needs. The three probes take their default root, "/".
void installSuiteServices(Services& services) {
    services.distributedNotifications = std::make_shared<DBusDistributedNotifications>();
    services.desktopApplications = std::make_shared<XdgDesktopApplications>();
    services.processes = std::make_shared<ProcProcessTable>();
    services.kernelMemory = std::make_shared<ProcKernelMemory>();
    services.mounts = std::make_shared<ProcMountTable>();
}

} // namespace platform::native
