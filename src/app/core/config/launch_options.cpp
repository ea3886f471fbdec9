/*
 * Scans the argument list twice over: one function fetches an option's value, the other keeps what
 * is left once options and their values are skipped.
 */
#include "core/config/launch_options.h"

namespace launch_options {

namespace {
bool takesValue(const QString &argument)
{
    return argument == server() || argument == updateManifest() || argument == updateKey();
}
} // namespace

std::optional<QString> value(const QStringList &arguments, const QString &name)
{
    const QString prefix = name + QLatin1Char('=');
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // A name in last place has no value after it, so it matches neither form and counts as not
        // given.
        if (argument == name && i + 1 < arguments.size())
            return arguments.at(i + 1);
        if (argument.startsWith(prefix))
            return argument.mid(prefix.size());
    }
    return std::nullopt;
}

QStringList operands(const QStringList &arguments)
{
    QStringList out;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (takesValue(argument)) {
            // Steps over the option's value: "--server URL file" leaves just "file". The "=" form
            // is a single argument and is dropped by the "-" test below.
            ++i;
            continue;
        }
        if (!argument.startsWith(QLatin1Char('-')))
            out.append(argument);
    }
    return out;
}

} // namespace launch_options
