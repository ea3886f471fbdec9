/*
 * Presents the painted message list to assistive technology as a tree of list, message rows and
 * row controls, although neither rows nor controls are widgets. Each part keeps only a message id
 * and a control number and asks the list's accessRow again on every query, so it follows edits and
 * scrolling. Parts are made on demand by interfaceFor, registered with Qt and remembered by key,
 * which gives repeated queries the same object. When positions change, prune deletes the parts of
 * rows no longer laid out. installFactory has to run before Qt can build the list's interface
 * through this factory.
 */
#include "presentation/widgets/messages/list/messages_list_accessible.h"

#include "presentation/widgets/messages/list/messages_list.h"

namespace {

// The row of message m7 gets "m7|-1" and its third control "m7|2". prune reads the id back as the
// text before the first bar, so ids must not contain one.
QString keyOf(const QString &messageId, int control)
{
    return messageId + QLatin1Char('|') + QString::number(control);
}

// One row, or one control of a row, read live from the list by message id.
class MessageRowPartAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    // A control of -1 makes this the row itself; 0 and up index RowAccess::controls. The owner is
    // a plain pointer, which holds because the owner deletes its parts in its destructor.
    MessageRowPartAccessible(MessagesListAccessible *owner, QPointer<MessagesList> list, QString messageId, int control)
        : _owner(owner)
        , _list(std::move(list))
        , _messageId(std::move(messageId))
        , _control(control)
    {
    }

    // Turns false as soon as the row leaves the layout, even if prune has not deleted the part
    // yet.
    bool isValid() const override { return _list && row(); }
    // A painted part has no QObject behind it, so Qt knows it by the id it was registered under.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return _list ? _list->window()->windowHandle() : nullptr; }

