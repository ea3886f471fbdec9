#pragma once

#include "core/logging/console.h"

#include <QString>
#include <QStringList>

// Collects the console lines written while it lives: the printed ones, and
// apart from them the debug lines kept off the terminal.
class ConsoleCapture
{
public:
    ConsoleCapture()
    {
        setConsolePrintHook([this](const QString &line) { lines << line; });
        setConsoleQuietHook([this](const QString &line) { quietLines << line; });
    }
    ~ConsoleCapture()
    {
        setConsolePrintHook({});
        setConsoleQuietHook({});
    }
    ConsoleCapture(const ConsoleCapture &) = delete;
    ConsoleCapture &operator=(const ConsoleCapture &) = delete;

    // How many lines contain `part`.
    int count(const QString &part) const
    {
        int n = 0;
        for (const QString &line : lines)
            n += line.contains(part) ? 1 : 0;
        return n;
    }
    bool contains(const QString &part) const { return count(part) > 0; }
    QStringList matching(const QString &part) const
    {
        QStringList out;
        for (const QString &line : lines) {
            if (line.contains(part))
                out.append(line);
        }
        return out;
    }
    bool hasLineStartingWith(const QString &start) const
    {
        for (const QString &line : lines) {
            if (line.startsWith(start))
                return true;
        }
        return false;
    }

    QStringList lines;
    QStringList quietLines;
};
