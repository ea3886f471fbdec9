#pragma once

#include "core/storage/storage_repository.h"

#include <QMap>
#include <QSet>
#include <stdexcept>

// Key-value store for tests of code above the storage layer. Keys listed in
// failOn* make that operation throw, to exercise error paths.
class InMemoryStorage : public StorageRepository
{
public:
    QMap<QString, QString> values;
    QSet<QString> failOnRead, failOnWrite, failOnRemove;
    int reads = 0, writes = 0, removes = 0;

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        ++reads;
        if (failOnRead.contains(key))
            throw std::runtime_error("storage read failed");
        if (!values.contains(key))
            co_return std::nullopt;
        co_return values.value(key);
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        ++writes;
        if (failOnWrite.contains(key))
            throw std::runtime_error("storage write failed");
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        ++removes;
        if (failOnRemove.contains(key))
            throw std::runtime_error("storage delete failed");
        values.remove(key);
        co_return;
    }
};
