#pragma once

#include "core/storage/storage_adapter.h"
#include "core/storage/storage_repository.h"

#include <memory>

// The key-value store of the application: every call goes to its adapter.
class StorageRepositoryImpl : public StorageRepository
{
public:
    explicit StorageRepositoryImpl(std::shared_ptr<StorageAdapter> adapter);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    std::shared_ptr<StorageAdapter> _adapter;
};
