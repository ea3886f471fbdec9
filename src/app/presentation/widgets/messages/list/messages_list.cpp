/*
 * Shows a conversation as one scroll area that grows upwards: row 0 is the newest, and offsets
 * count up from its lower edge. Model signals keep _slots in step with the rows, then
 * relayoutVisible measures what is on screen, fills _visible and places the header, attachment
 * views, toolbar and scroll bar. Painting, hit tests and visibility reports read _visible, so
 * changed rows, width or style need a layout first. The position is an anchor message plus an
 * offset, from which _scrollBottom is worked out again. Hover and selection are kept by message
 * id, because row numbers shift.
 */
#include "presentation/widgets/messages/list/messages_list.h"

#include "core/async/task_launcher.h"
#include "core/time/clock.h"
#include "presentation/providers/appearance_provider.h"
#include "presentation/providers/hovered_message_provider.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/attachments/message_attachments_view.h"
#include "presentation/widgets/messages/list/message_avatar_images.h"
#include "presentation/widgets/messages/list/message_hover_toolbar.h"
#include "presentation/widgets/messages/list/messages_list_accessible.h"
#include "presentation/widgets/messages/markdown/message_links.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "theme/app_colors.h"
#include "theme/theme_controller.h"

#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>

namespace {

// Packs facts that can alter a row's layout while its message stays the same, such as a new older
// neighbour that turns grouping on. measure compares this key with the one in the slot and lays
// the row out again when they differ. The highest bit used is 16, so callers add their own from 32
// up.
quint32 listDecorationKey(const MessageListModel::RowInfo &info)
{
    quint32 key = 0;
    key |= info.grouped ? 1u : 0u;
    key |= info.daySeparator ? 2u : 0u;
    key |= info.unreadLine ? 4u : 0u;
    key |= info.replyTarget ? 8u : 0u;
    key |= info.actions.react ? 16u : 0u;
    return key;
}

QString listDownloadLabel(const FileAttachment &file)
{
    if (file.isImage())
        return QStringLiteral("Скачать изображение");
    if (file.isVideo())
        return QStringLiteral("Скачать видео");
    if (file.isAudio())
        return QStringLiteral("Скачать аудио");
    return QStringLiteral("Скачать файл");
}

} // namespace

MessagesList::MessagesList(MessagesProvider *store, Inputs inputs, QWidget *parent)
    : QAbstractScrollArea(parent)
    , _store(store)
    , _inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("messagesList"));
    MessagesListAccessible::installFactory();
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Reached by Tab too: its rows and controls take the keyboard.
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, mouseMoveEvent would arrive only while a button is held, and hover would
    // not work.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    // The header becomes a child of the viewport, so it is clipped to it and shares its
    // coordinates. layoutHeader moves it to the place of its model row.
    _header = _inputs.header;
    if (_header)
        _header->setParent(viewport());
    _model = new MessageListModel(store, _inputs.canStartThread, _header != nullptr, this);
    _hoverEnd = new Timer(this);
    _hoverEnd->setSingleShot(true);
    _hoverEnd->setInterval(kHoverEndMs);
    // By the time the timer fires the pointer may be on another row or a menu may hold the hover,
    // so the hover ends only if the row that was left is still the hovered one. The pending id is
    // cleared first, in every case, so that a later leave can start the timer again.
    connect(_hoverEnd, &Timer::timeout, this, [this] {
        const QString id = _pendingHoverClear;
        _pendingHoverClear.clear();
        if (_menuOpen || id.isEmpty() || id != _hoveredId)
            return;
        endHover();
        _toolbar->fadeOut();
    });
    _toolbar = new MessageHoverToolbar(viewport());
    // The pointer moving between the row and its toolbar keeps the hover.
    connect(_toolbar, &MessageHoverToolbar::entered, this, [this] {
        _hoverEnd->stop();
        _pendingHoverClear.clear();
    });
    connect(_toolbar, &MessageHoverToolbar::left, this, &MessagesList::scheduleHoverEnd);
    if (_inputs.images) {
        _avatars = new MessageAvatarImages(
            _inputs.images, [this](const QString &url) { repaintAvatar(url); }, this);
    }
    if (_inputs.botViews) {
        // The first callback lays the rows out before repainting, for changes that can alter a
        // view's height; the second only repaints.
        _bots = new MessageBotViews(
            *_inputs.botViews, viewport(),
            [this] {
                relayoutVisible();
                viewport()->update();
            },
            [this] { viewport()->update(); }, this);
    }
    _retry = new AppButton(QStringLiteral("Повторить"), AppButton::Variant::text, viewport());
    _retry->hide();
    connect(_retry, &QPushButton::clicked, this, [this] {
        if (!_store || _store->currentConversationId().isEmpty())
            return;
        launchTask(this, _store->loadMessages(_store->currentConversationId()), "load messages");
    });

    // Inserted, removed and changed rows only adjust _slots. The layout waits for synced, so
    // several row changes before it share one layout. A reset rebuilds the slots and lays out at
    // once.
    connect(_model, &QAbstractItemModel::modelReset, this, &MessagesList::onModelReset);
    connect(_model, &QAbstractItemModel::rowsInserted, this,
        [this](const QModelIndex &, int first, int last) { onRowsInserted(first, last); });
    connect(_model, &QAbstractItemModel::rowsRemoved, this,
        [this](const QModelIndex &, int first, int last) { onRowsRemoved(first, last); });
    connect(_model, &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex &from, const QModelIndex &to) { onDataChanged(from.row(), to.row()); });
    connect(_model, &MessageListModel::synced, this, &MessagesList::onSynced);
    if (_store)
        connect(_store, &MessagesProvider::changed, this, &MessagesList::onStoreChanged);
    ThemeController::follow(this, [this] { refreshStyle(); });
    if (_inputs.appearance) {
        // Read before the refreshStyle below, so that the style built there already uses this
        // size.
        _chatFontSize = _inputs.appearance->chatFontSize();
        connect(_inputs.appearance, &AppearanceProvider::changed, this, [this] {
            if (_inputs.appearance)
                setChatFontSize(_inputs.appearance->chatFontSize());
        });
    }
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (_settingScrollBar)
            return;
        // The bar counts from the top and _scrollBottom from the bottom: with a maximum of 1400, a
        // value of 1100 means that 300 px of content lie below the viewport.
        const int max = verticalScrollBar()->maximum();
        endHoverForScroll();
        setScrollBottom(max - value);
        relayoutVisible();
    });
    // The style must be ready before onModelReset, which estimates row heights with it.
    refreshStyle();
    onModelReset();
    updateStateView();
}

MessagesList::~MessagesList()
{
    // An animated scroll compares this number after each frame and stops when it has changed.
    ++_scrollGeneration;
}

void MessagesList::refreshStyle()
{
    _style = MessageRowStyle::from(ThemeController::of(this).current(), _chatFontSize);
    // The rows paint over a fill of the whole viewport: with an opaque fill
    // nothing under the viewport needs painting first.
    viewport()->setAttribute(
        Qt::WA_OpaquePaintEvent, ThemeController::of(this).current().colorScheme.surface.alpha() == 255);
    invalidateLayout();
}

void MessagesList::setChatFontSize(qreal size)
{
    if (qFuzzyCompare(size, _chatFontSize))
        return;
    _chatFontSize = size;
    refreshStyle();
}

void MessagesList::invalidateLayout()
{
    // The number goes to _content.body and _bots->view with the style, so what they built for an
    // earlier style can be told apart. Clearing `measured` makes measure lay out each row again
    // once it comes on screen.
    ++_generation;
    for (int i = 0; i < static_cast<int>(_slots.size()); ++i)
        _slots[i].measured = false;
    relayoutVisible();
    viewport()->update();
}

void MessagesList::setHighlightedMessageId(const std::optional<QString> &messageId)
{
    if (_highlighted == messageId)
        return;
    _highlighted = messageId;
    viewport()->update();
}

int MessagesList::contentWidth() const
{
    // At least 1, so that layouts and height estimates never get a zero width while the widget has
    // no size.
    return std::max(1, viewport()->width());
}

// ---------------------------------------------------------------------------
// Heights and positions

