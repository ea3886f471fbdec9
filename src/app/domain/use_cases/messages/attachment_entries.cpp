/*
 * Turns attachment data into the JSON objects that a send or an edit carries. One function copies
 * ready key and value pairs, the other writes a fixed set of fields for a meme. Both keep the
 * input's order and give one object per input item, so an empty input gives an empty list.
 */
#include "domain/use_cases/messages/attachment_entries.h"

#include <QJsonObject>

AttachmentEntries attachmentEntriesFrom(const QList<AttachmentEntryKeys> &entries)
{
    AttachmentEntries result;
    result.reserve(entries.size());
    for (const AttachmentEntryKeys &keys : entries) {
        QJsonObject object;
        // QJsonObject holds a key once: if a key comes twice in the list, the later value replaces
        // the earlier one.
        for (const auto &[key, value] : keys)
            object.insert(key, value);
        result << object;
    }
    return result;
}

AttachmentEntries memeAttachmentEntries(const QList<MemeAttachment> &memes)
{
    AttachmentEntries entries;
    entries.reserve(memes.size());
    for (const MemeAttachment &meme : memes) {
        QJsonObject entry;
        entry.insert(QStringLiteral("type"), QStringLiteral("meme"));
        entry.insert(QStringLiteral("item_id"), meme.itemId());
        entry.insert(QStringLiteral("content_type"), meme_content_type::name(meme.contentType()));
        entry.insert(QStringLiteral("provider"), meme.provider());
        entry.insert(QStringLiteral("title"), meme.title());
        entry.insert(QStringLiteral("original_url"), meme.originalUrl());
        entry.insert(QStringLiteral("thumbnail_url"), meme.thumbnailUrl());
        entry.insert(QStringLiteral("width"), meme.width());
        entry.insert(QStringLiteral("height"), meme.height());
        entry.insert(QStringLiteral("mime_type"), meme.mimeType());
        entries.append(entry);
    }
    return entries;
}
