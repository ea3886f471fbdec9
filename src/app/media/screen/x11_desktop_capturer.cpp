/*
 * Lists X screens and viewable client windows over one xcb connection, with scaled thumbnails, and
 * reports what changed between listings. getSources and updateSources both go through list, which
 * makes sure of the connection and calls grab for the sources it finds. The result stays in _known
 * as the base for the next comparison. Requests wait for their replies one after another, so a
 * listing blocks its thread until it is done. The ids it hands out are the text parseX11SourceId
 * reads back for sourceAlive.
 */
#include "media/screen/x11_desktop_capturer.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// Owns a reply that xcb allocated with malloc, hence free. Copying is off because two owners would
// free it twice. A failed request leaves it null, so test it before using the arrow.
template <typename T> struct Reply
{
    T *value = nullptr;
    explicit Reply(T *v)
        : value(v)
    {
    }
    ~Reply() { std::free(value); }
    Reply(const Reply &) = delete;
    Reply &operator=(const Reply &) = delete;
    T *operator->() const { return value; }
    explicit operator bool() const { return value != nullptr; }
};

// Frees an X error a request may leave; replies are taken without one.
struct IgnoredError
{
    xcb_generic_error_t *error = nullptr;
    ~IgnoredError() { std::free(error); }
    // Lets a temporary serve as the error argument. It lives until the end of the full expression,
    // so xcb has filled it in by the time it is freed.
    operator xcb_generic_error_t **() { return &error; }
};

QString screenName(int screen)
{
    // X counts screens from 0, the shown name from 1: screen 0 is displayed with the number 1.
    return QStringLiteral("Экран %1").arg(screen + 1);
}

} // namespace

std::optional<X11CaptureTarget> parseX11SourceId(const QString &id)
{
    bool ok = false;
    if (id.startsWith(QStringLiteral("screen:"))) {
        // Both prefixes are seven characters long. "screen:1" gives screen 1, while "screen:-1"
        // and "screen:x" end at nullopt.
        const int screen = id.mid(7).toInt(&ok);
        if (ok && screen >= 0)
            return X11CaptureTarget { DesktopSourceKind::screen, screen, 0 };
    } else if (id.startsWith(QStringLiteral("window:"))) {
        // Window ids are decimal, as list writes them. 0 is X's "no window" and is turned down.
        const quint32 window = id.mid(7).toUInt(&ok);
        if (ok && window != 0)
            return X11CaptureTarget { DesktopSourceKind::window, 0, window };
    }
    return std::nullopt;
}

bool waylandSession()
{
    // Either variable is enough. DISPLAY would not settle it, since XWayland sets that too.
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QStringLiteral("wayland")
        || !qEnvironmentVariable("WAYLAND_DISPLAY").isEmpty();
}

X11DesktopCapturer::X11DesktopCapturer(QString display, QObject *parent)
    : DesktopCapturer(parent)
    , _display(std::move(display))
{
}

X11DesktopCapturer::~X11DesktopCapturer()
{
    if (_connection)
        xcb_disconnect(_connection);
}

bool X11DesktopCapturer::connectDisplay()
{
    // An xcb connection that has failed never recovers, so it is closed and replaced below.
    if (_connection && !xcb_connection_has_error(_connection))
        return true;
    if (_connection)
        xcb_disconnect(_connection);
    const QByteArray name = _display.toUtf8();
    // A null name makes xcb read $DISPLAY. xcb_connect does not return null on failure but a
    // connection in error state, which still has to be disconnected; the next call or the
    // destructor does that.
    _connection = xcb_connect(name.isEmpty() ? nullptr : name.constData(), nullptr);
    // Atom numbers belong to the server that gave them out, so cached ones must not outlive the
    // connection.
    _atoms.clear();
    return !xcb_connection_has_error(_connection);
}

bool X11DesktopCapturer::canListSources() const
{
    if (waylandSession())
        return false;
    // Checks just that a display is named; whether it opens shows in list.
    return !_display.isEmpty() || !qEnvironmentVariable("DISPLAY").isEmpty();
}

quint32 X11DesktopCapturer::atom(const char *name)
{
    const QByteArray key(name);
    if (const auto it = _atoms.constFind(key); it != _atoms.constEnd())
        return *it;
    // The 0 asks the server to create the atom if it is missing. A failed request is cached as
    // XCB_ATOM_NONE until the next reconnect.
    const Reply reply(xcb_intern_atom_reply(
        _connection, xcb_intern_atom(_connection, 0, key.size(), key.constData()), IgnoredError()));
    const quint32 value = reply ? reply->atom : quint32(XCB_ATOM_NONE);
    _atoms.insert(key, value);
    return value;
}

