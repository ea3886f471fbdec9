#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

#include <QCoro/QCoroTask>

enum class DesktopSourceKind {
    screen,
    window,
};

// Something that can be shared: a whole screen or one window. The id is what
// `RtcMediaClient::produceScreenShare` takes.
struct DesktopCaptureSource
{
    QString id;
    QString name;
    DesktopSourceKind kind = DesktopSourceKind::screen;
    // Fitted into the size asked for (in device pixels), keeping the aspect
    // ratio; null when the source could not be read.
    QImage thumbnail;
};

// The engine's list of capture sources for the source picker. Changes found
// by `updateSources` arrive as the three signals, on the event loop.
class DesktopCapturer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~DesktopCapturer() override = default;

    // False on Wayland: there is no list, and sharing goes straight to the
    // system's own dialog (a share without a source id).
    virtual bool canListSources() const = 0;
    // Lists the sources of `kinds`, in the engine's order, with thumbnails of
    // `thumbnailSize` (none when it is empty). Throws when the display cannot
    // be read.
    [[nodiscard]] virtual QCoro::Task<QList<DesktopCaptureSource>> getSources(
        QList<DesktopSourceKind> kinds, QSize thumbnailSize)
        = 0;
    // Lists again with the last thumbnail size and reports what changed.
    [[nodiscard]] virtual QCoro::Task<> updateSources(QList<DesktopSourceKind> kinds) = 0;

signals:
    void sourceAdded(const DesktopCaptureSource &source);
    void sourceRemoved(const DesktopCaptureSource &source);
    void thumbnailChanged(const DesktopCaptureSource &source);
};