void MessagesList::ensurePrefix() const
{
    // _prefix[i] is the lower edge of row i, and the extra last entry is the total height. Heights
    // of 50, 30 and 20 give 0, 50, 80, 100. Only the entries after _prefixValid are summed again,
    // so a change near the old end of a long list stays cheap.
    if (_prefix.size() != _slots.size() + 1)
        _prefix.resize(_slots.size() + 1);
    if (_prefixValid >= _slots.size())
        return;
    _prefix[0] = 0;
    for (size_t i = _prefixValid; i < _slots.size(); ++i)
        _prefix[i + 1] = _prefix[i] + _slots[i].height;
    _prefixValid = _slots.size();
}

void MessagesList::invalidatePrefixFrom(int row)
{
    // The edge of `row` itself stays right, since it depends on the rows before it; only later
    // edges are stale. The minimum keeps an earlier stale mark from being moved forward.
    _prefixValid = std::min(_prefixValid, static_cast<size_t>(std::max(0, row)));
}

qreal MessagesList::totalHeight() const
{
    ensurePrefix();
    return _prefix.back();
}

qreal MessagesList::rowBottom(int row) const
{
    ensurePrefix();
    // A row number equal to the row count is allowed and gives the total height.
    return _prefix[static_cast<size_t>(std::clamp(row, 0, static_cast<int>(_slots.size())))];
}

int MessagesList::rowAtOffset(qreal offset) const
{
    // With edges 0, 50, 80 and a total of 100, offset 60 gives row 1, and so does 50: an edge
    // belongs to the row above it. Offsets outside the content give the first or last row, and an
    // empty list gives -1.
    ensurePrefix();
    if (_slots.empty())
        return -1;
    // The last row whose bottom is at or below `offset`.
    auto it = std::upper_bound(_prefix.begin(), _prefix.end() - 1, offset);
    const int row = static_cast<int>(it - _prefix.begin()) - 1;
    return std::clamp(row, 0, static_cast<int>(_slots.size()) - 1);
}

void MessagesList::onModelReset()
{
    // Each slot starts with an estimated height, so the total and the scroll bar are usable
    // without laying out the whole list. measure puts in the real height when a row comes on
    // screen.
    _slots.assign(static_cast<size_t>(_model->rowCount()), RowSlot {});
    const int width = contentWidth();
    for (int i = 0; i < static_cast<int>(_slots.size()); ++i) {
        if (_model->kindAt(i) == MessageListModel::RowKind::message)
            _slots[i].height = message_row_layout::estimateHeight(_model->messages().at(i), width, _style);
        else
            _slots[i].height = MessageRowStyle::spinnerRowHeight;
    }
    invalidatePrefixFrom(0);
    _visible.clear();
    // An empty anchor with row 0 puts the list at the newest message.
    _anchor = {};
    _anchorRow = 0;
    _scrollBottom = 0;
    _mentionsShown.clear();
    _attentionSeen.clear();
    _selection = {};
    _selectionId.clear();
    relayoutVisible();
    viewport()->update();
}

void MessagesList::onRowsInserted(int first, int last)
{
    const int width = contentWidth();
    std::vector<RowSlot> fresh;
    for (int i = first; i <= last; ++i) {
        RowSlot slot;
        slot.height = _model->kindAt(i) == MessageListModel::RowKind::message
            ? message_row_layout::estimateHeight(_model->messages().at(i), width, _style)
            : MessageRowStyle::spinnerRowHeight;
        // The new slots are collected first and inserted in one go, so the slots behind them move
        // once.
        fresh.push_back(slot);
    }
    _slots.insert(_slots.begin() + first, fresh.begin(), fresh.end());
    invalidatePrefixFrom(first);
}

void MessagesList::onRowsRemoved(int first, int last)
{
    // `last` is inclusive, hence the + 1. Slots must match the model's rows one to one, because
    // both are read with the same index.
    _slots.erase(_slots.begin() + first, _slots.begin() + last + 1);
    invalidatePrefixFrom(first);
}

void MessagesList::onDataChanged(int first, int last)
{
    for (int i = first; i <= last && i < static_cast<int>(_slots.size()); ++i)
        _slots[i].measured = false;
}

void MessagesList::onSynced()
{
    // At the newest message a new one stays in view; elsewhere the anchor
    // message keeps its place on screen.
    if (_scrollBottom <= 0.5 && _model->messageCount() > 0) {
        // The anchor is moved to the newest message before the layout. Left on the former newest
        // one, it would hold that message in place and the new one would stay below the edge.
        _anchor = { _model->messages().first().id(), 0 };
        _anchorRow = 0;
    }
    // What the rows painted at the last layout; the rows' own records may be
    // gone by now, so it is read from then.
    const std::vector<PaintedRow> before = _painted;
    // Taken before updateStateView replaces the text, so that going from a state text back to rows
    // also repaints.
    const bool stateShown = !_stateText.isEmpty();
    relayoutVisible();
    updateStateView();
    if (stateShown || !_stateText.isEmpty() || _painted != before)
        viewport()->update();
}

void MessagesList::onStoreChanged()
{
    // Thread rows name their last replier from the store's member names.
    if (_store && !_store->memberUsernames().isSharedWith(_paintedUsernames)) {
        // The kept copy shares its data with the store's hash. A later write in the store detaches
        // the two, and the sharing test then reports a change without comparing entries.
        _paintedUsernames = _store->memberUsernames();
        viewport()->update();
    }
    updateStateView();
}

bool MessagesList::PaintedRow::operator==(const PaintedRow &other) const
{
    // Two copies are the same version when fields() returns the same address. That costs a pointer
    // comparison instead of one over the contents, and equal contents at another address simply
    // repaint.
    const auto sameVersion = [](const std::optional<Message> &a, const std::optional<Message> &b) {
        return a.has_value() == b.has_value() && (!a || &a->fields() == &b->fields());
    };
    return sameVersion(message, other.message) && sameVersion(replyTarget, other.replyTarget) && body == other.body
        && bot == other.bot && stamp == other.stamp && flags == other.flags && rect == other.rect;
}

std::vector<MessagesList::PaintedRow> MessagesList::paintedRows() const
{
    std::vector<PaintedRow> rows;
    rows.reserve(_visible.size());
    for (const LaidOutRow &laid : _visible) {
        PaintedRow row;
        row.rect = rowViewportRect(laid);
        row.stamp = laid.stamp;
        row.body = laid.body;
        row.bot = laid.bot;
        // The kind sits from bit 16 up, listDecorationKey fills the bits up to 16 in value, and
        // own, mention, attention and thread indicator take 32 to 256, so no two facts share a
        // bit.
        row.flags = static_cast<quint32>(laid.info.kind) << 16;
        if (laid.info.kind == MessageListModel::RowKind::message) {
            const MessageListModel::RowInfo &info = laid.info;
            row.message = *info.message;
            row.replyTarget = info.replyTarget;
            row.flags |= listDecorationKey(info) | (info.own ? 32u : 0u) | (info.mention ? 64u : 0u)
                | (info.attention ? 128u : 0u) | (info.showThreadIndicator ? 256u : 0u);
        }
        rows.push_back(row);
    }
    return rows;
}

