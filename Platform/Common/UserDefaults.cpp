/*
 * Typed reads on top of value(key). Each getter gives nullopt both for an absent value and for one
 * of another type, with no conversion between strings, booleans and numbers.
 */
#include "platform/System.hpp"

#include <cmath>

namespace platform {

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    auto v = value(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<bool> UserDefaults::boolean(std::string_view key) const {
    auto v = value(key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<double> UserDefaults::number(std::string_view key) const {
    auto v = value(key);
    // Integers pass as well as fractions, so a stored 3 comes back as 3.0.
    if (!v || !v->is_number()) return std::nullopt;
    // No file carries a NaN or an infinity, but a value set in memory can.
    const auto number = v->get<double>();
    if (!std::isfinite(number)) return std::nullopt;
    return number;
}

std::optional<std::vector<std::string>> UserDefaults::stringArray(std::string_view key) const {
    auto v = value(key);
    if (!v || !v->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : *v) {
        // One item of another type rejects the whole array: ["a", 1] gives nullopt, while [] gives
        // an empty vector.
        if (!item.is_string()) return std::nullopt;
        out.push_back(item.get<std::string>());
    }
    return out;
}

} // namespace platform
