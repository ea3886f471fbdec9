#pragma once

// Reading and driving the space switcher the way a user does: the names its
// menu lists, the one marked current, and picking a space from the opened menu.

#include "presentation/widgets/spaces/space_selector.h"

#include <QListView>
#include <QTest>

namespace space_selector_probe {

inline QStringList listedSpaces(const SpaceSelector *selector)
{
    QStringList names;
    for (const SpaceMenuEntry &entry : selector->buildMenuEntries()) {
        if (entry.kind == SpaceMenuEntry::Kind::space)
            names << entry.text;
    }
    return names;
}

// The name of the space marked current in the menu, empty for none.
inline QString markedSpace(const SpaceSelector *selector)
{
    for (const SpaceMenuEntry &entry : selector->buildMenuEntries()) {
        if (entry.kind == SpaceMenuEntry::Kind::space && entry.current)
            return entry.text;
    }
    return QString();
}

// Clicks the switcher, then the entry with `value` in its menu; false when
// the menu did not open or has no such entry.
inline bool clickMenuEntry(SpaceSelector *selector, const QString &value)
{
    if (!selector->isMenuOpen())
        QTest::mouseClick(selector, Qt::LeftButton);
    if (!selector->isMenuOpen() || !selector->menu()->isVisible())
        return false;
    const QList<SpaceMenuEntry> &entries = selector->menu()->entries();
    int row = 0;
    while (row < entries.size() && !(entries[row].isChoosable() && entries[row].value == value))
        ++row;
    if (row == entries.size())
        return false;
    QListView *view = selector->menu()->view();
    view->scrollTo(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(row, 0)).center());
    return true;
}

// Picks the space named `name` from the menu.
inline bool pickSpace(SpaceSelector *selector, const QString &name)
{
    for (const SpaceMenuEntry &entry : selector->buildMenuEntries()) {
        if (entry.kind == SpaceMenuEntry::Kind::space && entry.text == name)
            return clickMenuEntry(selector, entry.value);
    }
    return false;
}

} // namespace space_selector_probe
