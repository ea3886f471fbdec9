/*
 * Gets a readable class name from run-time type information by demangling it and cutting off the
 * enclosing scopes.
 */
#include "core/events/app_event.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace app_event_detail {

QString unqualifiedName(const std::type_info &type)
{
    int status = 0;
    // __cxa_demangle returns a malloc'ed buffer, hence std::free as the deleter.
    const std::unique_ptr<char, void (*)(void *)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    const QString full = QString::fromLatin1(status == 0 && demangled ? demangled.get() : type.name());
    // The part after the last "::" outside template arguments.
    qsizetype start = 0;
    // Scopes inside brackets are skipped: "a::Box<b::Item>" sets start to 3 and gives
    // "Box<b::Item>".
    int depth = 0;
    for (qsizetype i = 0; i + 1 < full.size(); ++i) {
        const QChar c = full.at(i);
        if (c == QLatin1Char('<') || c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char('>') || c == QLatin1Char(')'))
            --depth;
        else if (depth == 0 && c == QLatin1Char(':') && full.at(i + 1) == QLatin1Char(':'))
            start = i + 2;
    }
    return full.mid(start);
}

} // namespace app_event_detail
