/*
 * Converts spaces and their upload limits between server JSON and immutable-style value classes,
 * and compares, copies and prints them. Reading fills a Fields struct and moves it into the
 * object; copyWith does the same from a copy of the current fields. Limits are nested: Space hands
 * their JSON to SpaceLimits in both directions and leaves the key out when there are none.
 * Equality of spaces goes by id alone, so a change of content has to be found with isSameSnapshot.
 */
#include "domain/entities/space.h"

#include "core/json/json_read.h"
#include "core/utils/date_time_parser.h"

#include <QJsonArray>

namespace {
const QString kAvatarMaxSize = QStringLiteral("avatar_max_size");
const QString kChatFileMaxSize = QStringLiteral("chat_file_max_size");
const QString kChatAttachmentMaxCount = QStringLiteral("chat_attachment_max_count");

QString optionalNumberText(const std::optional<qint64> &value)
{
    return value ? QString::number(*value) : QStringLiteral("null");
}

QJsonObject avatarUrlsJson(const AvatarUrls &urls)
{
    return QJsonObject { { QStringLiteral("large"), urls.large() }, { QStringLiteral("medium"), urls.medium() },
        { QStringLiteral("small"), urls.small() } };
}
} // namespace

QString spaceListText(const QStringList &items)
{
    // An empty list gives "[]".
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

SpaceLimits::SpaceLimits(Fields fields)
    : _f(std::move(fields))
{
}

SpaceLimits SpaceLimits::fromJson(const QJsonObject &json)
{
    Fields f;
    f.avatarMaxSize = json::optionalInteger(json, kAvatarMaxSize);
    f.chatFileMaxSize = json::optionalInteger(json, kChatFileMaxSize);
    // The server has spelled this key three ways; the first one present wins.
    for (const QString &key : { kChatAttachmentMaxCount, QStringLiteral("chat_attachments_max_count"),
             QStringLiteral("chat_max_attachments") }) {
        // The search stops at the first key found, so a badly typed value there throws instead of
        // moving on to the next spelling.
        if (!json::isAbsent(json, key)) {
            f.chatAttachmentMaxCount = json::optionalInteger(json, key);
            break;
        }
    }
    f.allowedMimeTypes = json::textList(json, QStringLiteral("allowed_mime_types"));
    return SpaceLimits(std::move(f));
}

QJsonObject SpaceLimits::toJson() const
{
    QJsonObject json;
    // Unset numbers are left out, so they read back as unset and not as 0. The attachment count is
    // written only under the first of the spellings that fromJson accepts, and the MIME list is
    // written even when empty.
    if (_f.avatarMaxSize)
        json.insert(kAvatarMaxSize, *_f.avatarMaxSize);
    if (_f.chatFileMaxSize)
        json.insert(kChatFileMaxSize, *_f.chatFileMaxSize);
    if (_f.chatAttachmentMaxCount)
        json.insert(kChatAttachmentMaxCount, *_f.chatAttachmentMaxCount);
    json.insert(QStringLiteral("allowed_mime_types"), QJsonArray::fromStringList(_f.allowedMimeTypes));
    return json;
}

QString SpaceLimits::toString() const
{
    // The MIME types appear only as a count. The multi-argument form of arg takes strings, hence
    // the conversion of that size to text.
    return QStringLiteral("SpaceLimits(avatarMaxSize: %1, chatFileMaxSize: %2, chatAttachmentMaxCount: %3, "
                          "allowedMimeTypes: %4)")
        .arg(optionalNumberText(_f.avatarMaxSize), optionalNumberText(_f.chatFileMaxSize),
            optionalNumberText(_f.chatAttachmentMaxCount), QString::number(_f.allowedMimeTypes.size()));
}

bool SpaceLimits::operator==(const SpaceLimits &other) const
{
    // The MIME lists are compared in order, so the same types in another order make the limits
    // differ.
    return _f.avatarMaxSize == other._f.avatarMaxSize && _f.chatFileMaxSize == other._f.chatFileMaxSize
        && _f.chatAttachmentMaxCount == other._f.chatAttachmentMaxCount
        && _f.allowedMimeTypes == other._f.allowedMimeTypes;
}

Space::Space(Fields fields)
    : _f(std::move(fields))
{
}

Space Space::fromJson(const QJsonObject &json)
{
    Fields f;
    f.spaceId = json::string(json, QStringLiteral("space_id"));
    // The fallbacks here repeat the initial values in Space::Fields; change both together, or a
    // space read from sparse JSON will differ from a default one.
    f.name = json::string(json, QStringLiteral("name"), QStringLiteral("Unnamed Space"));
    f.slug = json::string(json, QStringLiteral("slug"));
    f.description = json::string(json, QStringLiteral("description"));
    f.ownerId = json::string(json, QStringLiteral("owner_id"));
    // The raw value goes to DateTimeParser, past the json helpers, so the parser alone decides how
    // a missing or odd time is treated.
    f.createdAt = DateTimeParser::parse(json.value(QStringLiteral("created_at")).toVariant());
    f.spaceType = json::string(json, QStringLiteral("space_type"), QStringLiteral("private"));
    f.avatarUrl = json::string(json, QStringLiteral("avatar_url"));
    if (auto urls = json::objectIfAny(json, QStringLiteral("avatar_urls")))
        f.avatarUrls = AvatarUrls::fromJson(*urls);
    if (auto limits = json::objectIfAny(json, QStringLiteral("limits")))
        f.limits = SpaceLimits::fromJson(*limits);
    f.allowInviteLinks = json::boolean(json, QStringLiteral("allow_invite_links"), true);
    return Space(std::move(f));
}

QJsonObject Space::toJson() const
{
    // The time is written with milliseconds, and an invalid one as an empty string. The avatar
    // sizes are written even when they are empty.
    QJsonObject json {
        { QStringLiteral("space_id"), _f.spaceId },
        { QStringLiteral("name"), _f.name },
        { QStringLiteral("slug"), _f.slug },
        { QStringLiteral("description"), _f.description },
        { QStringLiteral("owner_id"), _f.ownerId },
        { QStringLiteral("created_at"), _f.createdAt.toString(Qt::ISODateWithMs) },
        { QStringLiteral("space_type"), _f.spaceType },
        { QStringLiteral("avatar_url"), _f.avatarUrl },
        { QStringLiteral("avatar_urls"), avatarUrlsJson(_f.avatarUrls) },
        { QStringLiteral("allow_invite_links"), _f.allowInviteLinks },
    };
    if (_f.limits)
        json.insert(QStringLiteral("limits"), _f.limits->toJson());
    return json;
}

Space Space::copyWith(const Changes &changes) const
{
    // An unset change means keep, while a set but empty text does replace. To remove an avatar,
    // pass both an empty avatarUrl and empty avatarUrls, because hasAvatar looks at all of them.
    Fields f = _f;
    if (changes.allowInviteLinks)
        f.allowInviteLinks = *changes.allowInviteLinks;
    if (changes.avatarUrl)
        f.avatarUrl = *changes.avatarUrl;
    if (changes.avatarUrls)
        f.avatarUrls = *changes.avatarUrls;
    return Space(std::move(f));
}

bool Space::isSameSnapshot(const Space &other) const
{
    // When only the limits or the creation time differ, this still returns true, so it cannot
    // serve to detect new limits. A field added to Space has to be added here to count as a
    // change.
    return _f.spaceId == other._f.spaceId && _f.name == other._f.name && _f.slug == other._f.slug
        && _f.description == other._f.description && _f.ownerId == other._f.ownerId
        && _f.spaceType == other._f.spaceType && _f.avatarUrl == other._f.avatarUrl
        && _f.avatarUrls == other._f.avatarUrls && _f.allowInviteLinks == other._f.allowInviteLinks;
}

bool Space::hasAvatar() const
{
    // One non-empty address of any size is enough.
    return !_f.avatarUrl.isEmpty() || !_f.avatarUrls.large().isEmpty() || !_f.avatarUrls.medium().isEmpty()
        || !_f.avatarUrls.small().isEmpty();
}

QString Space::toString() const
{
    return QStringLiteral("Space(spaceId: %1, name: %2, type: %3)").arg(_f.spaceId, _f.name, _f.spaceType);
}
