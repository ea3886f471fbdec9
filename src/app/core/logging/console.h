#pragma once

#include <QLoggingCategory>
#include <QString>

#include <functional>

// Console lines (frames, connection and sync diagnostics) bypass the logger's
// level. Start-up may install a hook that also copies them to the log file.
void consolePrint(const QString &line);
// The same, unless the layer's category is switched off.
void consolePrint(const QLoggingCategory &category, const QString &line);
// A line written for every frame or event. Printed only while the layer's
// debug output is on (QT_LOGGING_RULES="quorvelin.data.debug=true"); otherwise
// it goes to the quiet hook, which keeps it in the log file when file logging
// is on, so the terminal stays readable.
void consoleDebug(const QLoggingCategory &category, const QString &line);

using ConsolePrintHook = std::function<void(const QString &line)>;
// Replaces the print function; an empty hook restores plain printing.
void setConsolePrintHook(ConsolePrintHook hook);
// Receives the debug lines that are not printed; an empty hook drops them.
void setConsoleQuietHook(ConsolePrintHook hook);
// Plain print to standard output, for hooks that wrap it.
void consolePrintPlain(const QString &line);