    QAccessibleInterface *parent() const override
    {
        if (!_list)
            return nullptr;
        // The tree has two levels under the list: a control's parent is its row, and a row's
        // parent is the list's own interface.
        return _control < 0 ? QAccessible::queryAccessibleInterface(_list) : _owner->interfaceFor(_messageId, -1);
    }
    int childCount() const override
    {
        if (_control >= 0)
            return 0;
        const std::optional<MessagesList::RowAccess> access = row();
        return access ? static_cast<int>(access->controls.size()) : 0;
    }
    QAccessibleInterface *child(int index) const override
    {
        if (_control >= 0 || index < 0 || index >= childCount())
            return nullptr;
        return _owner->interfaceFor(_messageId, index);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (int i = 0; i < childCount(); ++i) {
            // Comparing pointers works because interfaceFor returns the same object for the same
            // key while it stays registered.
            if (_owner->interfaceFor(_messageId, i) == child)
                return i;
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface *part = _owner->interfaceFor(_messageId, i);
            // Both sides are in screen coordinates, as rect() has already mapped the control from
            // the viewport.
            if (part && part->rect().contains(x, y))
                return part;
        }
        return nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        // Only a row can answer, and only while one of its own controls has the focus.
        if (_control >= 0 || !_list || _list->focusedMessageId() != _messageId || _list->focusedControl() < 0)
            return nullptr;
        return _owner->interfaceFor(_messageId, _list->focusedControl());
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Name)
            return {};
        const std::optional<MessagesList::RowAccess> access = row();
        if (!access)
            return {};
        if (_control < 0)
            return access->name;
        return _control < access->controls.size() ? access->controls.at(_control).name : QString();
    }
    void setText(QAccessible::Text, const QString &) override { }

    QRect rect() const override
    {
        const std::optional<MessagesList::RowAccess> access = row();
        if (!access || !_list)
            return {};
        QRectF local = access->rect;
        // A control index that no longer exists leaves the row's rectangle in place.
        if (_control >= 0 && _control < access->controls.size())
            local = access->controls.at(_control).hit.rect;
        const QPoint topLeft = _list->viewport()->mapToGlobal(local.topLeft().toPoint());
        return QRect(topLeft, local.size().toSize());
    }

    QAccessible::Role role() const override
    {
        // Empty for the row itself, which is how a row becomes a list item.
        const std::optional<BotViewControl> own = control();
        if (!own)
            return QAccessible::ListItem;
        switch (own->role) {
        case BotViewControl::Role::button:
            return QAccessible::Button;
        case BotViewControl::Role::select:
            return QAccessible::ComboBox;
        case BotViewControl::Role::option:
            return QAccessible::RadioButton;
        case BotViewControl::Role::link:
        case BotViewControl::Role::expand:
            return QAccessible::Link;
        case BotViewControl::Role::status:
            return QAccessible::StaticText;
        }
        return QAccessible::Button;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        // This check comes first because it also covers a destroyed list, which is dereferenced
        // below.
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.focusable = true;
        // The control number has to match too: while control 2 has the focus, its row (-1) does
        // not report itself as focused.
        state.focused
            = _list->hasFocus() && _list->focusedMessageId() == _messageId && _list->focusedControl() == _control;
        if (const std::optional<BotViewControl> own = control(); own && own->role == BotViewControl::Role::option) {
            state.checkable = true;
            state.checked = own->checked;
        }
        if (_control < 0)
            state.selectable = true;
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Rows and plain status texts offer no action interface. The cast is needed before the
        // result becomes a void pointer, since the action interface is the second base and may sit
        // at a different address.
        if (type == QAccessible::ActionInterface && pressable())
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    QStringList actionNames() const override
    {
        if (!pressable())
            return {};
        const std::optional<BotViewControl> own = control();
        // A select opens a choice rather than acting at once, so it is offered as a menu. doAction
        // takes either name and leads both to pressControl.
        if (own && own->role == BotViewControl::Role::select)
            return { showMenuAction() };
        return { pressAction() };
    }
    void doAction(const QString &name) override
    {
        // Pressability is checked again here because the row may have changed or gone since the
        // actions were listed.
        if (_list && pressable() && (name == pressAction() || name == showMenuAction()))
            _list->pressControl(_messageId, _control);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    std::optional<MessagesList::RowAccess> row() const { return _list ? _list->accessRow(_messageId) : std::nullopt; }
    std::optional<BotViewControl> control() const
    {
        if (_control < 0)
            return std::nullopt;
        const std::optional<MessagesList::RowAccess> access = row();
        if (!access || _control >= access->controls.size())
            return std::nullopt;
        return access->controls.at(_control);
    }
    bool pressable() const
    {
        const std::optional<BotViewControl> own = control();
        return own && own->hit.kind != BotViewHit::Kind::none;
    }

    MessagesListAccessible *_owner;
    QPointer<MessagesList> _list;
    QString _messageId;
    int _control;
};

QAccessibleInterface *messagesListFactory(const QString &className, QObject *object)
{
    // The name is compared as text, so renaming the class means changing it here too. Null tells
    // Qt that this factory does not handle the object.
    if (className == QLatin1String("MessagesList") && object && object->isWidgetType())
        return new MessagesListAccessible(static_cast<MessagesList *>(object));
    return nullptr;
}

} // namespace

MessagesListAccessible::MessagesListAccessible(MessagesList *list)
    : QAccessibleWidget(list, QAccessible::List)
{
    // The lambda captures this interface, which can be deleted before the list, so the connection
    // is kept for the destructor to cut.
    _pruning = QObject::connect(list, &MessagesList::positionsChanged, list, [this] { prune(); });
}

MessagesListAccessible::~MessagesListAccessible()
{
    // Disconnecting comes first so that no prune can reach a dying object. The parts go next, as
    // they hold a plain pointer to this owner.
    QObject::disconnect(_pruning);
    for (QAccessible::Id id : std::as_const(_ids))
        QAccessible::deleteAccessibleInterface(id);
}

void MessagesListAccessible::installFactory()
{
    // The static initialiser runs once, so repeated calls do not register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(messagesListFactory);
        return true;
    }();
    Q_UNUSED(installed)
}

