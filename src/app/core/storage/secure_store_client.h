#pragma once

#include <QString>
#include <QCoro/QCoroTask>

#include <optional>

// Items of one service in the operating system's secure credential store (the
// Secret Service on Linux), one item per key. Every failure other than a
// missing item throws SecureStoreUnavailableException.
class SecureStoreClient
{
public:
    explicit SecureStoreClient(QString serviceName = defaultServiceName());

    // The one service name all of the application's items are stored under.
    static QString defaultServiceName();

    const QString &serviceName() const { return _serviceName; }

    [[nodiscard]] QCoro::Task<std::optional<QString>> read(QString key) const;
    [[nodiscard]] QCoro::Task<> write(QString key, QString value) const;
    // Removing an item that does not exist succeeds.
    [[nodiscard]] QCoro::Task<> remove(QString key) const;

private:
    QString _serviceName;
};
