#include "ZelkKit/Utilities/ZelkUUID.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>

#include <pthread.h>
#include <sys/random.h>

namespace zelk {

namespace {

// Fills `out` from the kernel's random source; std::random_device only if getrandom is missing
// (old kernels), which on Linux reads the same source.
void fillRandom(std::uint8_t* out, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = ::getrandom(out + filled, size - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            std::random_device device;
            for (; filled < size; ++filled)
                out[filled] = static_cast<std::uint8_t>(device());
        }
    }
}

// Identifiers come from a small generator per thread (xoshiro256**), seeded from the kernel on
// its first use in the thread; asking the kernel for every identifier cost a system call each.
// 256 bits of seeded state keep two threads or two runs from meeting. A forked child would go on
// with a copy of its parent's state and repeat the parent's identifiers, so a fork makes every
// generator seed itself again.
std::atomic<unsigned> forkCount{0};

void noteFork() {
    forkCount.fetch_add(1, std::memory_order_relaxed);
}

class Generator {
public:
    std::uint64_t next() {
        const unsigned forks = forkCount.load(std::memory_order_relaxed);
        if (!seeded_ || forks != forksAtSeed_) {
            seed();
            forksAtSeed_ = forks;
        }
        const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
        const std::uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = rotl(state_[3], 45);
        return result;
    }

private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    void seed() {
        static const bool forkHandler = ::pthread_atfork(nullptr, nullptr, noteFork) == 0;
        (void)forkHandler;
        std::uint8_t bytes[sizeof state_];
        fillRandom(bytes, sizeof bytes);
        std::memcpy(state_, bytes, sizeof state_);
        if ((state_[0] | state_[1] | state_[2] | state_[3]) == 0)
            state_[0] = 1; // the one state the generator cannot leave
        seeded_ = true;
    }

    std::uint64_t state_[4] = {};
    bool seeded_ = false;
    unsigned forksAtSeed_ = 0;
};

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

constexpr bool isDashPosition(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

} // namespace

Uuid Uuid::random() {
    thread_local Generator generator;
    Uuid uuid;
    const std::uint64_t high = generator.next(), low = generator.next();
    std::memcpy(uuid.bytes.data(), &high, 8);
    std::memcpy(uuid.bytes.data() + 8, &low, 8);
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40); // version 4
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80); // variant 10
    return uuid;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    Uuid uuid;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (isDashPosition(i)) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        if (isDashPosition(i + 1))
            return std::nullopt; // a digit pair never straddles a dash
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        uuid.bytes[byte++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    return uuid;
}

std::string Uuid::string() const {
    const auto characters = text();
    return std::string(characters.data(), characters.size());
}

std::array<char, 36> Uuid::text() const {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::array<char, 36> text;
    std::size_t at = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text[at++] = '-';
        text[at++] = hex[bytes[i] >> 4];
        text[at++] = hex[bytes[i] & 0x0F];
    }
    return text;
}

} // namespace zelk
