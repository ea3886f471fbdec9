#pragma once

#include "core/errors/api_exception.h"

// The operating system's secure credential store could not be used (no Secret
// Service on the session bus, locked or refused). Never answered by falling back
// to plain-text storage.
class SecureStoreUnavailableException : public ApiException
{
    QV_EXCEPTION_KIND(SecureStoreUnavailableException)
public:
    // `storeError` is the credential store's own error text.
    explicit SecureStoreUnavailableException(const QString &storeError);
};
