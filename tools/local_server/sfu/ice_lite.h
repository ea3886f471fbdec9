#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <optional>

namespace loopback_sfu {

// The server side of ICE-lite: a Binding request is answered when its
// USERNAME starts with our ufrag and its MESSAGE-INTEGRITY is keyed with our
// password (the client's password is never needed). Only loopback senders
// get an answer.
class IceLiteResponder
{
public:
    IceLiteResponder(QString usernameFragment, QString password);

    // Whether the datagram is STUN at all (RFC 7983's first byte 0..3).
    static bool isStun(const QByteArray &datagram);
    // The Binding success response, or none for anything we must not answer.
    std::optional<QByteArray> answer(const QByteArray &request, const QHostAddress &from, quint16 port) const;

    // A Binding request as a client sends it, for tests.
    static QByteArray bindingRequest(const QString &username, const QString &password, const QByteArray &transactionId);

private:
    QString _usernameFragment;
    QByteArray _password;
};

} // namespace loopback_sfu
