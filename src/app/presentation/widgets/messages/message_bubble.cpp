/*
 * Paints one message as a single row and handles its hover, mouse and keyboard input itself. The
 * row info, the style and the cached body go into message_row_layout, and the geometry that comes
 * back serves both painting and hit-testing. Body positions are relative to the body's corner, so
 * the mouse handlers subtract bodyOrigin first. A press anchors a selection, moves extend it, and
 * the release either keeps it or acts on the link or copy button under the pointer.
 */
#include "presentation/widgets/messages/message_bubble.h"

#include "core/time/clock.h"
#include "presentation/providers/appearance_provider.h"
#include "presentation/providers/hovered_message_provider.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/messages/list/message_avatar_images.h"
#include "presentation/widgets/messages/list/messages_list.h"
#include "presentation/widgets/messages/markdown/message_links.h"
#include "theme/theme_controller.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

MessageBubble::MessageBubble(const Message &message, Options options, QWidget *parent)
    : QWidget(parent)
    , _message(message)
    , _options(std::move(options))
{
    setObjectName(QStringLiteral("messageBubble"));
    // Without tracking, moves would arrive only while a button is held, and the cursor could not
    // change over links and text.
    setMouseTracking(true);
    // The copy shortcut needs keyboard focus; a click gives it, while Tab skips the bubble.
    setFocusPolicy(Qt::ClickFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // Read-only: no actions, no thread row, never the user's own.
    _info.kind = MessageListModel::RowKind::message;
    // Points at the bubble's own copy of the message, so it stays valid for the bubble's lifetime.
    _info.message = &_message;
    _info.showThreadIndicator = false;
    _info.bot = message_rows::botContentFor(_message);
    _hoverEnd = new Timer(this);
    _hoverEnd->setSingleShot(true);
    _hoverEnd->setInterval(kHoverEndMs);
    connect(_hoverEnd, &Timer::timeout, this, [this] {
        _hovered = false;
        // By the time the delay ends the pointer may be on another message; clearing without this
        // check would drop that newer hover.
        if (_options.hovered && _options.hovered->messageId() == _message.id())
            _options.hovered->clear();
        update();
    });
    if (_options.images)
        _avatars = new MessageAvatarImages(
            _options.images, [this](const QString &) { update(); }, this);
    ThemeController::follow(this, [this] { refreshStyle(); });
    if (_options.appearance)
        connect(_options.appearance, &AppearanceProvider::changed, this, &MessageBubble::refreshStyle);
    refreshStyle();
}

MessageBubble::~MessageBubble() = default;

void MessageBubble::refreshStyle()
{
    // Without an appearance provider the size already held in the style is used again, so the
    // default survives repeated refreshes.
    const qreal fontSize = _options.appearance ? _options.appearance->chatFontSize() : _style.chatFontSize;
    _style = MessageRowStyle::from(ThemeController::of(this).current(), fontSize);
    // The new number goes to the body cache together with the new style, telling it apart from the
    // style that earlier bodies were built with.
    ++_generation;
    updateGeometry();
    relayout();
    update();
}

MessageBodyLayout *MessageBubble::body() const
{
    // Callers must expect null: a row that shows no body returns before the cache is asked. The
    // cache is mutable so that this const method can use it.
    if (!message_row_layout::showsBody(_info))
        return nullptr;
    return _content.body(_message, _style, _generation);
}

QString MessageBubble::bodyText() const
{
    MessageBodyLayout *layout = body();
    return layout ? layout->plainText() : QString();
}

int MessageBubble::heightForWidth(int width) const
{
    // Rounds up so that a fractional last pixel is not cut off. The width asked about may differ
    // from the widget's own, yet the same body object is passed in.
    return qCeil(message_row_layout::layout(_info, std::max(1, width), _style, body()).height);
}

QSize MessageBubble::sizeHint() const
{
    const int width = std::max(this->width(), 320);
    return QSize(width, heightForWidth(width));
}

QSize MessageBubble::minimumSizeHint() const
{
    // Only the width is held at 120; the height fits the current width if that is larger. At 400
    // px wide the hint is 120 by the height needed at 400.
    return QSize(120, heightForWidth(std::max(width(), 120)));
}

void MessageBubble::relayout()
{
    _geometry = message_row_layout::layout(_info, std::max(1, width()), _style, body());
}

void MessageBubble::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void MessageBubble::paintEvent(QPaintEvent *)
{
    // Height queries may have used the shared body at another width since the last resize, so the
    // geometry and the body are brought back to the widget's width before painting.
    relayout();
    QPainter painter(this);
    MessageRowPaintState state;
    state.hovered = _hovered;
    state.selection = _selection;
    state.now = Clock::of(this).now();
    state.currentUserId = _options.currentUserId;
    if (_avatars && !_geometry.avatar.isNull()) {
        if (const std::optional<QString> url
            = MessageAvatarImages::addressFor(_message, _options.avatarUrl.has_value(), _options.avatarUrl)) {
            // The image is requested in device pixels: a 40 px avatar at a ratio of 1.5 asks for
            // 60.
            const qreal side = _geometry.avatar.width() * devicePixelRatioF();
            state.avatar = _avatars->image(*url, QSize(qRound(side), qRound(side)));
        }
    }
    message_row_layout::paint(&painter, _info, _geometry, _style, body(), state);
}

void MessageBubble::enterEvent(QEnterEvent *event)
{
    // Coming back before the delay ends keeps the hover going; _hovered is still true then, so the
    // holder is not told again.
    _hoverEnd->stop();
    if (!_hovered && !_message.isSystem()) {
        _hovered = true;
        if (_options.hovered)
            _options.hovered->setHovered(_message.id(), _message.conversationId());
        update();
    }
    QWidget::enterEvent(event);
}

void MessageBubble::leaveEvent(QEvent *event)
{
    if (_hovered)
        _hoverEnd->start();
    QWidget::leaveEvent(event);
}

void MessageBubble::mousePressEvent(QMouseEvent *event)
{
    _selection = {};
    _selecting = false;
    MessageBodyLayout *layout = body();
    if (event->button() == Qt::LeftButton && layout) {
        const MessageRowHit hit = message_row_layout::hitTest(_info, _geometry, layout, event->position());
        if (hit.kind == MessageRowHit::Kind::body || hit.kind == MessageRowHit::Kind::bodyTap) {
            const MessageBodyPosition position = layout->positionAt(event->position() - _geometry.bodyOrigin);
            if (position.isValid()) {
                // With both ends equal the selection counts as empty, which lets the release treat
                // a press without a drag as a click.
                _selection.anchor = position;
                _selection.focus = position;
                _selecting = true;
            }
        }
    }
    update();
}

void MessageBubble::mouseMoveEvent(QMouseEvent *event)
{
    MessageBodyLayout *layout = body();
    if (!layout)
        return;
    if (_selecting) {
        const MessageBodyPosition position = layout->positionAt(event->position() - _geometry.bodyOrigin);
        if (position.isValid() && position != _selection.focus) {
            _selection.focus = position;
            update();
        }
    }
    const MessageRowHit hit = message_row_layout::hitTest(_info, _geometry, layout, event->position());
    if (hit.kind == MessageRowHit::Kind::bodyTap)
        setCursor(Qt::PointingHandCursor);
    else if (hit.kind == MessageRowHit::Kind::body)
        setCursor(Qt::IBeamCursor);
    else
        unsetCursor();
}

void MessageBubble::mouseReleaseEvent(QMouseEvent *event)
{
    const bool wasSelecting = _selecting;
    _selecting = false;
    // A drag that selected text ends here, so letting go over a link does not open it as well.
    if (event->button() != Qt::LeftButton || (wasSelecting && !_selection.isEmpty()))
        return;
    MessageBodyLayout *layout = body();
    const MessageRowHit hit = message_row_layout::hitTest(_info, _geometry, layout, event->position());
    if (hit.kind != MessageRowHit::Kind::bodyTap || !hit.tap || !layout)
        return;
    if (hit.tap->kind == MessageBodyTap::Kind::Link) {
        openMessageLink(hit.tap->url);
    } else if (hit.tap->kind == MessageBodyTap::Kind::CopyCode) {
        QApplication::clipboard()->setText(hit.tap->code);
        layout->setCodeCopied(hit.tap->codeBlock, true);
        update();
        const QString id = _message.id();
        const int block = hit.tap->codeBlock;
        Timer::singleShot(MessagesList::kCodeCopiedMs, this, [this, id, block] {
            // The body is looked up again by id, because the pointer held at click time may no
            // longer be valid when the timer fires.
            if (MessageBodyLayout *current = _content.find(id)) {
                current->setCodeCopied(block, false);
                update();
            }
        });
    }
}

void MessageBubble::keyPressEvent(QKeyEvent *event)
{
    MessageBodyLayout *layout = body();
    if (event->matches(QKeySequence::Copy) && !_selection.isEmpty() && layout) {
        QApplication::clipboard()->setText(layout->selectedText(_selection));
        return;
    }
    // Also reached by the copy shortcut when nothing is selected; the base class ignores the key,
    // so a parent can still handle it.
    QWidget::keyPressEvent(event);
}

#include "moc_message_bubble.cpp"
