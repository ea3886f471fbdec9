/*
 * Forwards each storage call to the shared adapter and awaits it, so results and exceptions pass
 * through unchanged. The adapter must not be null, since no call checks it.
 */
#include "core/storage/storage_repository_impl.h"

StorageRepositoryImpl::StorageRepositoryImpl(std::shared_ptr<StorageAdapter> adapter)
    : _adapter(std::move(adapter))
{
}

QCoro::Task<std::optional<QString>> StorageRepositoryImpl::read(QString key)
{
    co_return co_await _adapter->read(std::move(key));
}

QCoro::Task<> StorageRepositoryImpl::write(QString key, QString value)
{
    co_await _adapter->write(std::move(key), std::move(value));
}

QCoro::Task<> StorageRepositoryImpl::remove(QString key)
{
    co_await _adapter->remove(std::move(key));
}
