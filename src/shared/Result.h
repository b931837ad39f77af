/*
 * Carries either a value or an Error, and a caller has to test which one it holds before reading
 * it. The constructors are implicit, so a function can return a plain value or an Error directly.
 * Reading the wrong side trips an assert in debug builds.
 */
#pragma once

#include "shared/Error.h"

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

// A value or an error; the small stand-in for std::expected (C++23).
template <typename T> class [[nodiscard]] Result {
public:
    // The alternative is picked by index, not by type, so it does not depend on how T and Error
    // convert.
    Result(T value)
        : m_storage(std::in_place_index<0>, std::move(value)) {}
    Result(Error error)
        : m_storage(std::in_place_index<1>, std::move(error)) {}

    bool hasValue() const { return m_storage.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    T& value() & {
        assert(hasValue());
        return std::get<0>(m_storage);
    }
    const T& value() const& {
        assert(hasValue());
        return std::get<0>(m_storage);
    }
    // Lets a caller move the value out of a temporary.
    T&& value() && {
        assert(hasValue());
        return std::get<0>(std::move(m_storage));
    }
    const Error& error() const {
        assert(!hasValue());
        return std::get<1>(m_storage);
    }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

private:
    std::variant<T, Error> m_storage;
};

// Success without a value, or an error.
template <> class [[nodiscard]] Result<void> {
public:
    // Success is the absence of an error, so a default-constructed result is a success.
    Result() = default;
    Result(Error error)
        : m_error(std::move(error)) {}

    bool hasValue() const { return !m_error.has_value(); }
    explicit operator bool() const { return hasValue(); }
    const Error& error() const {
        assert(m_error.has_value());
        return *m_error;
    }

private:
    std::optional<Error> m_error;
};
