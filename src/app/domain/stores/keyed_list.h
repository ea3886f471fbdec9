#pragma once

#include <QHash>
#include <QList>
#include <QString>

// A list of records with an index from id to position that stays right
// without a rebuild when records come at either end (new messages at the
// front, older pages at the back): each record keeps a key, its position is
// the key minus a base that moves when the front grows or shrinks. A change
// in the middle renumbers the shorter side. Ids should be unique; when one
// repeats, the first record with it is found, as a linear search would.
template <typename T> class KeyedList
{
public:
    const QList<T> &items() const { return _items; }
    qsizetype size() const { return _items.size(); }
    bool isEmpty() const { return _items.isEmpty(); }
    const T &at(qsizetype position) const { return _items.at(position); }
    const T &first() const { return _items.first(); }
    const T &last() const { return _items.last(); }

    // The position of the first record with `id`, or -1.
    qsizetype indexOf(const QString &id) const
    {
        const auto it = _keys.constFind(id);
        return it == _keys.constEnd() ? -1 : static_cast<qsizetype>(*it - _base);
    }
    bool contains(const QString &id) const { return _keys.contains(id); }
    const T *find(const QString &id) const
    {
        const qsizetype at = indexOf(id);
        return at < 0 ? nullptr : &_items.at(at);
    }

    void prepend(const T &item) { insert(0, item); }
    void append(const T &item) { insert(_items.size(), item); }
    void insert(qsizetype position, const T &item)
    {
        const QString id = item.id();
        if (_repeats > 0 || _keys.contains(id)) {
            _items.insert(position, item);
            rebuild();
            return;
        }
        if (position == 0) {
            --_base;
        } else if (position < _items.size()) {
            // Shift the shorter side by one.
            if (position < _items.size() - position) {
                for (qsizetype i = 0; i < position; ++i)
                    --_keys[_items.at(i).id()];
                --_base;
            } else {
                for (qsizetype i = position; i < _items.size(); ++i)
                    ++_keys[_items.at(i).id()];
            }
        }
        _items.insert(position, item);
        _keys.insert(id, _base + position);
    }
    // Several records at once; at either end each costs what one does, in
    // the middle the index is rebuilt once.
    void insertRange(qsizetype position, const QList<T> &items)
    {
        if (position == _items.size()) {
            for (const T &item : items)
                insert(_items.size(), item);
        } else if (position == 0) {
            for (auto it = items.crbegin(); it != items.crend(); ++it)
                insert(0, *it);
        } else {
            QList<T> merged = _items.first(position);
            merged.append(items);
            merged.append(_items.sliced(position));
            _items = std::move(merged);
            rebuild();
        }
    }
    void removeRange(qsizetype position, qsizetype count)
    {
        if (position + count == _items.size()) {
            for (qsizetype i = 0; i < count; ++i)
                removeAt(_items.size() - 1);
        } else if (position == 0) {
            for (qsizetype i = 0; i < count; ++i)
                removeAt(0);
        } else {
            _items.remove(position, count);
            rebuild();
        }
    }
    // Puts `item` at `position` in place of the record there.
    void replaceAt(qsizetype position, const T &item)
    {
        const QString &oldId = _items.at(position).id();
        if (oldId == item.id()) {
            _items[position] = item;
            return;
        }
        _items[position] = item;
        rebuild();
    }
    void removeAt(qsizetype position)
    {
        if (_repeats > 0) {
            _items.removeAt(position);
            rebuild();
            return;
        }
        _keys.remove(_items.at(position).id());
        if (position == 0) {
            ++_base;
        } else if (position < _items.size() - 1) {
            if (position < _items.size() - 1 - position) {
                for (qsizetype i = 0; i < position; ++i)
                    ++_keys[_items.at(i).id()];
                ++_base;
            } else {
                for (qsizetype i = position + 1; i < _items.size(); ++i)
                    --_keys[_items.at(i).id()];
            }
        }
        _items.removeAt(position);
    }
    void assign(QList<T> items)
    {
        _items = std::move(items);
        rebuild();
    }
    void clear()
    {
        _items.clear();
        _keys.clear();
        _base = 0;
        _repeats = 0;
    }

private:
    void rebuild()
    {
        _keys.clear();
        _keys.reserve(_items.size());
        _base = 0;
        _repeats = 0;
        for (qsizetype i = _items.size() - 1; i >= 0; --i) {
            const QString &id = _items.at(i).id();
            if (_keys.contains(id))
                ++_repeats;
            _keys.insert(id, i);
        }
    }

    QList<T> _items;
    QHash<QString, qint64> _keys;
    qint64 _base = 0;
    // How many records repeat an id held before them; while any do, every
    // change rebuilds the index.
    qsizetype _repeats = 0;
};
