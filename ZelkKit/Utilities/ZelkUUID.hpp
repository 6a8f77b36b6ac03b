#pragma once
// Random (version 4) UUIDs, written in upper case and read in either case.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelk {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    static Uuid random();                                    // version 4, variant 10; thread-safe
    static std::optional<Uuid> parse(std::string_view text); // 8-4-4-4-12 hex digits, any case
    std::string string() const;                              // upper case, 36 characters
    std::array<char, 36> text() const;                       // the same, without allocating

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

} // namespace zelk
