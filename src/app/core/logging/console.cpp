/*
 * Routes console lines either to standard output or to replaceable hooks. A line that consoleDebug
 * prints goes through consolePrint, so it reaches the print hook and not the quiet one.
 */
#include "core/logging/console.h"

#include <cstdio>

namespace {
ConsolePrintHook &hook()
{
    static ConsolePrintHook h;
    return h;
}

ConsolePrintHook &quietHook()
{
    static ConsolePrintHook h;
    return h;
}
} // namespace

void consolePrintPlain(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    // Flushed after each line so that output shows at once even when it is redirected.
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void consolePrint(const QString &line)
{
    // A hook that also prints must call consolePrintPlain; calling consolePrint would recurse.
    if (hook())
        hook()(line);
    else
        consolePrintPlain(line);
}

void setConsolePrintHook(ConsolePrintHook h)
{
    hook() = std::move(h);
}

void setConsoleQuietHook(ConsolePrintHook h)
{
    quietHook() = std::move(h);
}

void consolePrint(const QLoggingCategory &category, const QString &line)
{
    if (category.isInfoEnabled())
        consolePrint(line);
}

void consoleDebug(const QLoggingCategory &category, const QString &line)
{
    if (category.isDebugEnabled())
        consolePrint(line);
    else if (quietHook())
        quietHook()(line);
}
