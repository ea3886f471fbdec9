#pragma once

#include <optional>
#include <utility>

// What a copy does with a field that may be cleared: keep it (the default),
// set it to a value, or clear it. A plain std::optional argument cannot tell
// "not given" from "given as none"; this can.
template <typename T> class FieldUpdate
{
public:
    FieldUpdate() = default;
    FieldUpdate(T value)
        : _kind(Kind::set)
        , _value(std::move(value))
    {
    }
    FieldUpdate(std::nullopt_t)
        : _kind(Kind::clear)
    {
    }
    // A given optional replaces the field; none clears it.
    FieldUpdate(std::optional<T> value)
        : _kind(value ? Kind::set : Kind::clear)
        , _value(std::move(value))
    {
    }

    static FieldUpdate keep() { return FieldUpdate(); }
    static FieldUpdate clear() { return FieldUpdate(std::nullopt); }

    bool keeps() const { return _kind == Kind::keep; }
    bool clears() const { return _kind == Kind::clear; }

    std::optional<T> applyTo(const std::optional<T> &current) const { return _kind == Kind::keep ? current : _value; }

private:
    enum class Kind { keep, set, clear };
    Kind _kind = Kind::keep;
    std::optional<T> _value;
};
