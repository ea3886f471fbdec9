#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

// A value or an error that arrives once, awaited by one coroutine. The waiting
// coroutine resumes on a later turn of the event loop, never inside the call
// that completes it, so completing never re-enters the completer's caller.
template <typename T> class Deferred : public std::enable_shared_from_this<Deferred<T>>
{
public:
    static std::shared_ptr<Deferred> create() { return std::shared_ptr<Deferred>(new Deferred()); }

    bool isDone() const { return _done; }

    // Both are ignored once the outcome is known.
    void complete(T value)
    {
        if (_done)
            return;
        _value = std::move(value);
        finish();
    }
    void fail(std::exception_ptr error)
    {
        if (_done)
            return;
        _error = std::move(error);
        finish();
    }

    struct Awaiter
    {
        std::shared_ptr<Deferred> self;
        bool await_ready() const noexcept { return self->_done; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { self->_waiting = handle; }
        T await_resume()
        {
            if (self->_error)
                std::rethrow_exception(self->_error);
            return std::move(*self->_value);
        }
    };
    Awaiter wait() { return Awaiter { this->shared_from_this() }; }

private:
    Deferred() = default;

    void finish()
    {
        _done = true;
        if (!_waiting)
            return;
        auto handle = std::exchange(_waiting, {});
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }

    bool _done = false;
    std::optional<T> _value;
    std::exception_ptr _error;
    std::coroutine_handle<> _waiting;
};
