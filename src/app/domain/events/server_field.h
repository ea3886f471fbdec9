#pragma once

#include <exception>
#include <optional>
#include <utility>

namespace server {

// One key of a frame, read once when the frame arrives: absent (or null), a
// value, or unreadable (present with a value of another kind). Several
// listeners read the same key, each by its own rule: `read` fails with the
// error the decoding met, so a listener that reads an unreadable key fails
// for that frame while the others go on; `orNone` takes it as absent.
template <typename T> class Field
{
public:
    Field() = default;
    Field(T value)
        : _value(std::move(value))
    {
    }
    Field(std::optional<T> value)
        : _value(std::move(value))
    {
    }

    static Field unreadable(std::exception_ptr error)
    {
        Field field;
        field._error = std::move(error);
        return field;
    }

    // The value, none when absent; throws when the key held another kind.
    const std::optional<T> &read() const
    {
        if (_error)
            std::rethrow_exception(_error);
        return _value;
    }
    T readOr(T fallback) const
    {
        const std::optional<T> &value = read();
        return value ? *value : std::move(fallback);
    }
    // The value, none when absent or unreadable.
    const std::optional<T> &orNone() const { return _value; }
    // A value or an unreadable one.
    bool isPresent() const { return _value.has_value() || _error != nullptr; }
    bool isUnreadable() const { return _error != nullptr; }

private:
    std::optional<T> _value;
    std::exception_ptr _error;
};

} // namespace server
