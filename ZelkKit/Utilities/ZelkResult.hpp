#pragma once
// A value or a typed error. Used where an operation has a failure that callers must look at;
// hardware and platform failures are reported through it (or std::optional), never thrown.
#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace zelk {

template <class E> struct Failure {
    E error;
};
template <class E> Failure<std::decay_t<E>> fail(E&& error) { return {std::forward<E>(error)}; }

template <class T, class E> class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    template <class F> Result(Failure<F> f) : state_(std::in_place_index<1>, E(std::move(f.error))) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(state_); }
    const T& value() const& { assert(ok()); return std::get<0>(state_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
    const E& error() const { assert(!ok()); return std::get<1>(state_); }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

private:
    std::variant<T, E> state_;
};

template <class E> class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    template <class F> Result(Failure<F> f) : error_(E(std::move(f.error))) {}

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    const E& error() const { assert(error_); return *error_; }

private:
    // Success makes no E: making even an empty std::error_code costs a call into the library.
    std::optional<E> error_;
};

} // namespace zelk
