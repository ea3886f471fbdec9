#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

class MessagesList;

// What assistive technology reads of the painted message list: a list whose
// children are the message rows laid out now, each a list item named by its
// author and text, whose children are the links of its text (named by their
// text) and its bot controls (buttons, drop-downs,
// poll options, links, "Показать полностью", pressable) and the agent run's
// status ("Статус агента: " and its text). Rows and controls are made when
// asked for and dropped once their row leaves the layout.
class MessagesListAccessible : public QAccessibleWidget
{
public:
    explicit MessagesListAccessible(MessagesList *list);
    ~MessagesListAccessible() override;

    // Installed once; Qt asks it for every MessagesList.
    static void installFactory();
    // The interface of the list's focused row or control, if any.
    static QAccessibleInterface *focusedChild(MessagesList *list);

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;

    MessagesList *list() const;
    // The interface of row `messageId`'s control `control` (-1: the row).
    QAccessibleInterface *interfaceFor(const QString &messageId, int control) const;

private:
    void prune();

    mutable QHash<QString, QAccessible::Id> _ids;
    QMetaObject::Connection _pruning;
};