void MessagesList::measure(int row)
{
    RowSlot &slot = _slots[static_cast<size_t>(row)];
    const MessageListModel::RowKind kind = _model->kindAt(row);
    qreal height = MessageRowStyle::spinnerRowHeight;
    if (kind == MessageListModel::RowKind::header) {
        // A header whose height depends on its width is asked for exactly this width. The minimum
        // of 1 keeps an existing header from becoming a row without height.
        height = _header
            ? std::max(1,
                _header->hasHeightForWidth() ? _header->heightForWidth(contentWidth()) : _header->sizeHint().height())
            : 0;
    } else if (kind == MessageListModel::RowKind::message) {
        // A row can be measured in several passes of one layout. Its info and geometry are kept
        // here so that later passes and the final step of relayoutVisible can use them again.
        auto found = std::find_if(
            _measured.begin(), _measured.end(), [row](const MeasuredRow &measured) { return measured.row == row; });
        if (found == _measured.end()) {
            _measured.push_back({ row, _model->rowInfo(row), std::nullopt });
            // push_back may move the vector's storage, so the iterator is taken anew.
            found = _measured.end() - 1;
        }
        const MessageListModel::RowInfo &info = found->info;
        // The list's own key uses the five lowest bits. The bot state is shifted past them, so the
        // two cannot cancel each other out.
        quint32 decoration = listDecorationKey(info);
        if (_bots)
            decoration ^= _bots->stateKey(*info.message) << 5;
        // The layout still holds if the slot was not invalidated, the message is the same version
        // and neither neighbours nor bot state changed. Width and style are not compared here:
        // relayoutVisible and invalidateLayout clear `measured` for those.
        if (slot.measured && slot.version == &info.message->fields() && slot.decoration == decoration)
            return;
        MessageBodyLayout *body
            = message_row_layout::showsBody(info) ? _content.body(*info.message, _style, _generation) : nullptr;
        BotContentView *bot = _bots ? _bots->view(info, contentWidth(), _style, _generation) : nullptr;
        found->geometry = message_row_layout::layout(info, contentWidth(), _style, body, bot);
        ++_laidOutRows;
        // Every layout gets a new stamp, and relayoutVisible finds kept geometry by it. A changed
        // row therefore cannot pick up its old geometry.
        slot.stamp = ++_layoutStamp;
        height = found->geometry->height;
        slot.version = &info.message->fields();
        slot.decoration = decoration;
    }
    slot.measured = true;
    // An estimate that was already right leaves the sums above this row valid.
    if (!qFuzzyCompare(slot.height, height)) {
        slot.height = height;
        invalidatePrefixFrom(row);
    }
}

// Besides the position this sets the anchor, to the row at the viewport's lower edge. With row
// edges 0, 50, 80 a value of 60 anchors row 1 with offset 10. Header and spinner rows have no id,
// so for them only _anchorRow holds the place.
void MessagesList::setScrollBottom(qreal value)
{
    _scrollBottom = value;
    const int row = rowAtOffset(std::max<qreal>(0, value));
    if (row < 0) {
        _anchor = {};
        _anchorRow = 0;
        return;
    }
    _anchorRow = row;
    _anchor.messageId
        = _model->kindAt(row) == MessageListModel::RowKind::message ? _model->messages().at(row).id() : QString();
    _anchor.offset = value - rowBottom(row);
}

void MessagesList::applyAnchor()
{
    if (_slots.empty()) {
        _scrollBottom = 0;
        return;
    }
    // The id is tried first because insertions and removals shift row numbers. If the message is
    // gone or there was no id, the last known row is used, kept within the list.
    int row = _anchor.messageId.isEmpty() ? -1 : _model->rowOf(_anchor.messageId);
    if (row < 0)
        row = std::clamp(_anchorRow, 0, static_cast<int>(_slots.size()) - 1);
    _anchorRow = row;
    // If the anchor's edge was at 80 with offset 10, the position was 90. When rows below it grow
    // by 25 the edge moves to 105 and the position to 115, so the anchor stays where it was on
    // screen.
    _scrollBottom = rowBottom(row) + _anchor.offset;
}

// Settles the heights around the anchor, rebuilds _visible from them and then updates what depends
// on it. Anything that moves the list, resizes it or changes its rows ends here.
void MessagesList::relayoutVisible()
{
    if (_measuredWidth != contentWidth()) {
        _measuredWidth = contentWidth();
        for (RowSlot &slot : _slots)
            slot.measured = false;
    }
    // Rows that stay on screen keep their geometry: only rows laid out again
    // since (new, changed, another width or style) are laid out here.
    std::vector<LaidOutRow> previous;
    // _visible is emptied by the swap, and its old rows stay available for their geometry until
    // the new ones are built.
    previous.swap(_visible);
    if (_bots)
        _bots->setCurrentUserId(_model->context().currentUserId);
    _visible.reserve(previous.size() + 8);
    _measured.clear();
    const qreal viewportHeight = viewport()->height();
    applyAnchor();
    // Each pass measures the rows that came into the window; rows guessed
    // far too tall can take several before none is left unmeasured, and an
    // unmeasured row on screen would move what shows at its next layout.
    for (int pass = 0; pass < 64 && !_slots.empty(); ++pass) {
        // Corrected heights change the total, so the limits are worked out in each pass. If the
        // content is shorter than the viewport the maximum is 0 and the rows rest on the lower
        // edge.
        const qreal max = std::max<qreal>(0, totalHeight() - viewportHeight);
        if (_scrollBottom > max || _scrollBottom < 0)
            setScrollBottom(std::clamp<qreal>(_scrollBottom, 0, max));
        const int first = rowAtOffset(_scrollBottom);
        // Remembered before measuring, to see whether rows below the anchor changed height in this
        // pass.
        const qreal anchorBottom = rowBottom(_anchorRow);
        for (int i = first; i < static_cast<int>(_slots.size()) && rowBottom(i) < _scrollBottom + viewportHeight; ++i)
            measure(i);
        // Done when the anchor's edge did not move, the lowest row on screen is the same and the
        // position is within range. The + 1 is needed because qFuzzyCompare does not work against
        // zero, which is the edge of row 0.
        if (qFuzzyCompare(anchorBottom + 1, rowBottom(_anchorRow) + 1) && rowAtOffset(_scrollBottom) == first
            && _scrollBottom <= std::max<qreal>(0, totalHeight() - viewportHeight))
            break;
        // Rows under the anchor changed height: keep the anchor row in place.
        applyAnchor();
    }
    // After a jump the anchor may be a row in the middle of the screen. This ties the settled
    // position to the row at the lower edge.
    setScrollBottom(_scrollBottom);

    const int first = rowAtOffset(_scrollBottom);
    // rowAtOffset gives -1 for an empty list; from 0 the loop then ends at once.
    for (int i = std::max(0, first);
         i < static_cast<int>(_slots.size()) && rowBottom(i) < _scrollBottom + viewportHeight; ++i) {
        LaidOutRow laid;
        laid.row = i;
        laid.bottom = rowBottom(i);
        const auto measured
            = std::find_if(_measured.begin(), _measured.end(), [i](const MeasuredRow &row) { return row.row == i; });
        // The info gathered while measuring is taken over. The model is asked again only for rows
        // that kept no entry, such as header and spinner.
        laid.info = measured != _measured.end() ? std::move(measured->info) : _model->rowInfo(i);
        if (laid.info.kind == MessageListModel::RowKind::message) {
            const Message &message = *laid.info.message;
            laid.body
                = message_row_layout::showsBody(laid.info) ? _content.body(message, _style, _generation) : nullptr;
            laid.stamp = _slots[static_cast<size_t>(i)].stamp;
            laid.bot = _bots ? _bots->view(laid.info, contentWidth(), _style, _generation) : nullptr;
            // Rows are matched by stamp and not by number, since the same message may now stand at
            // another row. A stamp of 0 belongs to rows that carry no layout.
            const auto kept = std::find_if(previous.begin(), previous.end(),
                [&laid](const LaidOutRow &old) { return old.stamp != 0 && old.stamp == laid.stamp; });
            if (kept != previous.end()) {
                laid.geometry = std::move(kept->geometry);
            } else if (measured != _measured.end() && measured->geometry) {
                // Laid out while measuring, in this same layout.
                laid.geometry = std::move(*measured->geometry);
            } else {
                laid.geometry = message_row_layout::layout(laid.info, contentWidth(), _style, laid.body, laid.bot);
                ++_laidOutRows;
            }
        } else {
            // Header and spinner have no inner layout; the whole row serves as their bubble.
            laid.geometry.height = _slots[static_cast<size_t>(i)].height;
            laid.geometry.width = contentWidth();
            laid.geometry.bubble = QRectF(0, 0, contentWidth(), laid.geometry.height);
        }
        _visible.push_back(std::move(laid));
    }
    if (_bots) {
        QList<BotContentView *> bots;
        for (const LaidOutRow &row : _visible)
            bots.append(row.bot);
        _bots->visibleViews(bots);
    }
    // The infos and geometries were moved out above, so these entries must not be read again.
    _measured.clear();
    // Recorded for the next onSynced, which compares it with the rows it then lays out. The calls
    // below need _visible and the final position, and reportVisibility comes after them because it
    // calls the store.
    _painted = paintedRows();
    layoutHeader();
    syncAttachmentViews();
    placeToolbar();
    syncScrollBar();
    reportVisibility();
    emit positionsChanged();
}

