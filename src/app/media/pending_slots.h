#pragma once

#include "core/errors/plain_exception.h"
#include "core/time/clock.h"
#include "core/async/deferred.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <memory>

// Productions and consumptions waiting for the engine's callback, by key
// ("audio", "video", "screen", or a consumer id). Each waiter removes only its
// own slot, so a stale waiter can never take a newer call's entry; dispose
// fails every slot at once instead of leaving its waiter to time out.
template <typename T> class PendingSlots
{
public:
    using Slot = std::shared_ptr<Deferred<T>>;

    Slot open(const QString &key)
    {
        Slot slot = Deferred<T>::create();
        _map->insert(key, slot);
        return slot;
    }
    bool contains(const QString &key) const { return _map->contains(key); }
    int size() const { return static_cast<int>(_map->size()); }

    // False when nothing waits under the key.
    bool complete(const QString &key, T value)
    {
        const Slot slot = _map->value(key);
        if (!slot || slot->isDone())
            return false;
        slot->complete(std::move(value));
        return true;
    }
    bool fail(const QString &key, std::exception_ptr error)
    {
        const Slot slot = _map->value(key);
        if (!slot || slot->isDone())
            return false;
        slot->fail(std::move(error));
        return true;
    }
    void remove(const QString &key, const Slot &slot) { removeFrom(*_map, key, slot); }
    void failAll(const QString &message)
    {
        const Map pending = std::exchange(*_map, {});
        for (const Slot &slot : pending)
            slot->fail(std::make_exception_ptr(PlainException(message)));
    }

    // Waits for the slot at most `timeoutMs` on the process clock; the time-out
    // fails it with `timeoutMessage`. The slot is removed in every case.
    [[nodiscard]] QCoro::Task<T> wait(QString key, Slot slot, qint64 timeoutMs, QString timeoutMessage)
    {
        return waitOn(_map, std::move(key), std::move(slot), timeoutMs, std::move(timeoutMessage));
    }

private:
    using Map = QHash<QString, Slot>;

    static void removeFrom(Map &map, const QString &key, const Slot &slot)
    {
        if (map.value(key) == slot)
            map.remove(key);
    }

    static QCoro::Task<T> waitOn(
        std::weak_ptr<Map> map, QString key, Slot slot, qint64 timeoutMs, QString timeoutMessage)
    {
        std::weak_ptr<Deferred<T>> weak = slot;
        const Clock::TimerId timer = Clock::instance().schedule(timeoutMs, [weak, timeoutMessage] {
            if (const auto s = weak.lock())
                s->fail(std::make_exception_ptr(PlainException(timeoutMessage)));
        });
        std::exception_ptr error;
        std::optional<T> value;
        try {
            value.emplace(co_await slot->wait());
        } catch (...) {
            error = std::current_exception();
        }
        Clock::instance().cancel(timer);
        if (const auto m = map.lock())
            removeFrom(*m, key, slot);
        if (error)
            std::rethrow_exception(error);
        co_return std::move(*value);
    }

    std::shared_ptr<Map> _map = std::make_shared<Map>();
};
