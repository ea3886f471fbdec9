#pragma once

#include "core/storage/storage_repository.h"

#include <QList>
#include <QMap>
#include <QSet>

#include <coroutine>
#include <stdexcept>

// Key-value store for tests of code above the storage layer. Keys listed in
// failOn* make that operation throw, to exercise error paths.
//
// With `holdChanges` on, writes and deletes wait in `held` until the test
// releases them, in any order, like a real store finishing requests out of
// order. A held operation takes effect (or fails) when released.
class InMemoryStorage : public StorageRepository
{
public:
    struct HeldChange
    {
        bool isRemove = false;
        QString key;
        QString value;
        std::coroutine_handle<> waiter;
    };

    QMap<QString, QString> values;
    QSet<QString> failOnRead, failOnWrite, failOnRemove;
    int reads = 0, writes = 0, removes = 0;
    bool holdChanges = false;
    QList<HeldChange> held;

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        ++reads;
        if (failOnRead.contains(key))
            throw std::runtime_error("storage read failed");
        if (!values.contains(key))
            co_return std::nullopt;
        co_return values.value(key);
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        ++writes;
        if (holdChanges) {
            // A named awaiter: GCC 12 mishandles non-trivial temporaries in co_await.
            Hold hold(this, false, key, value);
            co_await hold;
        }
        if (failOnWrite.contains(key))
            throw std::runtime_error("storage write failed");
        values.insert(key, value);
    }
    QCoro::Task<> remove(QString key) override
    {
        ++removes;
        if (holdChanges) {
            Hold hold(this, true, key, QString());
            co_await hold;
        }
        if (failOnRemove.contains(key))
            throw std::runtime_error("storage delete failed");
        values.remove(key);
    }

    // Completes the held change at `index`; its caller resumes at once.
    void release(qsizetype index)
    {
        const HeldChange change = held.takeAt(index);
        change.waiter.resume();
    }
    // Completes every held change, oldest first, including ones they cause.
    void releaseAll()
    {
        while (!held.isEmpty())
            release(0);
    }

private:
    struct Hold
    {
        Hold(InMemoryStorage *owner, bool isRemove, const QString &key, const QString &value)
            : storage(owner)
        {
            change.isRemove = isRemove;
            change.key = key;
            change.value = value;
        }
        InMemoryStorage *storage;
        HeldChange change;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter)
        {
            change.waiter = waiter;
            storage->held.append(change);
        }
        void await_resume() const noexcept {}
    };
};
