// The checksums of ZelkChecksum, apart from the formatters: only programs that hash files link
// them, and with them the crypto library.
#include "ZelkKit/Utilities/ZelkFormattersAndHashes.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <openssl/evp.h>

namespace ZelkChecksum {
namespace {
using Digest = zelk::Result<std::string, std::error_code>;

// Closes the descriptor on every way out of the functions below. A negative number comes from a
// failed open and is left alone.
struct Closer {
    int fd;
    ~Closer() {
        if (fd >= 0) ::close(fd);
    }
};
// Lets unique_ptr release the OpenSSL context with its own free function.
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

// Has to run straight after the failed call. In a return statement the error is built before
// Closer's destructor runs, so close cannot overwrite errno first.
std::error_code lastError() { return {errno, std::generic_category()}; }

// Gives a context ready to take SHA-256 input, or an empty pointer when either the allocation or
// the initialisation fails. Both callers report that as not_enough_memory.
Context newContext() {
    Context context(EVP_MD_CTX_new());
    if (context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) context.reset();
    return context;
}

// Finishes the digest, after which the context takes no more data. SHA-256 yields 32 bytes, so the
// text has 64 lowercase characters; the byte 0xA7 gives 10 and 7, hence "a7".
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
    // One read may return less than asked for before the end of the file, so reads are added up
    // until `count` is reached or a read gives 0.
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
    // An empty file leaves the loop at once and gets the digest of no input.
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
    // The size goes in first, lowest byte first on any machine: 258 becomes 2, 1 and six zeros.
    // Files that share head and tail but differ in length therefore hash different input.
    for (int i = 0; i < 8; ++i) sizeBytes[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(size) >> (8 * i));
    EVP_DigestUpdate(context.get(), sizeBytes, 8);

    const auto sample = static_cast<std::size_t>(std::min<std::int64_t>(sampleBytes, std::max<std::int64_t>(size, 0)));
    std::vector<char> buffer(sample);
    auto head = readSome(fd.fd, buffer.data(), sample);
    if (!head) return zelk::fail(head.error());
    EVP_DigestUpdate(context.get(), buffer.data(), *head);
    // With size 10 and sampleBytes 4 the input is bytes 0-3 and 6-9; with size 6 the tail is bytes
    // 2-5 and overlaps the head. When the sample covers the whole file, the head alone is enough.
    if (sampleBytes < size) {
        if (::lseek(fd.fd, size - sampleBytes, SEEK_SET) < 0) return zelk::fail(lastError());
        auto tail = readSome(fd.fd, buffer.data(), sample);
        if (!tail) return zelk::fail(tail.error());
        EVP_DigestUpdate(context.get(), buffer.data(), *tail);
    }
    return hex(context);
}

} // namespace ZelkChecksum
