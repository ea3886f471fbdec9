/*
 * Maps objects to values and resolves a lookup by walking up the parent chain until an entry is
 * met. The destroyed signal removes an object's entry, and an atomic count lets lookups skip the
 * lock while the map is empty. Attaching again replaces the value.
 */
#include "core/utils/object_attachment.h"

#include <QObject>

void ObjectAttachment::attach(QObject *root, void *value)
{
    if (!root)
        return;
    QWriteLocker locker(&_lock);
    auto it = _entries.find(root);
    if (it != _entries.end()) {
        // Otherwise each replacement would leave the earlier destroyed handler connected too.
        QObject::disconnect(it->destroyed);
        _entries.erase(it);
    }
    if (value) {
        // The object is gone by the time anything could look it up again.
        auto connection = QObject::connect(root, &QObject::destroyed, [this, root] {
            QWriteLocker removing(&_lock);
            _entries.remove(root);
            _count.store(int(_entries.size()), std::memory_order_release);
        });
        _entries.insert(root, Entry { value, connection });
    }
    _count.store(int(_entries.size()), std::memory_order_release);
}

void *ObjectAttachment::find(const QObject *object) const
{
    if (!object || _count.load(std::memory_order_acquire) == 0)
        return nullptr;
    QReadLocker locker(&_lock);
    for (; object; object = object->parent()) {
        const auto it = _entries.constFind(object);
        if (it != _entries.constEnd())
            return it->value;
    }
    return nullptr;
}
