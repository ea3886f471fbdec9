/*
 * Parses and builds the STUN Binding messages that ICE connectivity checks consist of. A request
 * passes through a chain of checks in answer(), and the first one that fails ends it with no
 * reply. Success and test requests share one way of building: append header and attributes with a
 * zero length, then let sign() fill in the length and add the two closing attributes. Numbers go
 * on the wire in big-endian order through the small append and read helpers.
 */
#include "local_server/sfu/ice_lite.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QtEndian>

#include <array>

namespace loopback_sfu {

namespace {

constexpr quint32 magicCookie = 0x2112A442;
constexpr quint16 bindingRequestType = 0x0001;
constexpr quint16 bindingSuccessType = 0x0101;
constexpr quint16 usernameAttribute = 0x0006;
constexpr quint16 integrityAttribute = 0x0008;
constexpr quint16 xorMappedAddressAttribute = 0x0020;
constexpr quint16 fingerprintAttribute = 0x8028;
constexpr int headerSize = 20;

quint16 stunRead16(const QByteArray &b, int at)
{
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(b.constData() + at));
}

quint32 stunRead32(const QByteArray &b, int at)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(b.constData() + at));
}

void stunAppend16(QByteArray &b, quint16 v)
{
    uchar raw[2];
    qToBigEndian(v, raw);
    b.append(reinterpret_cast<const char *>(raw), 2);
}

void stunAppend32(QByteArray &b, quint32 v)
{
    uchar raw[4];
    qToBigEndian(v, raw);
    b.append(reinterpret_cast<const char *>(raw), 4);
}

// Bytes 2 and 3 of the header hold the length of what follows the 20-byte header, so the message
// must already have its header.
void setLength(QByteArray &message, int bodyLength)
{
    qToBigEndian(quint16(bodyLength), reinterpret_cast<uchar *>(message.data() + 2));
}

quint32 crc32(const QByteArray &data)
{
    // Built once, on first use, for the reflected CRC-32 that handles one byte per step.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t {};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : data)
        crc = table[(crc ^ quint8(ch)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

QByteArray hmacSha1(const QByteArray &key, const QByteArray &data)
{
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha1);
}

// Appends MESSAGE-INTEGRITY and FINGERPRINT, fixing the length each covers.
void sign(QByteArray &message, const QByteArray &key)
{
    // The HMAC covers a length that already counts its own attribute: 4 bytes of header and 20 of
    // digest. A 32-byte message is hashed with length 32 - 20 + 24 = 36.
    setLength(message, int(message.size()) - headerSize + 24);
    const QByteArray mac = hmacSha1(key, message);
    stunAppend16(message, integrityAttribute);
    stunAppend16(message, 20);
    message.append(mac);
    // FINGERPRINT comes last and its CRC also covers a length that includes it, here 8 bytes more.
    // The 32-byte message has grown to 56, so the final length is 44.
    setLength(message, int(message.size()) - headerSize + 8);
    const quint32 fingerprint = crc32(message) ^ 0x5354554Eu;
    stunAppend16(message, fingerprintAttribute);
    stunAppend16(message, 4);
    stunAppend32(message, fingerprint);
}

} // namespace

IceLiteResponder::IceLiteResponder(QString usernameFragment, QString password)
    : _usernameFragment(std::move(usernameFragment))
    , _password(password.toUtf8())
{
}

bool IceLiteResponder::isStun(const QByteArray &datagram)
{
    return !datagram.isEmpty() && quint8(datagram.at(0)) < 4;
}

std::optional<QByteArray> IceLiteResponder::answer(
    const QByteArray &request, const QHostAddress &from, quint16 port) const
{
    if (from.toIPv4Address() != QHostAddress(QHostAddress::LocalHost).toIPv4Address())
        return std::nullopt;
    if (request.size() < headerSize || stunRead16(request, 0) != bindingRequestType
        || stunRead32(request, 4) != magicCookie)
        return std::nullopt;
    // The declared length must match the datagram exactly, which lets the loop below rely on total
    // as its bound.
    const int total = headerSize + stunRead16(request, 2);
    if (total != request.size() || total % 4 != 0)
        return std::nullopt;
    QByteArray username;
    int integrityAt = -1;
    // The walk ends at the first MESSAGE-INTEGRITY; attributes behind it are not read.
    for (int at = headerSize; at + 4 <= total && integrityAt < 0;) {
        const quint16 type = stunRead16(request, at);
        const int length = stunRead16(request, at + 2);
        if (at + 4 + length > total)
            return std::nullopt;
        if (type == usernameAttribute)
            username = request.mid(at + 4, length);
        else if (type == integrityAttribute && length == 20)
            integrityAt = at;
        // Values are padded to 4 bytes but their length is not: a length of 5 advances by 4 + 8 =
        // 12.
        at += 4 + ((length + 3) & ~3);
    }
    // The colon is part of the comparison, so a longer fragment that merely begins with ours does
    // not match.
    if (integrityAt < 0 || !username.startsWith(_usernameFragment.toUtf8() + ':'))
        return std::nullopt;
    // Rebuilds what the sender hashed: the bytes before the attribute, with a length that ends
    // right after it even if FINGERPRINT follows.
    QByteArray covered = request.left(integrityAt);
    setLength(covered, integrityAt - headerSize + 24);
    if (hmacSha1(_password, covered) != request.mid(integrityAt + 4, 20))
        return std::nullopt;

    QByteArray response;
    stunAppend16(response, bindingSuccessType);
    stunAppend16(response, 0);
    response.append(request.mid(4, 16)); // cookie and transaction id
    stunAppend16(response, xorMappedAddressAttribute);
    stunAppend16(response, 8);
    stunAppend16(response, 0x0001);
    // The port is XORed with the upper half of the cookie: 5000 (0x1388) becomes 0x329A.
    stunAppend16(response, quint16(port ^ (magicCookie >> 16)));
    stunAppend32(response, from.toIPv4Address() ^ magicCookie);
    sign(response, _password);
    return response;
}

QByteArray IceLiteResponder::bindingRequest(
    const QString &username, const QString &password, const QByteArray &transactionId)
{
    QByteArray request;
    stunAppend16(request, bindingRequestType);
    stunAppend16(request, 0);
    stunAppend32(request, magicCookie);
    // Pads or cuts the id to exactly 12 bytes, which keeps the header at 20.
    request.append(transactionId.leftJustified(12, '\0', true));
    const QByteArray name = username.toUtf8();
    stunAppend16(request, usernameAttribute);
    stunAppend16(request, quint16(name.size()));
    request.append(name);
    // Padding is not counted in the attribute length above: a 5-byte name gets 3 zero bytes, an
    // 8-byte name none.
    request.append(QByteArray((4 - name.size() % 4) % 4, '\0'));
    sign(request, password.toUtf8());
    return request;
}

} // namespace loopback_sfu
