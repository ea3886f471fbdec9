#pragma once

#include "domain/entities/file_attachment.h"
#include "domain/entities/meme_attachment.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QList>

// A message's "attachments" list sorted into files and catalogue items.
struct MessageAttachments
{
    QList<FileAttachment> files;
    QList<MemeAttachment> memes;

    // Objects whose "type" is "meme" become memes, every other object a file;
    // entries that are not objects are skipped, and a value that is not a
    // list gives two empty lists. A malformed entry throws json::TypeError.
    static MessageAttachments fromJson(const QJsonValue &value);
    // The files followed by the memes.
    QJsonArray toJson() const;
    bool isEmpty() const { return files.isEmpty() && memes.isEmpty(); }
};