QImage X11DesktopCapturer::grab(quint32 drawable, QSize thumbnailSize)
{
    if (thumbnailSize.isEmpty())
        return {};
    const Reply geometry(xcb_get_geometry_reply(_connection, xcb_get_geometry(_connection, drawable), IgnoredError()));
    if (!geometry || geometry->width == 0 || geometry->height == 0)
        return {};
    // GetImage needs an explicit rectangle, hence the geometry request first; ~0u selects all
    // planes. It can fail for a window that reaches past the screen's edge, which then has no
    // thumbnail but is still listed.
    const Reply image(xcb_get_image_reply(_connection,
        xcb_get_image(_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, 0, 0, geometry->width, geometry->height, ~0u),
        nullptr));
    // Only the usual 24- and 32-bit visuals (four bytes a pixel) are read.
    if (!image || (image->depth != 24 && image->depth != 32))
        return {};
    const int length = xcb_get_image_data_length(image.value);
    // Rows may be padded, so the stride comes from the data: 8294400 bytes over 1080 rows give
    // 7680, exactly 1920 * 4. A smaller stride than width * 4 would mean fewer than four bytes a
    // pixel.
    const int stride = length / geometry->height;
    if (stride < geometry->width * 4)
        return {};
    const QImage full(xcb_get_image_data(image.value), geometry->width, geometry->height, stride, QImage::Format_RGB32);
    return full.scaled(thumbnailSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QList<DesktopCaptureSource> X11DesktopCapturer::list(const QList<DesktopSourceKind> &kinds, QSize thumbnailSize)
{
    if (!connectDisplay())
        throw std::runtime_error("The X display cannot be opened");
    QList<DesktopCaptureSource> sources;
    const xcb_setup_t *setup = xcb_get_setup(_connection);
    int number = 0;
    QList<xcb_window_t> roots;
    for (auto it = xcb_setup_roots_iterator(setup); it.rem; xcb_screen_next(&it), ++number) {
        // Collected even when no screens are asked for, because the window list is a property of
        // the root.
        roots.append(it.data->root);
        if (kinds.contains(DesktopSourceKind::screen))
            sources.append({ QStringLiteral("screen:%1").arg(number), screenName(number), DesktopSourceKind::screen,
                grab(it.data->root, thumbnailSize) });
    }
    if (!kinds.contains(DesktopSourceKind::window))
        return sources;
    const xcb_atom_t clientList = atom("_NET_CLIENT_LIST");
    const xcb_atom_t netName = atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    for (const xcb_window_t root : std::as_const(roots)) {
        // Property lengths are counted in 32-bit units: 4096 here allows 4096 window ids, and 1024
        // below allows 4096 bytes of title.
        const Reply clients(xcb_get_property_reply(
            _connection, xcb_get_property(_connection, 0, root, clientList, XCB_ATOM_WINDOW, 0, 4096), IgnoredError()));
        // A root without the property answers with format 0, as when no window manager sets it.
        if (!clients || clients->format != 32)
            continue;
        const auto *windows = static_cast<const xcb_window_t *>(xcb_get_property_value(clients.value));
        // The length is in bytes and an id takes four: 12 bytes are three windows.
        const int count = xcb_get_property_value_length(clients.value) / 4;
        for (int i = 0; i < count; ++i) {
            const xcb_window_t window = windows[i];
            const Reply attributes(xcb_get_window_attributes_reply(
                _connection, xcb_get_window_attributes(_connection, window), IgnoredError()));
            // A window may have gone since the list was read, which leaves no reply.
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            QString name;
            const Reply title(xcb_get_property_reply(
                _connection, xcb_get_property(_connection, 0, window, netName, utf8, 0, 1024), IgnoredError()));
            if (title && xcb_get_property_value_length(title.value) > 0)
                name = QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(title.value)),
                    xcb_get_property_value_length(title.value));
            // Some clients set just the older WM_NAME, whose STRING type is Latin-1. A window with
            // neither is listed with an empty name.
            if (name.isEmpty()) {
                const Reply legacy(xcb_get_property_reply(_connection,
                    xcb_get_property(_connection, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 1024),
                    IgnoredError()));
                if (legacy)
                    name = QString::fromLatin1(static_cast<const char *>(xcb_get_property_value(legacy.value)),
                        xcb_get_property_value_length(legacy.value));
            }
            sources.append({ QStringLiteral("window:%1").arg(window), name, DesktopSourceKind::window,
                grab(window, thumbnailSize) });
        }
    }
    return sources;
}

QCoro::Task<QList<DesktopCaptureSource>> X11DesktopCapturer::getSources(
    QList<DesktopSourceKind> kinds, QSize thumbnailSize)
{
    _thumbnailSize = thumbnailSize;
    QList<DesktopCaptureSource> sources = list(kinds, thumbnailSize);
    // Not reached when list throws, so a failed listing leaves the earlier base in place.
    _known = sources;
    co_return sources;
}

QCoro::Task<> X11DesktopCapturer::updateSources(QList<DesktopSourceKind> kinds)
{
    const QList<DesktopCaptureSource> now = list(kinds, _thumbnailSize);
    // Replaced before any signal goes out, so a slot that asks for another listing compares
    // against this one. The loops below walk local copies.
    const QList<DesktopCaptureSource> before = std::exchange(_known, now);
    const auto find = [](const QList<DesktopCaptureSource> &in, const QString &id) -> const DesktopCaptureSource * {
        for (const DesktopCaptureSource &s : in)
            if (s.id == id)
                return &s;
        return nullptr;
    };
    for (const DesktopCaptureSource &old : before) {
        // Without the kinds check, an update for windows alone would report every known screen as
        // removed.
        if (kinds.contains(old.kind) && !find(now, old.id))
            emit sourceRemoved(old);
    }
    for (const DesktopCaptureSource &source : now) {
        const DesktopCaptureSource *old = find(before, source.id);
        if (!old)
            emit sourceAdded(source);
        else if (old->thumbnail != source.thumbnail)
            emit thumbnailChanged(source);
    }
    co_return;
}

bool X11DesktopCapturer::sourceAlive(const QString &id)
{
    const std::optional<X11CaptureTarget> target = parseX11SourceId(id);
    if (!target || !connectDisplay())
        return false;
    // With two screens, 0 and 1 are alive and 2 is not; the parser has already refused negative
    // numbers.
    if (target->kind == DesktopSourceKind::screen)
        return target->screen < xcb_setup_roots_length(xcb_get_setup(_connection));
    const Reply attributes(xcb_get_window_attributes_reply(
        _connection, xcb_get_window_attributes(_connection, target->window), IgnoredError()));
    // Viewable asks for more than mapped: the window's ancestors must be mapped too.
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

#include "moc_x11_desktop_capturer.cpp"
