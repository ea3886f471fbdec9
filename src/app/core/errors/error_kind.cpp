/*
 * Maps each error kind to a fixed string spelled like its enumerator, through a switch that has no
 * default case.
 */
#include "core/errors/error_kind.h"

QString errorKindName(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::network:
        return QStringLiteral("network");
    case ErrorKind::timeout:
        return QStringLiteral("timeout");
    case ErrorKind::unauthorised:
        return QStringLiteral("unauthorised");
    case ErrorKind::rateLimited:
        return QStringLiteral("rateLimited");
    case ErrorKind::tooLarge:
        return QStringLiteral("tooLarge");
    case ErrorKind::invalid:
        return QStringLiteral("invalid");
    case ErrorKind::refused:
        return QStringLiteral("refused");
    case ErrorKind::badReply:
        return QStringLiteral("badReply");
    case ErrorKind::serverError:
        return QStringLiteral("serverError");
    case ErrorKind::unexpected:
        return QStringLiteral("unexpected");
    }
    // Reached only by a value outside the enumerators, such as a cast integer. Without a default
    // case, compilers that check enum switches can warn when a new kind has no case.
    return QStringLiteral("unexpected");
}
