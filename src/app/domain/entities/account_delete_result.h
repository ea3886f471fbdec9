#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// A space that keeps the account from being deleted (the user owns it).
class BlockingSpace
{
public:
    BlockingSpace() = default;
    BlockingSpace(QString spaceId, QString name, int memberCount);

    // A key of the wrong type throws PlainException.
    static BlockingSpace fromJson(const QJsonObject &json);

    const QString &spaceId() const { return _spaceId; }
    const QString &name() const { return _name; }
    int memberCount() const { return _memberCount; }

    bool operator==(const BlockingSpace &other) const = default;

private:
    QString _spaceId;
    QString _name;
    int _memberCount = 0;
};

// The reply of "account.delete".
class AccountDeleteResult
{
public:
    AccountDeleteResult() = default;
    AccountDeleteResult(bool success, std::optional<QDateTime> scheduledFor, std::optional<QDateTime> restoreUntil,
                        QList<BlockingSpace> blockingSpaces, std::optional<QString> errorCode);

    // An absent payload is an empty object. A key of the wrong type throws
    // PlainException, except the two times, which then read as none.
    static AccountDeleteResult fromJson(const QJsonObject &json);

    bool success() const { return _success; }
    const std::optional<QDateTime> &scheduledFor() const { return _scheduledFor; }
    const std::optional<QDateTime> &restoreUntil() const { return _restoreUntil; }
    const QList<BlockingSpace> &blockingSpaces() const { return _blockingSpaces; }
    const std::optional<QString> &errorCode() const { return _errorCode; }

    bool isInvalidPassword() const { return _errorCode == QStringLiteral("INVALID_PASSWORD"); }
    bool isOwnedSpacesBlock() const { return _errorCode == QStringLiteral("OWNED_SPACES_BLOCK"); }
    bool isAlreadyPending() const { return _errorCode == QStringLiteral("ACCOUNT_PENDING_DELETION"); }

    QString toString() const;

private:
    bool _success = false;
    std::optional<QDateTime> _scheduledFor;
    std::optional<QDateTime> _restoreUntil;
    QList<BlockingSpace> _blockingSpaces;
    std::optional<QString> _errorCode;
};
