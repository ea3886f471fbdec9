#pragma once

#include <QSet>
#include <QString>

#include <array>

// What one list of a store did to its rows since its views last heard, by
// row id. Within one batch the entries fold together: a row inserted and
// removed again is no change at all, a row removed and inserted again moved
// (it is in both sets), a change to a row inserted in the same batch is part
// of the insertion. A reset replaces the whole list: views read it anew and
// the ids gathered before it no longer matter.
class RowChanges
{
public:
    void inserted(const QString &id)
    {
        if (_reset)
            return;
        _changed.remove(id);
        _inserted.insert(id);
    }
    void removed(const QString &id)
    {
        if (_reset)
            return;
        _changed.remove(id);
        // A row that came in during this batch leaves no trace, unless it
        // had been there before (it moved) and now is gone.
        if (_inserted.remove(id) && !_removed.contains(id))
            return;
        _removed.insert(id);
    }
    void changed(const QString &id)
    {
        if (_reset || _inserted.contains(id))
            return;
        _changed.insert(id);
    }
    void reset()
    {
        _reset = true;
        _inserted.clear();
        _removed.clear();
        _changed.clear();
    }
    // Folds a later batch of the same list into this one.
    void merge(const RowChanges &later)
    {
        if (later._reset) {
            reset();
            return;
        }
        for (const QString &id : later._removed)
            removed(id);
        for (const QString &id : later._inserted)
            inserted(id);
        for (const QString &id : later._changed)
            changed(id);
    }
    void clear()
    {
        _reset = false;
        _inserted.clear();
        _removed.clear();
        _changed.clear();
    }

    bool isReset() const { return _reset; }
    bool isEmpty() const { return !_reset && _inserted.isEmpty() && _removed.isEmpty() && _changed.isEmpty(); }
    const QSet<QString> &insertedIds() const { return _inserted; }
    const QSet<QString> &removedIds() const { return _removed; }
    const QSet<QString> &changedIds() const { return _changed; }

private:
    QSet<QString> _inserted;
    QSet<QString> _removed;
    QSet<QString> _changed;
    bool _reset = false;
};

// A store's change set: the rows of each of its lists (a store numbers its
// lists from 0) and which other parts of its state moved.
class ChangeSet
{
public:
    static constexpr int kLists = 3;
    enum class Aspect : unsigned {
        counters = 1u, // unread, mention and attention counters
        selection = 2u, // the selected conversation or row
        state = 4u, // anything else: loading flags, errors, marks
    };

    RowChanges &rows(int list = 0) { return _lists.at(static_cast<size_t>(list)); }
    const RowChanges &rows(int list = 0) const { return _lists.at(static_cast<size_t>(list)); }
    void touch(Aspect aspect) { _aspects |= static_cast<unsigned>(aspect); }
    bool touches(Aspect aspect) const { return (_aspects & static_cast<unsigned>(aspect)) != 0; }

    bool isEmpty() const
    {
        if (_aspects != 0)
            return false;
        for (const RowChanges &list : _lists) {
            if (!list.isEmpty())
                return false;
        }
        return true;
    }
    void merge(const ChangeSet &later)
    {
        for (size_t i = 0; i < _lists.size(); ++i)
            _lists[i].merge(later._lists[i]);
        _aspects |= later._aspects;
    }
    void clear()
    {
        for (RowChanges &list : _lists)
            list.clear();
        _aspects = 0;
    }

private:
    std::array<RowChanges, kLists> _lists;
    unsigned _aspects = 0;
};
