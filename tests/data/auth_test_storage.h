#pragma once

#include "domain/async/one_shot.h"
#include "in_memory_storage.h"

#include <QStringList>

// InMemoryStorage that records the order of writes and deletes, and can hang
// a write forever (to model a secure store that never answers).
class RecordingStorage : public InMemoryStorage
{
public:
    QStringList writeOrder;
    QStringList removeOrder;
    QSet<QString> hangOnWrite;

    QCoro::Task<> write(QString key, QString value) override
    {
        writeOrder << key;
        if (hangOnWrite.contains(key))
            co_await OneShot<int>().wait(-1);
        co_await InMemoryStorage::write(key, value);
    }
    QCoro::Task<> remove(QString key) override
    {
        removeOrder << key;
        co_await InMemoryStorage::remove(key);
    }

    // The session keys of the token store.
    static QStringList sessionKeys()
    {
        return {"refresh_token", "session_id", "token_expiry", "user_id", "username", "email", "email_verified"};
    }
    bool holdsAnySessionKey() const
    {
        for (const QString &key : sessionKeys()) {
            if (values.contains(key))
                return true;
        }
        return false;
    }
};
