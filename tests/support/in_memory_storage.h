#pragma once

#include "core/storage/storage_repository.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <coroutine>
#include <stdexcept>
#include <utility>
#include <vector>

// Key-value store for tests of code above the storage layer. Keys listed in
// failOn* make that operation throw, to exercise error paths; a write of a
// key in `hangOnWrite` never finishes, like a secure store that never answers.
// Writes and deletes are also recorded by key, in order.
//
// With `holdChanges` on, writes and deletes wait in `held` until the test
// releases them, in any order, like a real store finishing requests out of
// order. A held operation takes effect (or fails) when released.
//
// With `holdReads` on, reads wait in `heldReads` until releaseReads(), like
// the secure store answering over D-Bus; a read answers what was stored when
// it was made.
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
    QSet<QString> hangOnWrite;
    int reads = 0, writes = 0, removes = 0;
    QStringList writeOrder, removeOrder;
    bool holdChanges = false;
    QList<HeldChange> held;
    bool holdReads = false;
    std::vector<std::coroutine_handle<>> heldReads;

    bool holdsAnyOf(const QStringList &keys) const
    {
        for (const QString &key : keys) {
            if (values.contains(key))
                return true;
        }
        return false;
    }

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        ++reads;
        if (failOnRead.contains(key))
            throw std::runtime_error("storage read failed");
        const std::optional<QString> answer
            = values.contains(key) ? std::optional<QString>(values.value(key)) : std::nullopt;
        if (holdReads) {
            HoldRead hold { this };
            co_await hold;
        }
        co_return answer;
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        ++writes;
        writeOrder << key;
        if (hangOnWrite.contains(key)) {
            Never never;
            co_await never;
        }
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
        removeOrder << key;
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
    // Answers every held read, oldest first.
    void releaseReads()
    {
        for (std::coroutine_handle<> waiter : std::exchange(heldReads, {}))
            waiter.resume();
    }
    // Completes every held change, oldest first, including ones they cause.
    void releaseAll()
    {
        while (!held.isEmpty())
            release(0);
    }

private:
    struct Never
    {
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<>) const noexcept { }
        void await_resume() const noexcept { }
    };
    struct HoldRead
    {
        InMemoryStorage *storage;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) { storage->heldReads.push_back(waiter); }
        void await_resume() const noexcept { }
    };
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
