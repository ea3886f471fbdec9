#pragma once

#include "core/errors/api_exception.h"

// The server no longer accepts a space's sync watermark; the catch-up then
// reloads that space's lists in full.
class StaleSyncException : public ApiException
{
    QV_EXCEPTION_KIND(StaleSyncException)
public:
    StaleSyncException();
    static QString defaultMessage();

protected:
    ErrorKind defaultKind() const override { return ErrorKind::refused; }
};
