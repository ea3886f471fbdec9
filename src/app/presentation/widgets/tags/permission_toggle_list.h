#pragma once

#include "domain/entities/space_tag.h"

#include <QSet>
#include <QWidget>

#include <functional>

class AppSwitch;
class QLabel;

// The permission catalogue as switches grouped under upper-cased headings:
// editable in the tag editor, read-only in the member permissions sheet. Only
// codes that a tag may grant are listed. Labels are shown, never consulted.
class PermissionToggleList : public QWidget
{
    Q_OBJECT
public:
    using ChangeAction = std::function<void(const QSet<QString> &)>;

    PermissionToggleList(QList<SpacePermissionItem> items, QSet<QString> selected, ChangeAction onChange = {},
        bool readOnly = false, QWidget *parent = nullptr);

    // The switch of a code, or null when it is not listed.
    AppSwitch *switchFor(const QString &code) const { return _switches.value(code); }
    QStringList listedCodes() const { return _order; }
    QStringList headings() const;
    QLabel *emptyText() const { return _empty; }

private:
    QSet<QString> _selected;
    ChangeAction _onChange;
    QHash<QString, AppSwitch *> _switches;
    QStringList _order;
    QList<QLabel *> _headings;
    QLabel *_empty = nullptr;
};
