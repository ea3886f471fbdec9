#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

class QDropEvent;
class QMimeData;

// Shown over the drop zone while files are dragged over it; pointer events
// pass through to the pane below.
class _DropOverlay : public QWidget
{
    Q_OBJECT
public:
    static constexpr QRgb kAccent = 0xFF2BA9B3;
    static constexpr qreal kTintOpacity = 0.08;
    static constexpr int kBorderWidth = 2;
    static constexpr int kRadius = 12;
    static constexpr int kInset = 8;
    static constexpr int kIconSize = 48;
    static inline const QString kText = QStringLiteral("Перетащите файлы сюда");

    explicit _DropOverlay(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The drop target around the message pane's content: files dragged over any
// part of it show the overlay, and dropping them hands their paths on.
class ChatDropZone : public QWidget
{
    Q_OBJECT
public:
    using OnDrop = std::function<void(const QStringList &paths)>;

    ChatDropZone(QWidget *child, OnDrop onDrop, bool enabled = true, QWidget *parent = nullptr);

    void setDropEnabled(bool enabled);
    bool isDropEnabled() const { return _enabled; }
    bool isDragging() const { return _dragging; }
    QWidget *child() const { return _child; }
    _DropOverlay *overlay() const { return _overlay; }

    // The local paths of dragged items, empty ones left out.
    static QStringList droppedPaths(const QMimeData *mime);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool handleDragEvent(QEvent *event);
    void setDragging(bool dragging);

    QWidget *_child;
    OnDrop _onDrop;
    bool _enabled = true;
    bool _dragging = false;
    _DropOverlay *_overlay = nullptr;
};
