#pragma once

#include "wait.h"

#include <QProcess>
#include <QString>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

// An Xvfb of the test's own (800×600, 24-bit), on the display number it
// picks; ended with the object. `display` stays empty when Xvfb is missing.
class XvfbDisplay
{
public:
    XvfbDisplay()
    {
        _process.start(QStringLiteral("Xvfb"),
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("800x600x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
        if (!_process.waitForStarted(5000))
            return;
        QByteArray number;
        waitUntil(
            [&] {
                number += _process.readAllStandardOutput();
                return number.contains('\n') || _process.state() != QProcess::Running;
            },
            10000);
        if (number.trimmed().isEmpty())
            return;
        display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    }
    ~XvfbDisplay()
    {
        _process.terminate();
        _process.waitForFinished(5000);
    }

    QString display;

private:
    QProcess _process;
};

// Plays the window manager and the applications: top-level windows of one
// colour, listed (or not) in the root's _NET_CLIENT_LIST.
class TestWindows
{
public:
    explicit TestWindows(const QString &display)
        : _connection(xcb_connect(display.toUtf8().constData(), nullptr))
    {
        _screen = xcb_setup_roots_iterator(xcb_get_setup(_connection)).data;
    }
    ~TestWindows() { xcb_disconnect(_connection); }

    bool ok() const { return !xcb_connection_has_error(_connection); }

    // A mapped window at (x, y); `title` as _NET_WM_NAME, or as the old
    // WM_NAME only with `legacyTitle`.
    xcb_window_t create(int x, int y, int width, int height, quint32 colour, const QByteArray &title,
        bool listed = true, bool mapped = true, bool legacyTitle = false)
    {
        const xcb_window_t window = xcb_generate_id(_connection);
        const quint32 values[] = { colour, 1 };
        xcb_create_window(_connection, XCB_COPY_FROM_PARENT, window, _screen->root, qint16(x), qint16(y),
            quint16(width), quint16(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, _screen->root_visual,
            XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        if (legacyTitle)
            xcb_change_property(_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                title.size(), title.constData());
        else
            xcb_change_property(_connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"),
                8, title.size(), title.constData());
        if (mapped)
            xcb_map_window(_connection, window);
        if (listed)
            _listed.append(window);
        publish();
        return window;
    }
    // Repaints the window in another colour.
    void paint(xcb_window_t window, quint32 colour)
    {
        xcb_change_window_attributes(_connection, window, XCB_CW_BACK_PIXEL, &colour);
        xcb_clear_area(_connection, 0, window, 0, 0, 0, 0);
        sync();
    }
    void destroy(xcb_window_t window)
    {
        _listed.removeAll(window);
        xcb_destroy_window(_connection, window);
        publish();
    }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            _connection, xcb_intern_atom(_connection, 0, quint16(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }
    void publish()
    {
        xcb_change_property(_connection, XCB_PROP_MODE_REPLACE, _screen->root, atom("_NET_CLIENT_LIST"),
            XCB_ATOM_WINDOW, 32, quint32(_listed.size()), _listed.constData());
        sync();
    }
    // Every request done, so that another connection sees it.
    void sync() { std::free(xcb_get_input_focus_reply(_connection, xcb_get_input_focus(_connection), nullptr)); }

    xcb_connection_t *_connection;
    xcb_screen_t *_screen = nullptr;
    QList<xcb_window_t> _listed;
};