BotContentView *MessagesList::botView(int row) const
{
    for (const LaidOutRow &laid : _visible) {
        if (laid.row == row)
            return laid.bot;
    }
    return nullptr;
}

MessageAttachmentsView *MessagesList::attachmentView(const QString &messageId) const
{
    return _attachmentViews.value(messageId).view.data();
}

void MessagesList::syncAttachmentViews()
{
    if (!_inputs.attachmentViews)
        return;
    // Views live for the rows on screen and about a screen either side, so a
    // short scroll back finds its pictures; farther rows drop theirs.
    const qreal viewportHeight = viewport()->height();
    QSet<QString> near;
    const int rows = static_cast<int>(_slots.size());
    // With a 600 px viewport at position 1000 this covers offsets 400 to 2200: one screen below,
    // the screen itself and one above.
    for (int i = std::max(0, rowAtOffset(std::max<qreal>(0, _scrollBottom - viewportHeight)));
         i < rows && rowBottom(i) < _scrollBottom + 2 * viewportHeight; ++i) {
        if (_model->kindAt(i) == MessageListModel::RowKind::message)
            near.insert(_model->messages().at(i).id());
    }
    QSet<QString> placed;
    const qreal maxWidth = message_row_layout::attachmentsMaxWidth(contentWidth());
    for (const LaidOutRow &row : _visible) {
        if (row.info.kind != MessageListModel::RowKind::message || row.geometry.attachments.isNull())
            continue;
        const Message &message = *row.info.message;
        const QString id = message.id();
        // An id seen for the first time gets an empty slot here. The view is then created, given
        // new attachments when the message version changed, or just moved.
        AttachmentViewSlot &slot = _attachmentViews[id];
        if (!slot.view) {
            // The callback keeps the message id and not the row, because the row may have moved or
            // gone by the time the menu is asked for.
            slot.view = new MessageAttachmentsView(
                message.attachments(), message.memeAttachments(), *_inputs.attachmentViews,
                [this, id](QPoint globalPosition, QString downloadLabel, AttachmentDownloadAction onDownload) {
                    requestAttachmentMenu(id, globalPosition, downloadLabel, onDownload);
                },
                maxWidth, viewport());
            slot.version = &message.fields();
        } else if (slot.version != &message.fields()) {
            slot.view->setAttachments(message.attachments(), message.memeAttachments());
            slot.version = &message.fields();
        }
        slot.view->setMaxWidth(maxWidth);
        const QPointF topLeft = rowViewportRect(row).topLeft() + row.geometry.attachments.topLeft();
        slot.view->move(qRound(topLeft.x()), qRound(topLeft.y()));
        slot.view->show();
        placed.insert(id);
    }
    for (auto it = _attachmentViews.begin(); it != _attachmentViews.end();) {
        // Slots whose row is too far away or whose view no longer exists are dropped; deleting a
        // null pointer does nothing. Near rows off screen keep a hidden view.
        if (!it->view || !near.contains(it.key())) {
            delete it->view.data();
            it = _attachmentViews.erase(it);
            continue;
        }
        if (!placed.contains(it.key()))
            it->view->hide();
        ++it;
    }
}

void MessagesList::requestAttachmentMenu(const QString &messageId, QPoint globalPosition, const QString &downloadLabel,
    const AttachmentDownloadAction &onDownload)
{
    // The request is dropped when the message is no longer on screen, since hover and menu both
    // need its row.
    for (const LaidOutRow &row : _visible) {
        if (row.info.kind != MessageListModel::RowKind::message || row.info.message->id() != messageId)
            continue;
        if (!row.info.actions.contextMenu || !_inputs.onContextMenu || _menuOpen)
            return;
        MessageRowMenuRequest request;
        request.message = *row.info.message;
        request.globalPosition = globalPosition;
        request.downloadLabel = downloadLabel;
        if (onDownload) {
            request.onDownload = [onDownload] { launchTask(onDownload(), "download attachment"); };
        }
        setHoveredRow(messageId);
        openMenu(std::move(request));
        return;
    }
}

void MessagesList::layoutHeader()
{
    if (!_header)
        return;
    // Reached after the layout has settled, so the header takes its final rectangle. If its row is
    // off screen the widget is hidden, as it would otherwise stay at its last place.
    for (const LaidOutRow &row : _visible) {
        if (row.info.kind == MessageListModel::RowKind::header) {
            _header->setGeometry(rowViewportRect(row).toRect());
            _header->show();
            return;
        }
    }
    _header->hide();
}

void MessagesList::syncScrollBar()
{
    const int max = static_cast<int>(std::max<qreal>(0, totalHeight() - viewport()->height()));
    // setRange and setValue can emit valueChanged. Without this flag that would come back as a
    // scroll by the user: it would end the hover, start another layout and replace the position
    // with the bar's whole number, turning 300.7 into 300.
    _settingScrollBar = true;
    verticalScrollBar()->setRange(0, max);
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(40);
    verticalScrollBar()->setValue(max - static_cast<int>(_scrollBottom));
    _settingScrollBar = false;
}

void MessagesList::scrollContentsBy(int, int)
{
    // The position lives in the anchor; the scroll bar only reports to it.
}

void MessagesList::scrollBy(qreal pixels)
{
    if (_slots.empty())
        return;
    endHoverForScroll();
    // Positive pixels move towards older messages. The limit uses the heights known now;
    // relayoutVisible applies it again after measuring.
    const qreal max = std::max<qreal>(0, totalHeight() - viewport()->height());
    setScrollBottom(std::clamp<qreal>(_scrollBottom + pixels, 0, max));
    relayoutVisible();
    viewport()->update();
}

MessageScrollAnchor MessagesList::scrollAnchor() const
{
    return _anchor;
}

void MessagesList::restoreScrollAnchor(const MessageScrollAnchor &anchor)
{
    // If the anchor's message is not in the model, applyAnchor uses the current _anchorRow with
    // the given offset.
    _anchor = anchor;
    relayoutVisible();
    viewport()->update();
}

void MessagesList::jumpToIndex(int index, qreal alignment)
{
    if (index < 0 || index >= static_cast<int>(_slots.size()))
        return;
    // Stops an animated scroll that is still running, which would otherwise pull the list away
    // again at its next frame.
    ++_scrollGeneration;
    endHoverForScroll();
    _anchorRow = index;
    _anchor.messageId
        = _model->kindAt(index) == MessageListModel::RowKind::message ? _model->messages().at(index).id() : QString();
    // Alignment 0 puts the row's lower edge on the viewport's lower edge. With 0.5 and a height of
    // 600 the offset is -300, so that edge lies 300 px higher. The layout keeps the result within
    // range.
    _anchor.offset = -alignment * viewport()->height();
    relayoutVisible();
    viewport()->update();
}

// Moves frame by frame and ends with an exact jump. The result is false for a row out of range or
// when another scroll, a wheel turn or the end of the list widget cuts it short.
QCoro::Task<bool> MessagesList::scrollToIndex(int index, qreal alignment, qint64 durationMs, QEasingCurve curve)
{
    if (index < 0 || index >= static_cast<int>(_slots.size()))
        co_return false;
    const quint64 generation = ++_scrollGeneration;
    endHoverForScroll();
    // No animation for zero or less, which also keeps the division by durationMs below from
    // meeting zero.
    if (durationMs <= 0) {
        jumpToIndex(index, alignment);
        co_return true;
    }
    QPointer<MessagesList> self(this);
    const qreal start = _scrollBottom;
    const qint64 startedAt = Clock::of(this).elapsedMs();
    while (true) {
        auto frame = delay(Clock::of(this), kFrameMs);
        co_await frame;
        // The widget may have been deleted during the wait, so `self` is tested before any member
        // is read. A different number means that a newer scroll took over.
        if (!self || self->_scrollGeneration != generation)
            co_return false;
        // Rows can be removed between frames. The index itself is not adjusted when rows are
        // inserted or removed.
        if (index >= static_cast<int>(self->_slots.size()))
            co_return false;
        const qreal t = std::min(1.0, double(Clock::of(this).elapsedMs() - startedAt) / double(durationMs));
        if (t >= 1.0) {
            self->jumpToIndex(index, alignment);
            self->_scrollGeneration = generation;
            co_return true;
        }
        // The target follows heights measured on the way.
        const qreal target = self->rowBottom(index) - alignment * self->viewport()->height();
        const qreal max = std::max<qreal>(0, self->totalHeight() - self->viewport()->height());
        const qreal clamped = std::clamp<qreal>(target, 0, max);
        // The start stays fixed while the end may move: from 100 to 500 at a curve value of 0.5
        // gives 300, and if measuring shifts the end to 540 the same value gives 320.
        self->setScrollBottom(start + (clamped - start) * curve.valueForProgress(t));
        self->relayoutVisible();
        self->viewport()->update();
    }
}

