// The message list's rows, their links and bot controls for the keyboard (focus,
// the arrows, Tab, Enter and Space) and for assistive technology.
#include "presentation/widgets/messages/list/messages_list.h"

#include "presentation/widgets/messages/list/message_bot_views.h"
#include "presentation/widgets/messages/list/messages_list_accessible.h"
#include "presentation/widgets/messages/markdown/message_body_layout.h"
#include "presentation/widgets/messages/markdown/message_links.h"
#include "theme/theme_controller.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <utility>

// The pointer goes into _visible and holds only while that list is left unchanged, so copy what is
// needed before anything that may scroll. An empty id, or a message that is not laid out, gives
// null.
const MessagesList::LaidOutRow *MessagesList::laidOutMessage(const QString &messageId) const
{
    if (messageId.isEmpty())
        return nullptr;
    for (const LaidOutRow &row : _visible) {
        // The kind is tested first, so info.message is read for message rows alone.
        if (row.info.kind == MessageListModel::RowKind::message && row.info.message->id() == messageId)
            return &row;
    }
    return nullptr;
}

// The row must be a message row, since info.message is read unchecked. The result is a snapshot by
// value: it may be kept across a scroll, but its rectangles then describe the old position.
MessagesList::RowAccess MessagesList::accessOf(const LaidOutRow &row) const
{
    RowAccess access;
    access.row = row.row;
    const Message &message = *row.info.message;
    access.messageId = message.id();
    const QString text = row.body ? row.body->plainText() : message.text();
    const QString author = message.authorDisplayName();
    access.name = author.isEmpty() ? text : author + QStringLiteral(": ") + text;
    access.rect = rowViewportRect(row);
    if (row.body) {
        // Link rectangles are relative to the body, so they move by the row's corner plus the
        // body's origin: with the row at (0, 300) and the body at (56, 20), a link at (10, 4) ends
        // up at (66, 324).
        const QPointF origin = access.rect.topLeft() + row.geometry.bodyOrigin;
        for (const MessageBodyLink &link : row.body->links()) {
            BotViewControl control;
            control.role = BotViewControl::Role::link;
            control.hit.kind = BotViewHit::Kind::link;
            control.hit.id = link.url;
            control.hit.rect = link.rect.translated(origin);
            control.name = link.text.isEmpty() ? link.url : link.text;
            access.controls << control;
        }
        // Indexes below this count are body links and the rest are bot controls. pressControl
        // tells them apart by it, so the links must be added first.
        access.bodyLinks = int(access.controls.size());
    }
    if (_bots && row.bot) {
        const QPointF origin = access.rect.topLeft() + row.geometry.botOrigin;
        QList<BotViewControl> controls = row.bot->controls(_bots->paintState(message.id()));
        for (BotViewControl &control : controls)
            control.hit.rect.translate(origin);
        access.controls << controls;
    }
    return access;
}

QList<MessagesList::RowAccess> MessagesList::accessRows() const
{
    QList<RowAccess> rows;
    for (auto it = _visible.rbegin(); it != _visible.rend(); ++it) {
        if (it->info.kind == MessageListModel::RowKind::message)
            rows << accessOf(*it);
    }
    // Higher row numbers are older, so descending order puts the newest last: rows 3, 4, 5 come
    // out as 5, 4, 3.
    std::sort(rows.begin(), rows.end(), [](const RowAccess &a, const RowAccess &b) { return a.row > b.row; });
    return rows;
}

std::optional<MessagesList::RowAccess> MessagesList::accessRow(const QString &messageId) const
{
    if (const LaidOutRow *row = laidOutMessage(messageId))
        return accessOf(*row);
    return std::nullopt;
}

// The new target is stored first because ensureFocusVisible reads it, and announced last because
// an interface is made only for a laid-out row, which the scroll may have to bring in.
void MessagesList::setFocusTarget(const QString &messageId, int control)
{
    if (_focusId == messageId && _focusControl == control)
        return;
    _focusId = messageId;
    _focusControl = control;
    ensureFocusVisible();
    viewport()->update();
    announceFocus();
}

// Control numbers follow accessOf: with two body links, 0 and 1 open links and 2 is the bot view's
// first control. The row itself (-1) and indexes past the end are refused.
bool MessagesList::pressControl(const QString &messageId, int control)
{
    const LaidOutRow *row = laidOutMessage(messageId);
    if (!row)
        return false;
    const RowAccess access = accessOf(*row);
    if (control < 0 || control >= access.controls.size())
        return false;
    const BotViewControl &target = access.controls.at(control);
    if (control < access.bodyLinks) {
        // As a click on the link would.
        if (_inputs.onOpenLink)
            _inputs.onOpenLink(target.hit.id);
        else
            openMessageLink(target.hit.id);
        return true;
    }
    if (!_bots || !row->bot || target.hit.kind == BotViewHit::Kind::none)
        return false;
    // The press reads the hit in the view's own coordinates.
    BotViewHit hit = target.hit;
    const QPointF origin = access.rect.topLeft() + row->geometry.botOrigin;
    hit.rect.translate(-origin);
    // Taken from target, which is still in viewport coordinates; hit has already been moved into
    // the bot view's own.
    const QRect global(viewport()->mapToGlobal(target.hit.rect.topLeft().toPoint()), target.hit.rect.size().toSize());
    return _bots->press(row->bot, hit, global);
}

