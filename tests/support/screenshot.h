#pragma once

#include "layout_check.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

// Where a screenshot named `name` goes: QUORVELIN_SCREENSHOT_DIR (set by the
// test runner to build/screenshots), else a folder in the temporary directory.
inline QString screenshotPath(const QString &name)
{
    QString dir = qEnvironmentVariable("QUORVELIN_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QDir::temp().filePath(QStringLiteral("quorvelin-screenshots"));
    QDir().mkpath(dir);
    return QDir(dir).filePath(name + QStringLiteral(".png"));
}

// Saves the picture and fails on what a layout fault leaves behind (see
// layout_check.h), which a written picture alone would not show. A fault
// known and not mended yet is named by a part of its line in `knownFaults`;
// a named fault that no longer shows fails too, so the name goes with it.
inline void saveScreenshot(QWidget *widget, const QString &name, const QStringList &knownFaults = {})
{
    // A user never sees a frame before the events already posted have run
    // (a child shown from a queued call, the layout requests that follow):
    // a test that checks right after the change that posted them would.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QString path = screenshotPath(name);
    EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
    QStringList faults = layoutFaults(*widget);
    for (const QString &known : knownFaults) {
        const qsizetype before = faults.size();
        faults.removeIf([&](const QString &fault) { return fault.contains(known); });
        EXPECT_LT(faults.size(), before) << name.toStdString() << ": no longer shows " << known.toStdString();
    }
    EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ":\n" << faults.join(QLatin1Char('\n')).toStdString();
}