QAccessibleInterface *MessagesListAccessible::focusedChild(MessagesList *list)
{
    // The cast gives null when Qt holds no interface for the list or one of another type.
    auto *self = dynamic_cast<MessagesListAccessible *>(QAccessible::queryAccessibleInterface(list));
    if (!self || list->focusedMessageId().isEmpty())
        return nullptr;
    return self->interfaceFor(list->focusedMessageId(), list->focusedControl());
}

MessagesList *MessagesListAccessible::list() const
{
    return static_cast<MessagesList *>(widget());
}

// Returns the remembered part if Qt still knows its id, otherwise makes one, but only for a
// laid-out row. The control number is not checked here, so callers pass one taken from the list.
QAccessibleInterface *MessagesListAccessible::interfaceFor(const QString &messageId, int control) const
{
    const QString key = keyOf(messageId, control);
    if (const auto found = _ids.constFind(key); found != _ids.constEnd()) {
        if (QAccessibleInterface *held = QAccessible::accessibleInterface(*found))
            return held;
    }
    if (!list()->accessRow(messageId))
        return nullptr;
    auto *part = new MessageRowPartAccessible(
        const_cast<MessagesListAccessible *>(this), QPointer<MessagesList>(list()), messageId, control);
    // Registering hands the part to Qt's cache, so it must later go through
    // deleteAccessibleInterface and not a plain delete. Inserting also replaces an id that Qt has
    // already dropped.
    _ids.insert(key, QAccessible::registerAccessibleInterface(part));
    return part;
}

int MessagesListAccessible::childCount() const
{
    // Only laid-out rows count, so the number and the indexes shift while scrolling.
    return static_cast<int>(list()->accessRows().size());
}

QAccessibleInterface *MessagesListAccessible::child(int index) const
{
    const QList<MessagesList::RowAccess> rows = list()->accessRows();
    if (index < 0 || index >= rows.size())
        return nullptr;
    // Index 0 is the oldest laid-out row, following the order of accessRows.
    return interfaceFor(rows.at(index).messageId, -1);
}

int MessagesListAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const QList<MessagesList::RowAccess> rows = list()->accessRows();
    for (int i = 0; i < rows.size(); ++i) {
        if (interfaceFor(rows.at(i).messageId, -1) == child)
            return i;
    }
    return -1;
}

QAccessibleInterface *MessagesListAccessible::childAt(int x, int y) const
{
    // Row rectangles are in viewport coordinates, so the screen point is mapped once before the
    // search.
    const QPoint local = list()->viewport()->mapFromGlobal(QPoint(x, y));
    for (const MessagesList::RowAccess &row : list()->accessRows()) {
        if (row.rect.contains(local))
            return interfaceFor(row.messageId, -1);
    }
    return nullptr;
}

QAccessibleInterface *MessagesListAccessible::focusChild() const
{
    if (!list()->hasFocus() || list()->focusedMessageId().isEmpty())
        return nullptr;
    QAccessibleInterface *row = interfaceFor(list()->focusedMessageId(), -1);
    // The focused control is returned directly rather than its row, matching what focusedChild
    // announces.
    if (row && list()->focusedControl() >= 0)
        return interfaceFor(list()->focusedMessageId(), list()->focusedControl());
    return row;
}

void MessagesListAccessible::prune()
{
    for (auto it = _ids.begin(); it != _ids.end();) {
        // "m7|-1" and "m7|2" both give m7, so a row and its controls are removed in the same pass.
        // If the row comes back, interfaceFor registers new parts.
        const QString messageId = it.key().section(QLatin1Char('|'), 0, 0);
        if (list()->accessRow(messageId)) {
            ++it;
            continue;
        }
        QAccessible::deleteAccessibleInterface(it.value());
        // erase returns the next entry, so the iterator is not advanced separately on this path.
        it = _ids.erase(it);
    }
}
