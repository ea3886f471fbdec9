#pragma once

#include <QHash>
#include <QMetaObject>
#include <QReadWriteLock>

#include <atomic>

class QObject;

// A value hung on a QObject and found by every object below it, nearest
// first, the way a widget inherits its parent's palette. The entry goes with
// the object; the value itself must outlive it or be taken off first.
class ObjectAttachment
{
public:
    // Hangs `value` on `root`; nullptr takes it off.
    void attach(QObject *root, void *value);
    // The value on `object` or on its nearest ancestor that has one, else nullptr.
    void *find(const QObject *object) const;

private:
    struct Entry
    {
        void *value = nullptr;
        QMetaObject::Connection destroyed;
    };
    mutable QReadWriteLock _lock;
    QHash<const QObject *, Entry> _entries;
    // Read without the lock, so lookups cost nothing while nothing is attached.
    std::atomic<int> _count { 0 };
};
