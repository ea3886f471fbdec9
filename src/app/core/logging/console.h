#pragma once

#include <QLoggingCategory>
#include <QString>

#include <functional>

// Console lines (frames, connection and sync diagnostics) bypass the logger's
// level. Start-up may install a hook that also copies them to the log file.
void consolePrint(const QString &line);
// The same, unless the layer's category is switched off.
void consolePrint(const QLoggingCategory &category, const QString &line);

using ConsolePrintHook = std::function<void(const QString &line)>;
// Replaces the print function; an empty hook restores plain printing.
void setConsolePrintHook(ConsolePrintHook hook);
// Plain print to standard output, for hooks that wrap it.
void consolePrintPlain(const QString &line);
