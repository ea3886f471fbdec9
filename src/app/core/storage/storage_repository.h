#pragma once

#include <QString>
#include <QCoro/QCoroTask>

#include <optional>

// The application's persistent key-value store: text values by text key.
// Errors of the underlying store reach the caller as exceptions.
class StorageRepository
{
public:
    virtual ~StorageRepository() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0; // "delete" of the store
};
