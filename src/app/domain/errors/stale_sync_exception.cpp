/*
 * Gives the stale-sync refusal its fixed text, which callers can also read without an instance.
 */
#include "domain/errors/stale_sync_exception.h"

StaleSyncException::StaleSyncException()
    : ApiException(defaultMessage())
{
}

QString StaleSyncException::defaultMessage()
{
    return QStringLiteral("Sync data is stale (>7 days). Full resync required.");
}
