#pragma once

#include <QDir>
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

inline void saveScreenshot(QWidget *widget, const QString &name)
{
    const QString path = screenshotPath(name);
    EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
}
