#include "ZelkKit/Utilities/ZelkFormattersAndHashes.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <openssl/evp.h>

std::string zelk::fixedDecimal(double value, int digits) {
    // std::to_chars rounds like "%.Nf" in the C locale. A finite double has at most 309 digits
    // before the point; with the sign and the point the text always fits this size.
    digits = std::max(digits, 0);
    std::string text(std::numeric_limits<double>::max_exponent10 + 3 + digits, '\0');
    const auto result =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, digits);
    text.resize(result.ec == std::errc() ? static_cast<std::size_t>(result.ptr - text.data()) : 0);
    return text;
}

namespace {
std::string integer(long long value, int width = 0) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), '0');
    return text;
}
} // namespace

namespace ZelkByteFormatter {

std::string format(std::int64_t bytes) {
    const std::int64_t n = bytes < 0 ? 0 : bytes;
    const double d = static_cast<double>(n);
    if (n <= 999) return integer(n) + " B";
    if (n <= 999'999)
        return zelk::fixedDecimal(d / 1e3, 1) + " KB";
    if (n <= 999'999'999)
        return zelk::fixedDecimal(d / 1e6, 1) + " MB";
    if (n <= 999'999'999'999)
        return zelk::fixedDecimal(d / 1e9, 2) + " GB";
    return zelk::fixedDecimal(d / 1e12, 2) + " TB";
}

std::string formatRate(double rate) {
    const double r = (std::isfinite(rate) && rate > 0) ? rate : 0.0;
    if (r < 1e3) return integer(std::llround(r)) + " B/s";
    if (r < 1e6)
        return zelk::fixedDecimal(r / 1e3, 1) + " KB/s";
    if (r < 1e9)
        return zelk::fixedDecimal(r / 1e6, 1) + " MB/s";
    return zelk::fixedDecimal(r / 1e9, 2) + " GB/s";
}

std::string formatDuration(double seconds) {
    long long t = 0;
    // Beyond the 64-bit range there is no meaningful clock text; such values read as 0 too.
    if (std::isfinite(seconds) && seconds > 0 && seconds < 9.2e18) t = std::llround(seconds);
    const long long hours = t / 3600, minutes = (t % 3600) / 60, secs = t % 60;
    if (hours == 0) return integer(minutes, 2) + ":" + integer(secs, 2);
    return integer(hours) + ":" + integer(minutes, 2) + ":" + integer(secs, 2);
}

double savingsPercent(std::int64_t original, std::int64_t optimized) {
    if (original <= 0) return 0;
    return (static_cast<double>(original) - static_cast<double>(optimized)) / static_cast<double>(original) * 100.0;
}

std::string csvSafeField(std::string_view text) {
    std::string out = "\"";
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) out += '\'';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

} // namespace ZelkByteFormatter

namespace ZelkChecksum {
namespace {
using Digest = zelk::Result<std::string, std::error_code>;

struct Closer {
    int fd;
    ~Closer() {
        if (fd >= 0) ::close(fd);
    }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

std::error_code lastError() { return {errno, std::generic_category()}; }

Context newContext() {
    Context context(EVP_MD_CTX_new());
    if (context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) context.reset();
    return context;
}

std::string hex(Context& context) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 15];
    }
    return out;
}

// Reads up to `count` bytes (fewer only at the end of the file) into `buffer`.
zelk::Result<std::size_t, std::error_code> readSome(int fd, char* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const auto got = ::read(fd, buffer + done, count - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return zelk::fail(lastError());
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}
} // namespace

Digest sha256(const std::filesystem::path& file, std::int64_t chunkSize) {
    if (chunkSize <= 0) return zelk::fail(std::make_error_code(std::errc::invalid_argument));
    Closer fd{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (fd.fd < 0) return zelk::fail(lastError());
    auto context = newContext();
    if (!context) return zelk::fail(std::make_error_code(std::errc::not_enough_memory));
    // A huge chunk size is honoured up to a sane buffer; the digest does not depend on it.
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::int64_t>(chunkSize, 16 << 20)));
    while (true) {
        const auto got = ::read(fd.fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return zelk::fail(lastError());
        }
        if (got == 0) break;
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got));
    }
    return hex(context);
}

Digest partialFingerprint(const std::filesystem::path& file, std::int64_t sampleBytes) {
    if (sampleBytes < 0) return zelk::fail(std::make_error_code(std::errc::invalid_argument));
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return zelk::fail(lastError());
    Closer fd{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (fd.fd < 0) return zelk::fail(lastError());
    auto context = newContext();
    if (!context) return zelk::fail(std::make_error_code(std::errc::not_enough_memory));

    const std::int64_t size = info.st_size;
    unsigned char sizeBytes[8];
    for (int i = 0; i < 8; ++i) sizeBytes[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(size) >> (8 * i));
    EVP_DigestUpdate(context.get(), sizeBytes, 8);

    const auto sample = static_cast<std::size_t>(std::min<std::int64_t>(sampleBytes, std::max<std::int64_t>(size, 0)));
    std::vector<char> buffer(sample);
    auto head = readSome(fd.fd, buffer.data(), sample);
    if (!head) return zelk::fail(head.error());
    EVP_DigestUpdate(context.get(), buffer.data(), *head);
    if (sampleBytes < size) {
        if (::lseek(fd.fd, size - sampleBytes, SEEK_SET) < 0) return zelk::fail(lastError());
        auto tail = readSome(fd.fd, buffer.data(), sample);
        if (!tail) return zelk::fail(tail.error());
        EVP_DigestUpdate(context.get(), buffer.data(), *tail);
    }
    return hex(context);
}

} // namespace ZelkChecksum