QList<int> MessagesList::visibleIndexes() const
{
    QList<int> rows;
    const qreal viewportHeight = viewport()->height();
    for (const LaidOutRow &row : _visible) {
        const QRectF rect = rowViewportRect(row);
        // A row that merely touches an edge of the viewport does not count.
        if (rect.bottom() > 0 && rect.top() < viewportHeight)
            rows << row.row;
    }
    return rows;
}

QRectF MessagesList::rowViewportRect(const LaidOutRow &row) const
{
    const qreal viewportHeight = viewport()->height();
    // Turns offsets that count upwards into viewport coordinates. With a height of 600 and a
    // position of 100, a row with its lower edge at 150 ends at y = 550.
    const qreal bottom = viewportHeight - (row.bottom - _scrollBottom);
    const qreal height = _slots[static_cast<size_t>(row.row)].height;
    return QRectF(0, bottom - height, contentWidth(), height);
}

std::optional<QRectF> MessagesList::rowRect(int row) const
{
    for (const LaidOutRow &laid : _visible) {
        if (laid.row == row)
            return rowViewportRect(laid);
    }
    return std::nullopt;
}

std::optional<MessageRowGeometry> MessagesList::rowGeometry(int row) const
{
    for (const LaidOutRow &laid : _visible) {
        if (laid.row == row)
            return laid.geometry;
    }
    return std::nullopt;
}

qreal MessagesList::visibleFraction(int row) const
{
    for (const LaidOutRow &laid : _visible) {
        if (laid.row != row)
            continue;
        // The bubble counts and not the whole row. A bubble 200 px high whose top is at -60 shows
        // 140 px, which is 0.7. One that lies outside gives a negative length, clamped to 0.
        const QRectF bubble = laid.geometry.bubble.translated(rowViewportRect(laid).topLeft());
        if (bubble.height() <= 0)
            return 0;
        const qreal shown = std::min<qreal>(bubble.bottom(), viewport()->height()) - std::max<qreal>(bubble.top(), 0);
        return std::clamp<qreal>(shown / bubble.height(), 0, 1);
    }
    return 0;
}

void MessagesList::reportVisibility()
{
    // A state text covers the rows, so none of them count as seen.
    if (!_store || !_stateText.isEmpty())
        return;
    QSet<QString> mentions;
    QSet<QString> attention;
    for (const LaidOutRow &row : _visible) {
        if (row.info.kind != MessageListModel::RowKind::message)
            continue;
        const QString &id = row.info.message->id();
        if (!row.info.mention && !row.info.attention)
            continue;
        const qreal fraction = visibleFraction(row.row);
        // Exactly half does not count yet.
        if (fraction <= 0.5)
            continue;
        if (row.info.mention)
            mentions.insert(id);
        if (row.info.attention)
            attention.insert(id);
    }
    for (const QString &id : std::as_const(mentions)) {
        // _mentionsShown holds the mentions from the previous report, so staying on screen does
        // not send the same call at each layout. A mention that left and comes back is reported
        // again.
        if (!_mentionsShown.contains(id)) {
            launchTask(this, _store->markMentionRead(id), "mark mention read");
        }
    }
    _mentionsShown = mentions;
    for (const QString &id : std::as_const(attention)) {
        if (!_attentionSeen.contains(id))
            _store->markAttentionSeen(id);
    }
    // Attention has two sides: ids that newly appear are marked seen, and ids from the last report
    // that are missing now are marked hidden. The stored set is replaced only after both loops
    // have used it.
    for (const QString &id : std::as_const(_attentionSeen)) {
        if (!attention.contains(id))
            _store->markAttentionHidden(id);
    }
    _attentionSeen = attention;
}

void MessagesList::updateStateView()
{
    QString text;
    QString detail;
    bool error = false;
    if (_store) {
        // The order is the priority: a conversation not yet created comes before a load error, and
        // both before loading and the empty list. Loading shows the spinner only while there are
        // no messages.
        if (_store->currentConversationId().startsWith(QStringLiteral("pending:"))) {
            text = QStringLiteral("Диалог будет создан после первого сообщения");
        } else if (_store->loadError()) {
            text = QStringLiteral("Ошибка загрузки сообщений");
            detail = *_store->loadError();
            error = true;
        } else if (_store->isLoading() && _store->messages().isEmpty()) {
            text = QStringLiteral(" "); // the spinner
        } else if (_store->messages().isEmpty()) {
            text = QStringLiteral("Пока нет сообщений. Начните беседу!");
        }
    }
    // Compared before the new values are stored. The button's own visibility stands for the former
    // error state.
    const bool same = text == _stateText && detail == _stateDetail && error == !_retry->isHidden();
    _stateText = text;
    _stateDetail = detail;
    _retry->setVisible(error);
    _retry->setEnabled(_store && !_store->currentConversationId().isEmpty());
    if (error) {
        _retry->adjustSize();
        _retry->move((viewport()->width() - _retry->width()) / 2, viewport()->height() / 2 + 40);
    }
    // This can only hide the header, under a state text. layoutHeader shows it again at a later
    // layout.
    if (_header)
        _header->setVisible(text.isEmpty() && _header->isVisible());
    // The rows repaint on their own changes; only the state view repaints here.
    if (!same || !text.isEmpty())
        viewport()->update();
}

void MessagesList::setBottomInset(int pixels)
{
    pixels = std::max(0, pixels);
    if (pixels == _bottomInset)
        return;
    _bottomInset = pixels;
    // The viewport ends above the band; its resize lays the rows out again
    // around the same anchor, so the newest row rises with the band.
    setViewportMargins(0, 0, 0, pixels);
    // The band lies outside the viewport, so the list widget itself has to repaint.
    update();
}

// ---------------------------------------------------------------------------
// Painting and input

bool MessagesList::event(QEvent *event)
{
    // The band under the viewport takes the list's own background.
    if (event->type() == QEvent::Paint && _bottomInset > 0) {
        // paintEvent of a scroll area paints the viewport, so the band below it is painted here,
        // where the widget's own paint event arrives.
        QPainter painter(this);
        painter.fillRect(QRect(0, viewport()->geometry().bottom() + 1, width(), _bottomInset),
            ThemeController::of(this).current().colorScheme.surface);
    }
    return QAbstractScrollArea::event(event);
}

