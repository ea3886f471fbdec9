#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The client's own command-line options. Each takes a value, written as
// "--server URL" or "--server=URL".
namespace launch_options {

inline QString server()
{
    return QStringLiteral("--server");
}
inline QString updateManifest()
{
    return QStringLiteral("--update-manifest");
}
inline QString updateKey()
{
    return QStringLiteral("--update-key");
}

// The value of `name` in the arguments, when it is given.
std::optional<QString> value(const QStringList &arguments, const QString &name);

// The arguments that are no option (anything starting with "-") and no value
// of one of the client's options, in their order.
QStringList operands(const QStringList &arguments);

} // namespace launch_options
