/*
 * Wraps one child widget and turns drags of files over any part of it into a single overlay and
 * one callback with local paths. An event filter on the application sees drag events before their
 * target does; those aimed at the zone or a widget inside it go to one handler, which accepts file
 * drags and switches the dragging flag. That flag decides whether the overlay is shown. The
 * overlay sits outside the layout, so its size is set by hand when it appears and when the zone
 * resizes.
 */
#include "presentation/widgets/messages/chat_drop_zone.h"

#include "presentation/widgets/ui_kit/app_icon.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

_DropOverlay::_DropOverlay(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setObjectName(QStringLiteral("dropOverlay"));
}

void _DropOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent(kAccent);
    QColor tint = accent;
    tint.setAlphaF(kTintOpacity);
    // A pen draws centred on its path, so half its width is added to the inset. With a border of 2
    // and an inset of 8 the path runs at 9 and the stroke covers 8 to 10.
    const qreal half = kBorderWidth / 2.0;
    const QRectF frame = QRectF(rect()).adjusted(kInset + half, kInset + half, -kInset - half, -kInset - half);
    painter.setBrush(tint);
    painter.setPen(QPen(accent, kBorderWidth));
    painter.drawRoundedRect(frame, kRadius, kRadius);

    QFont font = painter.font();
    font.setPixelSize(16);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int gap = 12;
    const int blockHeight = kIconSize + gap + metrics.height();
    // Icon, gap and text are centred as one block: with a text height of 20 the block is 48 + 12 +
    // 20 = 80, so it starts 40 above the centre.
    const int top = static_cast<int>(frame.center().y()) - blockHeight / 2;
    const QPixmap icon = appIconPixmap(QStringLiteral("drop_cloud_upload"), kIconSize, accent, devicePixelRatioF());
    painter.drawPixmap(QPoint(static_cast<int>(frame.center().x()) - kIconSize / 2, top), icon);
    painter.setPen(accent);
    painter.drawText(
        QRect(0, top + kIconSize + gap, width(), metrics.height()), Qt::AlignHCenter | Qt::AlignVCenter, kText);
}

ChatDropZone::ChatDropZone(QWidget *child, OnDrop onDrop, bool enabled, QWidget *parent)
    : QWidget(parent)
    , _child(child)
    , _onDrop(std::move(onDrop))
{
    setObjectName(QStringLiteral("chatDropZone"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (_child) {
        _child->setParent(this);
        layout->addWidget(_child);
    }
    _overlay = new _DropOverlay(this);
    _overlay->hide();
    // Fields inside the pane accept text drops of their own; dragged files
    // belong to the zone wherever they are held.
    qApp->installEventFilter(this);
    setDropEnabled(enabled);
}

void ChatDropZone::setDropEnabled(bool enabled)
{
    _enabled = enabled;
    setAcceptDrops(enabled);
    // No drag event reaches the handler once the zone is disabled, so an overlay still up from a
    // running drag has to go here.
    if (!enabled)
        setDragging(false);
}

QStringList ChatDropZone::droppedPaths(const QMimeData *mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl &url : mime->urls()) {
        // toLocalFile() is empty for anything but a file URL, so a dragged web link yields no
        // path.
        const QString path = url.toLocalFile();
        if (!path.isEmpty())
            paths << path;
    }
    return paths;
}

bool ChatDropZone::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop: {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (_enabled && widget && (widget == this || isAncestorOf(widget)))
            return handleDragEvent(event);
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

bool ChatDropZone::handleDragEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        // Returning false lets a drag without URLs, such as plain text, go on to the field under
        // the pointer.
        if (!drag->mimeData() || !drag->mimeData()->hasUrls())
            return false;
        drag->acceptProposedAction();
        setDragging(true);
        return true;
    }
    case QEvent::DragLeave:
        setDragging(false);
        return false;
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (!drop->mimeData() || !drop->mimeData()->hasUrls())
            return false;
        setDragging(false);
        drop->acceptProposedAction();
        const QStringList paths = droppedPaths(drop->mimeData());
        // A drop of web links alone is still consumed, but no callback runs.
        if (!paths.isEmpty() && _onDrop)
            _onDrop(paths);
        return true;
    }
    default:
        return false;
    }
}

void ChatDropZone::setDragging(bool dragging)
{
    // Drag moves arrive over and over; only a change of the flag touches the overlay.
    if (_dragging == dragging)
        return;
    _dragging = dragging;
    if (dragging) {
        _overlay->setGeometry(rect());
        _overlay->raise();
        _overlay->show();
    } else {
        _overlay->hide();
    }
}

void ChatDropZone::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _overlay->setGeometry(rect());
}

#include "moc_chat_drop_zone.cpp"