// A focused row that was scrolled away is looked up in the model, so the arrows continue from it
// rather than from what is on screen. The new target is the row itself, control -1.
bool MessagesList::moveRowFocus(int step)
{
    const int count = _model->rowCount();
    int row = -1;
    if (const LaidOutRow *focused = laidOutMessage(_focusId))
        row = focused->row;
    else if (!_focusId.isEmpty()) {
        for (int i = 0; i < count; ++i) {
            if (_model->kindAt(i) == MessageListModel::RowKind::message && _model->messages().at(i).id() == _focusId)
                row = i;
        }
    }
    if (row < 0) {
        // Nothing focused yet: the newest row on screen.
        const QList<int> shown = visibleIndexes();
        // The indexes come smallest first, so the first message found is the newest one showing.
        for (int index : shown) {
            if (_model->kindAt(index) == MessageListModel::RowKind::message) {
                setFocusTarget(_model->messages().at(index).id(), -1);
                return true;
            }
        }
        return false;
    }
    // Rows of other kinds are stepped over: from row 4 with step 1, a non-message row 5 leads on
    // to row 6. Step 0, as focusInEvent passes, ends on the first pass because the starting row is
    // itself a message. Past either end the focus stays where it was.
    for (int next = row + step; next >= 0 && next < count; next += step) {
        if (_model->kindAt(next) == MessageListModel::RowKind::message) {
            setFocusTarget(_model->messages().at(next).id(), -1);
            return true;
        }
    }
    return false;
}

void MessagesList::ensureFocusVisible()
{
    if (_focusId.isEmpty())
        return;
    int row = -1;
    for (int i = 0; i < _model->rowCount() && row < 0; ++i) {
        if (_model->kindAt(i) == MessageListModel::RowKind::message && _model->messages().at(i).id() == _focusId)
            row = i;
    }
    if (row < 0)
        return;
    const qreal viewportHeight = viewport()->height();
    if (const std::optional<QRectF> rect = rowRect(row)) {
        QRectF wanted = *rect;
        // A focused control narrows the target, so in a tall row it is the control that gets
        // scrolled into view. A control index past the end falls back to the whole row.
        if (_focusControl >= 0) {
            if (const std::optional<RowAccess> access = accessRow(_focusId);
                access && _focusControl < access->controls.size())
                wanted = access->controls.at(_focusControl).hit.rect;
        }
        if (wanted.top() >= 0 && wanted.bottom() <= viewportHeight)
            return;
        // Both scrolls aim for a gap of 8 px. In a 600 px viewport a top at -40 scrolls by 48, and
        // a bottom at 650 scrolls by -58. A target at least as tall as the viewport can't fit, so
        // its top is what gets aligned.
        if (wanted.height() >= viewportHeight || wanted.top() < 0)
            scrollBy(-wanted.top() + 8);
        else
            scrollBy(viewportHeight - wanted.bottom() - 8);
        return;
    }
    // A row off screen may not have been measured yet, and the alignment below needs its real
    // height.
    measure(row);
    const qreal height = _slots[static_cast<size_t>(row)].height;
    // Older rows show at the top, newer ones at the bottom.
    const qreal alignment = rowBottom(row) > _scrollBottom ? std::max<qreal>(0, 1 - height / viewportHeight) : 0;
    jumpToIndex(row, alignment);
}

void MessagesList::paintFocus(QPainter *painter) const
{
    if (!hasFocus() || !_focusShown || _focusId.isEmpty())
        return;
    const std::optional<RowAccess> access = accessRow(_focusId);
    if (!access)
        return;
    // The row's ring is drawn inside its rectangle, while a control's ring goes 2 px outside so
    // that it frames the control.
    QRectF rect = access->rect.adjusted(2, 1, -2, -1);
    qreal radius = 6;
    if (_focusControl >= 0 && _focusControl < access->controls.size()) {
        rect = access->controls.at(_focusControl).hit.rect.adjusted(-2, -2, 2, 2);
        radius = 8;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(ThemeController::of(this).current().colorScheme.primary, 2));
    painter->drawRoundedRect(rect, radius, radius);
    painter->restore();
}

void MessagesList::announceFocus()
{
    // Without active assistive technology no interfaces are built at all. A focused row that is
    // not laid out may have no interface, and then nothing is announced.
    if (!QAccessible::isActive() || !hasFocus() || _focusId.isEmpty())
        return;
    if (QAccessibleInterface *focus = MessagesListAccessible::focusedChild(this)) {
        QAccessibleEvent event(focus, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

void MessagesList::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // Only the keyboard shows where the focus is: a click or the window
    // coming to the front leaves the rows as they were.
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason && reason != Qt::ShortcutFocusReason)
        return;
    _focusShown = true;
    // With nothing focused yet this picks the newest message on screen. If the row is already laid
    // out it keeps its target, which is why the repaint and the announcement follow here as well.
    if (!laidOutMessage(_focusId))
        moveRowFocus(0);
    viewport()->update();
    announceFocus();
}

void MessagesList::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // Only the ring is dropped. The focused row and control are kept, so tabbing back in resumes
    // there.
    if (std::exchange(_focusShown, false))
        viewport()->update();
}

bool MessagesList::focusNextPrevChild(bool next)
{
    // Tab walks the focused row's controls, then leaves the list.
    if (hasFocus() && !_focusId.isEmpty()) {
        if (const std::optional<RowAccess> access = accessRow(_focusId)) {
            int control = _focusControl;
            for (;;) {
                // -1 stands for the row itself. With two controls, Tab goes -1, 0, 1 and then
                // leaves at 2; Shift+Tab from 0 returns to the row and then leaves at -2.
                control += next ? 1 : -1;
                if (control < -1 || control >= access->controls.size())
                    break;
                // Controls that can't be pressed are passed over, except status texts, which get a
                // stop so that they can be read out.
                if (control == -1 || access->controls.at(control).hit.kind != BotViewHit::Kind::none
                    || access->controls.at(control).role == BotViewControl::Role::status) {
                    setFocusTarget(_focusId, control);
                    return true;
                }
            }
        }
    }
    return QAbstractScrollArea::focusNextPrevChild(next);
}
