/*
 * Builds the exception's message from the store's error text and also hands that text on
 * unchanged.
 */
#include "core/storage/secure_store_unavailable_exception.h"

SecureStoreUnavailableException::SecureStoreUnavailableException(const QString &storeError)
    : ApiException(QStringLiteral("Secure storage is unavailable: %1").arg(storeError), std::nullopt, storeError)
{
}
