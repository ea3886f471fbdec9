/*
 * Splits a message's JSON attachment list into two typed lists and writes them back as one array.
 */
#include "domain/entities/message_attachments.h"

MessageAttachments MessageAttachments::fromJson(const QJsonValue &value)
{
    MessageAttachments result;
    if (!value.isArray())
        return result;
    const QJsonArray entries = value.toArray();
    for (const QJsonValue &entry : entries) {
        if (!entry.isObject())
            continue;
        const QJsonObject object = entry.toObject();
        const QJsonValue type = object.value(QStringLiteral("type"));
        if (type.isString() && type.toString() == QLatin1String("meme"))
            result.memes.append(MemeAttachment::fromJson(object));
        else
            result.files.append(FileAttachment::fromJson(object));
    }
    return result;
}

QJsonArray MessageAttachments::toJson() const
{
    QJsonArray list;
    // The interleaving of the two kinds is not kept: [meme, file] read by fromJson() comes back as
    // [file, meme], while the order within each kind stays.
    for (const FileAttachment &file : files)
        list.append(file.toJson());
    for (const MemeAttachment &meme : memes)
        list.append(meme.toJson());
    return list;
}
