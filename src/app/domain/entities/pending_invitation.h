#pragma once

#include <QJsonObject>
#include <QString>

// An e-mail invitation to a space that waits for the signed-in user.
class PendingInvitation
{
public:
    PendingInvitation() = default;
    PendingInvitation(QString invitationId, QString spaceId, QString spaceName);

    // Missing keys give an empty id and "Unknown Space"; a value of another
    // type throws PlainException.
    static PendingInvitation fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    const QString &invitationId() const { return _invitationId; }
    const QString &spaceId() const { return _spaceId; }
    const QString &spaceName() const { return _spaceName; }

    QString toString() const;

    // The same invitation when the ids are equal.
    bool operator==(const PendingInvitation &other) const { return _invitationId == other._invitationId; }

private:
    QString _invitationId;
    QString _spaceId;
    QString _spaceName = QStringLiteral("Unknown Space");
};