void MessagesList::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), ThemeController::of(this).current().colorScheme.surface);
    if (!_stateText.isEmpty()) {
        const QRectF area = viewport()->rect();
        // A single space is what updateStateView sets for the spinner; both places must use the
        // same value.
        if (_stateText == QStringLiteral(" ")) {
            message_row_layout::paintSpinner(&painter, area, _style);
            return;
        }
        painter.setFont(_style.font(14));
        painter.setPen(_stateDetail.isEmpty() && _retry->isHidden() ? _style.muted : _style.onSurface);
        // With the button shown the area loses 40 px at the bottom, which moves the centred text
        // up by 20 and leaves room for the detail line and the button below it.
        painter.drawText(
            area.adjusted(16, 0, -16, -(_retry->isVisible() ? 40 : 0)), Qt::AlignCenter | Qt::TextWordWrap, _stateText);
        if (!_stateDetail.isEmpty()) {
            painter.setFont(_style.font(12));
            painter.setPen(_style.muted);
            painter.drawText(QRectF(16, area.center().y() + 4, area.width() - 32, 24), Qt::AlignCenter, _stateDetail);
        }
        return;
    }
    const QString conversationId = _store ? _store->currentConversationId() : QString();
    // One reading of the clock for the whole frame: every row ages alike.
    const QDateTime now = Clock::of(this).now();
    for (const LaidOutRow &row : _visible) {
        const QRectF rect = rowViewportRect(row);
        painter.save();
        // Each row paints from its own top left corner, so its geometry stays valid while the list
        // scrolls.
        painter.translate(rect.topLeft());
        if (row.info.kind == MessageListModel::RowKind::spinner) {
            message_row_layout::paintSpinner(&painter, QRectF(QPointF(0, 0), rect.size()), _style);
        } else if (row.info.kind == MessageListModel::RowKind::message) {
            MessageRowPaintState state;
            const QString &id = row.info.message->id();
            state.hovered = id == _hoveredId;
            state.highlighted = _highlighted && *_highlighted == id;
            // The chip and thread marks are stored once for the list, so they apply only to the
            // hovered row.
            state.hoveredChip = state.hovered ? _hoveredChip : -1;
            state.threadHovered = state.hovered && _threadHovered;
            state.now = now;
            state.currentUserId = _model->context().currentUserId;
            if (id == _selectionId)
                state.selection = _selection;
            if (_avatars && !row.geometry.avatar.isNull()) {
                if (const std::optional<QString> url
                    = MessageAvatarImages::addressFor(*row.info.message, row.info.own, ownAvatar())) {
                    // The image is requested in device pixels: a side of 32 at a ratio of 2 asks
                    // for 64, which keeps it sharp.
                    const qreal side = row.geometry.avatar.width() * viewport()->devicePixelRatioF();
                    state.avatar = _avatars->image(*url, QSize(qRound(side), qRound(side)));
                }
            }
            if (const std::optional<ThreadInfo> &thread = row.info.message->thread(); thread && _store)
                state.lastReplierName = _store->memberUsernames().value(thread->lastAuthorId().value_or(QString()));
            message_row_layout::paint(&painter, row.info, row.geometry, _style, row.body, state);
            if (row.bot)
                row.bot->paint(&painter, row.geometry.botOrigin, _bots->paintState(id));
        }
        painter.restore();
    }
    // Comes after the rows, so that no row paints over the focus.
    paintFocus(&painter);
    Q_UNUSED(conversationId)
}

void MessagesList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayoutVisible();
    updateStateView();
}

void MessagesList::wheelEvent(QWheelEvent *event)
{
    const QPoint pixels = event->pixelDelta();
    // Pixel deltas are used as they are when the device sends them. Otherwise one notch of 120
    // units gives 3 lines of 20 px, so 60 px.
    const qreal delta = !pixels.isNull() ? pixels.y() : event->angleDelta().y() / 120.0 * 3 * 20;
    // A turn of the wheel takes over from an animated scroll.
    ++_scrollGeneration;
    scrollBy(delta);
    event->accept();
}

const MessagesList::LaidOutRow *MessagesList::laidOutAt(const QPointF &point) const
{
    // The pointer refers into _visible and is valid until the next relayoutVisible.
    for (const LaidOutRow &row : _visible) {
        if (rowViewportRect(row).contains(point))
            return &row;
    }
    return nullptr;
}

