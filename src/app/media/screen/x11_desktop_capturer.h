#pragma once

#include "media/screen/desktop_capturer.h"

#include <QHash>

#include <optional>

typedef struct xcb_connection_t xcb_connection_t;

// A capture source's X11 target: a screen's root window or a client window.
struct X11CaptureTarget
{
    DesktopSourceKind kind = DesktopSourceKind::screen;
    int screen = 0; // the X screen number of a screen
    quint32 window = 0; // the window id of a window
};

// "screen:<n>" or "window:<id>", as the capturer names its sources; none for
// any other text.
std::optional<X11CaptureTarget> parseX11SourceId(const QString &id);

// Whether this session is Wayland's, where X11 lists only X clients.
bool waylandSession();

// The X11 sources: each X screen (its root window) and the windows the window
// manager lists in _NET_CLIENT_LIST that are mapped. Thumbnails are read with
// GetImage on the display's own connection.
class X11DesktopCapturer final : public DesktopCapturer
{
    Q_OBJECT
public:
    // `display` empty: $DISPLAY.
    explicit X11DesktopCapturer(QString display = {}, QObject *parent = nullptr);
    ~X11DesktopCapturer() override;

    bool canListSources() const override;
    QCoro::Task<QList<DesktopCaptureSource>> getSources(QList<DesktopSourceKind> kinds, QSize thumbnailSize) override;
    QCoro::Task<> updateSources(QList<DesktopSourceKind> kinds) override;

    // Whether the source can still be captured (a window not destroyed nor
    // unmapped).
    bool sourceAlive(const QString &id);

private:
    bool connectDisplay();
    QList<DesktopCaptureSource> list(const QList<DesktopSourceKind> &kinds, QSize thumbnailSize);
    QImage grab(quint32 drawable, QSize thumbnailSize);
    quint32 atom(const char *name);

    QString _display;
    xcb_connection_t *_connection = nullptr;
    QSize _thumbnailSize;
    QHash<QByteArray, quint32> _atoms;
    // What the last listing found, by id, in order.
    QList<DesktopCaptureSource> _known;
};
