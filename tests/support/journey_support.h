#pragma once

// Pieces of the whole-client journey tests: driving the event loop and the
// virtual clock together, typing, finding widgets by their text, screenshots.

#include "screenshot.h"
#include "virtual_clock.h"
#include "wait.h"
#include "widget_input.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace journey {

// Runs the event loop (real socket and D-Bus I/O) and whatever falls due on
// the virtual clock without moving it, until `condition` holds.
inline bool settleUntil(VirtualClock &clock, const std::function<bool()> &condition, int limitMs = 10000)
{
    return waitUntil(
        [&] {
            clock.settle();
            return condition();
        },
        limitMs);
}

// Moves virtual time on millisecond by millisecond until `condition` holds or
// `maxMs` have passed. I/O takes no virtual time: after each step the event
// loop runs until `busy` (an exchange on the wire) is over, so what the clock
// shows does not depend on how fast the machine is. `condition` is checked
// before time moves again, so the clock then reads when it came true.
inline bool advanceUntil(
    VirtualClock &clock, const std::function<bool()> &condition, qint64 maxMs, const std::function<bool()> &busy = {})
{
    const qint64 end = clock.elapsedMs() + maxMs;
    while (!condition()) {
        if (clock.elapsedMs() >= end)
            return false;
        clock.advance(1);
        if (busy && !settleUntil(clock, [&] { return !busy(); }))
            return false;
    }
    return true;
}

// Moves virtual time to `ms` after `since`, waiting out I/O as advanceUntil does.
inline void advanceTo(VirtualClock &clock, qint64 since, qint64 ms, const std::function<bool()> &busy = {})
{
    advanceUntil(
        clock, [&] { return clock.elapsedMs() >= since + ms; }, since + ms - clock.elapsedMs(), busy);
}

// The button under `root` labelled `text` that the user can see, or null.
template <typename T = QAbstractButton> T *visibleButton(const QWidget *root, const QString &text)
{
    for (T *button : root->findChildren<T *>()) {
        if (button->text() == text && button->isVisible())
            return button;
    }
    return nullptr;
}

// Clicks what the user sees labelled `text` under `root`; fails the test when
// there is no such button.
inline bool click(const QWidget *root, const QString &text)
{
    QAbstractButton *button = visibleButton(root, text);
    EXPECT_NE(button, nullptr) << "no visible button " << text.toStdString();
    if (!button)
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

using ::saveScreenshot;

} // namespace journey
