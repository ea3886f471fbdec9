/*
 * Replaces credentials and message texts with a fixed mask in frames, connect addresses, error
 * texts and opened links. Frames are handled by a recursive walk in which objects, arrays and
 * single values call one another; a level returns nothing when it needed no change, so copies are
 * made only along the path to a masked entry. Frames and query parameters share one key test, so a
 * name added there takes effect in both. The error text and deep link functions work on plain text
 * and do not use it.
 */
#include "data/datasources/frame_masking.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QUrl>

#include <optional>

namespace {
const QString kMask = QStringLiteral("***");

// Invite-link frames: their addresses let anyone into the space.
struct MaskRules
{
    // Decided once from the type of the outermost frame and passed down by value, so it holds at
    // every depth.
    bool inviteAddresses = false;
};

std::optional<QJsonObject> maskedObject(const QJsonObject &object, MaskRules rules);
std::optional<QJsonArray> maskedArray(const QJsonArray &array, MaskRules rules);

bool isInviteAddressKey(const QString &key)
{
    return key.compare(QLatin1String("url"), Qt::CaseInsensitive) == 0
        || key.compare(QLatin1String("short_url"), Qt::CaseInsensitive) == 0;
}

// Nested values are copied only when something inside them is masked, so a
// frame without credentials costs one walk and no allocation.
std::optional<QJsonValue> maskedValue(const QJsonValue &value, MaskRules rules)
{
    if (value.isObject()) {
        if (auto masked = maskedObject(value.toObject(), rules))
            return QJsonValue(*masked);
    } else if (value.isArray()) {
        if (auto masked = maskedArray(value.toArray(), rules))
            return QJsonValue(*masked);
    }
    return std::nullopt;
}

std::optional<QJsonObject> maskedObject(const QJsonObject &object, MaskRules rules)
{
    std::optional<QJsonObject> out;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        std::optional<QJsonValue> replacement;
        // The key decides before the value is looked at, so a whole object or list under a
        // sensitive key becomes the mask, not just its leaves.
        if (isSensitiveKey(it.key()) || (rules.inviteAddresses && isInviteAddressKey(it.key())))
            replacement = QJsonValue(kMask);
        else
            replacement = maskedValue(it.value(), rules);
        if (!replacement)
            continue;
        // The copy is made at the first replacement while the loop keeps reading the original. For
        // {"a":{"token":"x"},"b":1} the inner call returns {"token":"***"}, and only "a" is
        // replaced in the outer copy.
        if (!out)
            out = object;
        out->insert(it.key(), *replacement);
    }
    return out;
}

std::optional<QJsonArray> maskedArray(const QJsonArray &array, MaskRules rules)
{
    std::optional<QJsonArray> out;
    for (qsizetype i = 0; i < array.size(); ++i) {
        // Elements have no key of their own, so only objects nested in the array can lead to a
        // replacement.
        auto replacement = maskedValue(array.at(i), rules);
        if (!replacement)
            continue;
        if (!out)
            out = array;
        out->replace(i, *replacement);
    }
    return out;
}
} // namespace

bool isSensitiveKey(const QString &key)
{
    // Suffix matching catches "refresh_token" but not "token_count"; names with the telling word
    // elsewhere need an exact entry.
    return key.endsWith(QLatin1String("password"), Qt::CaseInsensitive)
        || key.endsWith(QLatin1String("token"), Qt::CaseInsensitive)
        // A new link's token, sent once.
        || key.compare(QLatin1String("token_plaintext"), Qt::CaseInsensitive) == 0
        || key.endsWith(QLatin1String("secret"), Qt::CaseInsensitive)
        || key.compare(QLatin1String("authorization"), Qt::CaseInsensitive) == 0
        || key.compare(QLatin1String("pin_code"), Qt::CaseInsensitive) == 0
        || key.compare(QLatin1String("webhook_url"), Qt::CaseInsensitive) == 0
        // A signed link lets whoever holds it write or read the file.
        || key.compare(QLatin1String("upload_url"), Qt::CaseInsensitive) == 0
        || key.compare(QLatin1String("download_url"), Qt::CaseInsensitive) == 0
        // A guest link lets anyone into the call; the ICE text carries the
        // transport's password inside a JSON text, so all of it goes.
        || key.compare(QLatin1String("join_url"), Qt::CaseInsensitive) == 0
        || key.compare(QLatin1String("ice_parameters"), Qt::CaseInsensitive) == 0
        // What people write to each other stays out of the logs.
        || key.compare(QLatin1String("text"), Qt::CaseInsensitive) == 0
        || key.compare(QLatin1String("ephemeral_content"), Qt::CaseInsensitive) == 0
        // What the user looked for, and the signed link of a search hit's file.
        || key.compare(QLatin1String("query"), Qt::CaseInsensitive) == 0
        || key.compare(QLatin1String("url"), Qt::CaseInsensitive) == 0;
}

