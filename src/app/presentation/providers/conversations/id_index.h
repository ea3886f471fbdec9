#pragma once

#include <QHash>
#include <QList>
#include <QString>

// Position by id in a list that events search many times a second. The
// index rebuilds itself when told the list changed shape, when the list's
// length differs from the indexed one, or when a hit no longer matches.
// The first entry with an id wins, as a linear search would.
template <typename T> class IdIndex
{
public:
    int find(const QList<T> &list, const QString &id) const
    {
        if (_dirty || _size != list.size())
            rebuild(list);
        auto it = _positions.constFind(id);
        if (it == _positions.constEnd())
            return -1;
        if (*it < list.size() && list.at(*it).id() == id)
            return *it;
        rebuild(list);
        it = _positions.constFind(id);
        return it == _positions.constEnd() ? -1 : *it;
    }
    void invalidate() { _dirty = true; }

private:
    void rebuild(const QList<T> &list) const
    {
        _positions.clear();
        _positions.reserve(list.size());
        for (int i = static_cast<int>(list.size()) - 1; i >= 0; --i)
            _positions.insert(list.at(i).id(), i);
        _size = list.size();
        _dirty = false;
    }

    mutable QHash<QString, int> _positions;
    mutable qsizetype _size = -1;
    mutable bool _dirty = true;
};