void MessagesList::mousePressEvent(QMouseEvent *event)
{
    // A tap on the list takes the focus from the composer.
    if (QWidget *focused = QApplication::focusWidget(); focused && focused != this)
        focused->clearFocus();
    setFocus(Qt::MouseFocusReason);
    const LaidOutRow *row = laidOutAt(event->position());
    if (!row || row->info.kind != MessageListModel::RowKind::message) {
        _selection = {};
        viewport()->update();
        return;
    }
    const QPointF local = event->position() - rowViewportRect(*row).topLeft();
    // Hit testing works in the row's own coordinates, so the row's corner is subtracted from the
    // pointer first.
    const MessageRowHit hit = message_row_layout::hitTest(row->info, row->geometry, row->body, local);
    // This branch returns before the selection is cleared further down; a right click must leave
    // it alone so that the menu can offer the selected text.
    if (event->button() == Qt::RightButton) {
        const Message &message = *row->info.message;
        // A right click on a chip asks who reacted. It does not fall back to the message menu when
        // that action is missing.
        if (hit.kind == MessageRowHit::Kind::chip && hit.index >= 0) {
            if (row->info.actions.viewReactions && _inputs.onViewReactions)
                _inputs.onViewReactions(message);
            return;
        }
        if (!row->info.actions.contextMenu || !_inputs.onContextMenu || _menuOpen)
            return;
        MessageRowMenuRequest request;
        request.message = message;
        request.globalPosition = event->globalPosition().toPoint();
        if (hit.kind == MessageRowHit::Kind::attachment && hit.index >= 0 && hit.index < message.attachments().size()) {
            const FileAttachment file = message.attachments().at(hit.index);
            request.downloadLabel = listDownloadLabel(file);
            if (_inputs.onDownloadAttachment) {
                // The callback, message and file are copied into the closure, so a download
                // started from the menu does not depend on the list or its rows.
                auto download = _inputs.onDownloadAttachment;
                request.onDownload = [download, message, file] { download(message, file); };
            }
        }
        // The selection belongs to one message; a menu on another message gets no text.
        if (_selectionId == message.id() && !_selection.isEmpty() && row->body)
            request.selectedText = row->body->selectedText(_selection);
        openMenu(std::move(request));
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    _selection = {};
    _selectionId.clear();
    // Anchor and focus start at the same position, an empty range. mouseReleaseEvent treats a
    // range that is still empty as a tap, so links work although a press on them starts a
    // selection.
    if ((hit.kind == MessageRowHit::Kind::body || hit.kind == MessageRowHit::Kind::bodyTap) && row->body) {
        const MessageBodyPosition position = row->body->positionAt(local - row->geometry.bodyOrigin);
        if (position.isValid()) {
            _selectionId = row->info.message->id();
            _selection.anchor = position;
            _selection.focus = position;
            _selecting = true;
        }
    }
    viewport()->update();
}

void MessagesList::mouseMoveEvent(QMouseEvent *event)
{
    const LaidOutRow *row = laidOutAt(event->position());
    // The selection stays within the message where it began; over another row its end remains at
    // the last valid position.
    if (_selecting && row && row->info.kind == MessageListModel::RowKind::message
        && row->info.message->id() == _selectionId && row->body) {
        const QPointF local = event->position() - rowViewportRect(*row).topLeft();
        const MessageBodyPosition position = row->body->positionAt(local - row->geometry.bodyOrigin);
        if (position.isValid() && position != _selection.focus) {
            _selection.focus = position;
            viewport()->update();
        }
    }
    if (!row || row->info.kind != MessageListModel::RowKind::message || row->info.message->isSystem()) {
        if (_bots)
            _bots->setHovered(QString(), BotViewHit {});
        // The timer is started once per leave. Starting it at each move would put the end off for
        // as long as the pointer keeps moving over such rows.
        if (!_hoveredId.isEmpty() && _pendingHoverClear != _hoveredId)
            scheduleHoverEnd();
        viewport()->unsetCursor();
        return;
    }
    const QPointF local = event->position() - rowViewportRect(*row).topLeft();
    const MessageRowHit hit = message_row_layout::hitTest(row->info, row->geometry, row->body, local);
    const bool bubbleHovered = row->geometry.bubble.contains(local);
    if (_bots) {
        // Bot content is tested first and in its own coordinates. A hit there decides the cursor
        // and returns, so the row's other targets are not looked at.
        const BotViewHit botHit = row->bot
            ? row->bot->hitTest(local - row->geometry.botOrigin, _bots->paintState(row->info.message->id()))
            : BotViewHit {};
        _bots->setHovered(row->info.message->id(), botHit);
        if (botHit.kind != BotViewHit::Kind::none) {
            if (bubbleHovered)
                setHoveredRow(row->info.message->id());
            if (_bots->isActionable(row->bot, botHit))
                viewport()->setCursor(Qt::PointingHandCursor);
            else
                viewport()->unsetCursor();
            return;
        }
    }
    // The hover changes only over a bubble; beside it the last row keeps the hover and its
    // toolbar.
    if (bubbleHovered)
        setHoveredRow(row->info.message->id());
    const int chip = hit.kind == MessageRowHit::Kind::chip ? hit.index : -1;
    const bool thread = hit.kind == MessageRowHit::Kind::threadRow;
    // Repaints only when the mark under the pointer changes, not at each move.
    if (chip != _hoveredChip || thread != _threadHovered) {
        _hoveredChip = chip;
        _threadHovered = thread;
        viewport()->update();
    }
    switch (hit.kind) {
    case MessageRowHit::Kind::bodyTap:
    case MessageRowHit::Kind::chip:
    case MessageRowHit::Kind::addChip:
    case MessageRowHit::Kind::threadRow:
    case MessageRowHit::Kind::replyQuote:
    case MessageRowHit::Kind::retry:
    case MessageRowHit::Kind::callChat:
        viewport()->setCursor(Qt::PointingHandCursor);
        break;
    case MessageRowHit::Kind::avatar:
        if (_inputs.onAvatarTap)
            viewport()->setCursor(Qt::PointingHandCursor);
        else
            viewport()->unsetCursor();
        break;
    case MessageRowHit::Kind::body:
        viewport()->setCursor(Qt::IBeamCursor);
        break;
    default:
        viewport()->unsetCursor();
        break;
    }
}

void MessagesList::setHoveredRow(const QString &messageId)
{
    // While a menu is open the hover stays on its message, so the row it belongs to remains
    // marked.
    if (_menuOpen && messageId != _hoveredId)
        return;
    // Comes before the test for the same row: a pointer that returns to it must still cancel the
    // pending end.
    _hoverEnd->stop();
    _pendingHoverClear.clear();
    if (_hoveredId == messageId)
        return;
    _hoveredId = messageId;
    _hoveredChip = -1;
    _threadHovered = false;
    if (_inputs.hovered && _store)
        _inputs.hovered->setHovered(messageId, _store->currentConversationId());
    placeToolbar();
    viewport()->update();
}

void MessagesList::openMenu(MessageRowMenuRequest request)
{
    // One menu at a time: a second request while one shows is dropped.
    if (_menuOpen || !_inputs.onContextMenu)
        return;
    // Must come before _menuOpen is set, since setHoveredRow ignores other rows once a menu is
    // open.
    setHoveredRow(request.message.id());
    _menuOpen = true;
    _hoverEnd->stop();
    _pendingHoverClear.clear();
    // Each menu gets its own number, so a late close report from an earlier menu cannot end a
    // newer one.
    const quint64 menu = ++_menuGeneration;
    // The menu may close after the list is gone, so the closure holds a guarded pointer.
    QPointer<MessagesList> self(this);
    request.onClosed = [self, menu] {
        if (self)
            self->menuClosed(menu);
    };
    // Called last, with the state complete, in case the callback reports the close before it
    // returns.
    _inputs.onContextMenu(request);
}

void MessagesList::menuClosed(quint64 menu)
{
    if (!_menuOpen || menu != _menuGeneration)
        return;
    _menuOpen = false;
    // As if the pointer left: the hover ends in 200 ms unless it comes back.
    scheduleHoverEnd();
}

void MessagesList::scheduleHoverEnd()
{
    if (_hoveredId.isEmpty() || _menuOpen)
        return;
    // The id is kept with the timer, so a row entered in the meantime does not lose its hover.
    _pendingHoverClear = _hoveredId;
    _hoverEnd->start();
}

void MessagesList::endHover()
{
    const QString id = _hoveredId;
    _hoveredId.clear();
    _hoveredChip = -1;
    _threadHovered = false;
    // The provider is cleared only while it still names this message; a hover set from elsewhere
    // stays.
    if (_inputs.hovered && _inputs.hovered->messageId() == id)
        _inputs.hovered->clear();
    viewport()->update();
}

void MessagesList::endHoverForScroll()
{
    // Scrolling with an open menu keeps the hover, because the menu still refers to that row.
    if (_menuOpen)
        return;
    // Rows move under a still pointer: the next move finds the row anew.
    _hoverEnd->stop();
    _pendingHoverClear.clear();
    // Hidden at once, as a fading toolbar would hang over rows that have moved. Clearing
    // _toolbarFor makes placeToolbar build the inputs anew at the next hover.
    _toolbar->hideNow();
    _toolbarFor.clear();
    if (!_hoveredId.isEmpty())
        endHover();
}

void MessagesList::placeToolbar()
{
    const LaidOutRow *hovered = nullptr;
    if (!_hoveredId.isEmpty()) {
        for (const LaidOutRow &row : _visible) {
            if (row.info.kind == MessageListModel::RowKind::message && row.info.message->id() == _hoveredId) {
                hovered = &row;
                break;
            }
        }
    }
    // A deleted message takes the hover but offers no toolbar.
    if (!hovered || hovered->info.message->isDeleted() || hovered->info.message->isSystem()) {
        _toolbarFor.clear();
        // With no hovered row on screen the toolbar goes at once; over a deleted or system message
        // it fades.
        if (_hoveredId.isEmpty() || !hovered)
            _toolbar->hideNow();
        else
            _toolbar->fadeOut();
        return;
    }
    const Message &message = *hovered->info.message;
    // placeToolbar runs at each layout, so the inputs are rebuilt only for another message or
    // another version of it. Otherwise the toolbar is just moved.
    if (_toolbarFor != message.id() || _toolbarVersion != &message.fields()) {
        _toolbarFor = message.id();
        _toolbarVersion = &message.fields();
        const message_rows::RowActions &actions = hovered->info.actions;
        const QString id = message.id();
        // Taps resolve the message again: it may have changed since.
        auto current = [this, id]() -> std::optional<Message> {
            const int row = _model->rowOf(id);
            if (row < 0 || _model->kindAt(row) != MessageListModel::RowKind::message)
                return std::nullopt;
            return _model->messages().at(row);
        };
        // A button's callback stays empty when the action is not allowed or the list has no
        // handler. Each callback looks the message up by id and does nothing if it has been
        // removed.
        MessageHoverToolbar::Inputs bar;
        if (actions.reply && _inputs.onReply) {
            bar.onReply = [this, current] {
                if (const std::optional<Message> m = current(); m && _inputs.onReply)
                    _inputs.onReply(*m);
            };
        }
        if (actions.thread && _inputs.onThread) {
            bar.onThread = [this, current] {
                if (const std::optional<Message> m = current(); m && _inputs.onThread)
                    _inputs.onThread(*m);
            };
        }
        if (actions.react && _inputs.onAddReaction) {
            bar.onAddReaction = [this, current](QWidget *anchor) {
                const std::optional<Message> m = current();
                if (!m || !_inputs.onAddReaction)
                    return;
                const QRect area = anchor->rect();
                _inputs.onAddReaction(*m, anchor->mapToGlobal(QPoint(area.center().x(), area.bottom())));
            };
        }
        // A message that already has a thread offers to open it, so starting one is switched off.
        bar.canStartThread = actions.canStartThread && !message.thread().has_value();
        bar.hasThread = message.thread().has_value();
        bar.onMore = [this, current](QPoint globalPosition) {
            const std::optional<Message> m = current();
            if (!m || !_inputs.onContextMenu)
                return;
            MessageRowMenuRequest request;
            request.message = *m;
            request.globalPosition = globalPosition;
            if (_selectionId == m->id() && !_selection.isEmpty()) {
                // The row's body pointer may be out of date when the menu is asked for, so the
                // body is looked up by message id.
                if (MessageBodyLayout *body = _content.find(m->id()))
                    request.selectedText = body->selectedText(_selection);
            }
            openMenu(std::move(request));
        };
        _toolbar->setInputs(std::move(bar));
    }
    // Its bottom-right corner on the content column's top-right corner.
    const QRectF rect = rowViewportRect(*hovered);
    // The top of the text column: the bubble's top plus the padding, which differs between grouped
    // rows and those that start a group.
    const qreal columnTop = rect.top() + hovered->geometry.bubble.top()
        + (hovered->info.grouped ? MessageRowStyle::groupedPadding : MessageRowStyle::topPadding);
    const qreal columnRight = rect.left() + hovered->geometry.width - MessageRowStyle::sidePadding;
    const QSize size = _toolbar->size();
    const int x = qRound(columnRight) - size.width();
    // For a row partly scrolled out at the top, the toolbar stops at the viewport's edge and stays
    // reachable.
    const int y = std::max(0, qRound(columnTop) - MessageHoverToolbar::kRaise - size.height());
    _toolbar->move(x, y);
    _toolbar->fadeIn();
}

void MessagesList::repaintAvatar(const QString &url)
{
    for (const LaidOutRow &row : _visible) {
        if (row.info.kind != MessageListModel::RowKind::message || row.geometry.avatar.isNull())
            continue;
        const std::optional<QString> address
            = MessageAvatarImages::addressFor(*row.info.message, row.info.own, ownAvatar());
        // The loop goes on after a match, because one author's picture can stand in several rows.
        // The rectangle is rounded outwards so that no edge of the image is missed.
        if (address == url)
            viewport()->update(row.geometry.avatar.translated(rowViewportRect(row).topLeft()).toAlignedRect());
    }
}

void MessagesList::leaveEvent(QEvent *event)
{
    QAbstractScrollArea::leaveEvent(event);
    if (_bots)
        _bots->setHovered(QString(), BotViewHit {});
    // The hover does not end at once: the pointer may be on its way to the toolbar, whose entered
    // signal stops the timer.
    scheduleHoverEnd();
}

void MessagesList::mouseReleaseEvent(QMouseEvent *event)
{
    const bool wasSelecting = _selecting;
    // Reset for any button and before the early returns, so that a later move cannot go on
    // extending the selection.
    _selecting = false;
    if (event->button() != Qt::LeftButton)
        return;
    if (wasSelecting && !_selection.isEmpty())
        return; // a drag selected text: no tap
    const LaidOutRow *row = laidOutAt(event->position());
    if (!row || row->info.kind != MessageListModel::RowKind::message)
        return;
    const QPointF local = event->position() - rowViewportRect(*row).topLeft();
    if (_bots && row->bot) {
        const QPointF origin = rowViewportRect(*row).topLeft() + row->geometry.botOrigin;
        const BotViewHit hit
            = row->bot->hitTest(event->position() - origin, _bots->paintState(row->info.message->id()));
        if (hit.kind != BotViewHit::Kind::none) {
            // The hit's rectangle is relative to the bot view. It is turned into screen
            // coordinates so that press gets the place of the control.
            const QRectF rect = hit.rect.translated(origin);
            const QRect global(viewport()->mapToGlobal(rect.topLeft().toPoint()), rect.size().toSize());
            _bots->press(row->bot, hit, global);
            return;
        }
    }
    // The last step, since a callback inside may lay the list out again and leave `row` out of
    // date.
    handleTap(*row, message_row_layout::hitTest(row->info, row->geometry, row->body, local), event);
}

void MessagesList::handleTap(const LaidOutRow &row, const MessageRowHit &hit, QMouseEvent *event)
{
    // Copies first: a callback may change the store and the rows.
    const Message message = *row.info.message;
    const MessageListModel::RowInfo info = row.info;
    // A hit tells what was touched, not whether it is allowed. The action flags are checked here
    // for quotes, chips, threads and retry.
    switch (hit.kind) {
    case MessageRowHit::Kind::replyQuote:
        if (info.actions.replyTap && info.replyTarget && _inputs.onScrollToMessage)
            _inputs.onScrollToMessage(info.replyTarget->id());
        break;
    case MessageRowHit::Kind::avatar:
        if (_inputs.onAvatarTap)
            _inputs.onAvatarTap(message);
        break;
    case MessageRowHit::Kind::bodyTap:
        if (!hit.tap)
            break;
        if (hit.tap->kind == MessageBodyTap::Kind::Link) {
            if (_inputs.onOpenLink)
                _inputs.onOpenLink(hit.tap->url);
            else
                openMessageLink(hit.tap->url);
        } else if (hit.tap->kind == MessageBodyTap::Kind::Mention) {
            if (_inputs.onMentionTap)
                _inputs.onMentionTap(hit.tap->mention);
        } else if (hit.tap->kind == MessageBodyTap::Kind::CopyCode) {
            QApplication::clipboard()->setText(hit.tap->code);
            if (row.body) {
                row.body->setCodeCopied(hit.tap->codeBlock, true);
                viewport()->update();
                // Each tap has its own reset; a rebuilt body starts as "Copy".
                const QString id = message.id();
                const int block = hit.tap->codeBlock;
                Timer::singleShot(kCodeCopiedMs, this, [this, id, block] {
                    // The body is looked up again because it may have been dropped or rebuilt
                    // during the delay.
                    if (MessageBodyLayout *body = _content.find(id)) {
                        body->setCodeCopied(block, false);
                        viewport()->update();
                    }
                });
            }
        }
        break;
    case MessageRowHit::Kind::chip:
        if (info.actions.react && !hit.key.isEmpty() && _store) {
            launchTask(this, _store->toggleReaction(message.id(), hit.key), "toggle reaction");
        }
        break;
    case MessageRowHit::Kind::addChip:
        if (info.actions.react && _inputs.onAddReaction) {
            // The chip's place is worked out before the callback runs, while `row` is still valid.
            const QRectF chip = row.geometry.addChip.translated(rowViewportRect(row).topLeft());
            _inputs.onAddReaction(
                message, viewport()->mapToGlobal(QPointF(chip.center().x(), chip.bottom())).toPoint());
        }
        break;
    // Both open the thread. For a system message the flag is set by actionsFor only when its type
    // is a guest call thread.
    case MessageRowHit::Kind::threadRow:
    case MessageRowHit::Kind::callChat:
        if (info.actions.thread && _inputs.onThread)
            _inputs.onThread(message);
        break;
    case MessageRowHit::Kind::retry:
        if (info.actions.retry && _store) {
            launchTask(this, _store->retryMessage(message.id()), "retry message");
        }
        break;
    default:
        break;
    }
    Q_UNUSED(event)
}

void MessagesList::keyPressEvent(QKeyEvent *event)
{
    // Keys from the keypad carry KeypadModifier, and without it the keypad's Enter would not get
    // through. Other modifiers leave the keys to the base class.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        switch (event->key()) {
        case Qt::Key_Up:
            _focusShown = true;
            // Row numbers grow upwards on screen, so Up adds one and Down subtracts one.
            moveRowFocus(1);
            return;
        case Qt::Key_Down:
            _focusShown = true;
            moveRowFocus(-1);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // A negative _focusControl means that no control has the focus; the key then goes on
            // to the base class.
            if (_focusControl >= 0) {
                pressControl(_focusId, _focusControl);
                return;
            }
            break;
        default:
            break;
        }
    }
    // The text comes from a row on screen. If the selected message has been scrolled away, the key
    // goes to the base class and the clipboard keeps its content.
    if (event->matches(QKeySequence::Copy) && !_selection.isEmpty()) {
        for (const LaidOutRow &row : _visible) {
            if (row.info.kind == MessageListModel::RowKind::message && row.info.message->id() == _selectionId
                && row.body) {
                QApplication::clipboard()->setText(row.body->selectedText(_selection));
                return;
            }
        }
    }
    QAbstractScrollArea::keyPressEvent(event);
}

bool MessagesList::viewportEvent(QEvent *event)
{
    // Chips and thread rows are painted and not widgets, so their tool tips are found by hit test
    // when Qt asks for one.
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const LaidOutRow *row = laidOutAt(help->pos());
        QString text;
        if (row && row->info.kind == MessageListModel::RowKind::message) {
            const QPointF local = QPointF(help->pos()) - rowViewportRect(*row).topLeft();
            const MessageRowHit hit = message_row_layout::hitTest(row->info, row->geometry, row->body, local);
            if (hit.kind == MessageRowHit::Kind::chip && hit.index >= 0)
                text = message_row_layout::chipToolTip(row->info.message->reactions().at(hit.index));
            else if (hit.kind == MessageRowHit::Kind::threadRow)
                text = QStringLiteral("Открыть тред");
        }
        // With nothing to say, a tip still open from a neighbouring chip is closed. The event
        // counts as handled either way.
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

#include "moc_messages_list.cpp"