QJsonObject maskFrame(const QJsonObject &frame)
{
    MaskRules rules;
    // A missing or non-text type reads as an empty string, which leaves the invite rule off.
    rules.inviteAddresses
        = frame.value(QStringLiteral("type")).toString().startsWith(QLatin1String("space.invite_link."));
    if (auto masked = maskedObject(frame, rules))
        return *masked;
    return frame;
}

QString maskConnectUrl(const QString &url)
{
    const qsizetype queryStart = url.indexOf(QLatin1Char('?'));
    if (queryStart < 0)
        return url;
    // The fragment is kept out of the split, so it is not taken for part of the last parameter's
    // value.
    qsizetype queryEnd = url.indexOf(QLatin1Char('#'), queryStart);
    if (queryEnd < 0)
        queryEnd = url.size();

    // For "?v=1&access_token=abc#f" the items are "v=1" and "access_token=abc", and the result is
    // "?v=1&access_token=***#f".
    QStringList items = url.mid(queryStart + 1, queryEnd - queryStart - 1).split(QLatin1Char('&'));
    for (QString &item : items) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        // Decoded only for the comparison, so "%74oken" is recognised as "token" while the output
        // keeps the name as written.
        const QString name = QUrl::fromPercentEncoding(item.left(eq).toUtf8());
        if (isSensitiveKey(name))
            item = item.left(eq + 1) + kMask;
    }
    return url.left(queryStart + 1) + items.join(QLatin1Char('&')) + url.mid(queryEnd);
}

QString redactSecret(const QString &text, const QString &secret)
{
    // Replacing an empty string would insert the mask around every character.
    if (secret.isEmpty())
        return text;
    QString out = text;
    out.replace(secret, kMask);
    // A secret quoted inside an address appears encoded, as "a%2Fb" for "a/b", and the first
    // replacement would miss it.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(secret));
    if (encoded != secret)
        out.replace(encoded, kMask);
    return out;
}

QString maskDeepLink(const QString &url)
{
    // Everything after the host may be an invite token.
    const qsizetype schemeEnd = url.indexOf(QLatin1Char(':'));
    // Without a scheme there is no host to tell apart, so the whole text is masked.
    if (schemeEnd < 0)
        return url.isEmpty() ? url : kMask;
    qsizetype authorityStart = schemeEnd + 1;
    // With no "//" there is no host either, and only the scheme is kept: "abc:xyz" gives
    // "abc:***".
    if (url.mid(authorityStart, 2) != QLatin1String("//"))
        return url.left(authorityStart) + (authorityStart < url.size() ? kMask : QString());
    authorityStart += 2;
    qsizetype authorityEnd = authorityStart;
    while (authorityEnd < url.size() && !QStringLiteral("/?#").contains(url.at(authorityEnd)))
        ++authorityEnd;
    QString authority = url.mid(authorityStart, authorityEnd - authorityStart);
    // Cutting at the last "@" keeps a password that itself contains "@" from showing in part:
    // "u:p@q@host" gives "***@host".
    if (const qsizetype at = authority.lastIndexOf(QLatin1Char('@')); at >= 0)
        authority = kMask + authority.mid(at);
    const QString head = url.left(authorityStart) + authority;
    if (authorityEnd >= url.size())
        return head;
    // The separator is written as "/" even where the link had "?" or "#".
    return head + QLatin1Char('/') + kMask;
}
