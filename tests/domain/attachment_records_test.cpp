/*
 * Checks how file and meme attachments are read from JSON, copied, compared and written back, and
 * how a mixed list is split between the two. The records share one approach: missing keys get
 * defaults, unknown words fall back to a default kind, fractions are cut off, and a value of the
 * wrong JSON type throws. Writing is not a mirror of reading: a meme has two output shapes and the
 * list is regrouped, so a round trip can change the kind of a meme and the order of entries.
 */
#include "core/json/json_read.h"
#include "domain/entities/file_attachment.h"
#include "domain/entities/meme_attachment.h"
#include "domain/entities/message_attachments.h"

#include "record_json.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

TEST(FileAttachmentTest, ReadsDefaultsStatusAndTruncatedNumbers)
{
    const FileAttachment empty = FileAttachment::fromJson({});
    EXPECT_EQ(empty.fileId(), "");
    EXPECT_EQ(empty.fileSize(), 0);
    EXPECT_EQ(empty.fileType(), "other");
    EXPECT_EQ(empty.status(), FileAttachmentStatus::ready);
    EXPECT_EQ(empty.width(), std::nullopt);
    EXPECT_FALSE(empty.hasDirectUrl());
    // Unset optional fields such as width are left out of the output. Writing a further key for an
    // empty record would break this count.
    EXPECT_EQ(empty.toJson().size(), 6);

    struct Case
    {
        QJsonObject json;
        FileAttachmentStatus status;
    };
    // Matching is case-sensitive, and an unknown word counts as ready. "UPLOADING" is therefore
    // ready, not uploading.
    const std::vector<Case> statuses {
        { { { "status", "UPLOADING" } }, FileAttachmentStatus::ready },
        { { { "status", "uploading" } }, FileAttachmentStatus::uploading },
        { { { "status", "failed" } }, FileAttachmentStatus::failed },
        { { { "status", "ready" } }, FileAttachmentStatus::ready },
        { { { "status", "gone" } }, FileAttachmentStatus::ready },
    };
    for (const Case &c : statuses) {
        SCOPED_TRACE(compactJson(c.json));
        EXPECT_EQ(FileAttachment::fromJson(c.json).status(), c.status);
    }

    // Numbers are truncated, not rounded: 1536.9 gives 1536 and 640.7 gives 640. No file_type is
    // given, so the image test has to rest on the MIME type, and an empty url counts as no direct
    // url.
    const FileAttachment image = FileAttachment::fromJson({ { "file_id", "f1" }, { "file_size", 1536.9 },
        { "mime_type", "image/png" }, { "width", 640.7 }, { "height", 480 }, { "url", "" } });
    EXPECT_EQ(image.fileSize(), 1536);
    EXPECT_EQ(image.width(), 640);
    EXPECT_TRUE(image.isImage());
    EXPECT_FALSE(image.hasDirectUrl());
    EXPECT_TRUE(FileAttachment::fromJson({ { "file_type", "video" } }).isVideo());
    EXPECT_TRUE(FileAttachment::fromJson({ { "mime_type", "audio/ogg" } }).isAudio());

    // An unknown status word is tolerated, but a status that is not text throws, and so do numbers
    // sent as text.
    for (const QJsonObject &bad : std::vector<QJsonObject> { { { "file_id", 1 } }, { { "file_size", "12" } },
             { { "status", true } }, { { "width", "640" } }, { { "url", 5 } } }) {
        SCOPED_TRACE(compactJson(bad));
        EXPECT_THROW(FileAttachment::fromJson(bad), json::TypeError);
    }
}

TEST(FileAttachmentTest, CopyTakesStatusAndOnlyGivenDimensions)
{
    const FileAttachment uploading = FileAttachment::fromJson(
        { { "file_id", "f1" }, { "file_name", "a.png" }, { "status", "uploading" }, { "width", 10 } });
    // Dimensions left out of the call keep their old value: the width stays 10 and the height
    // stays unset. A copy cannot clear a dimension this way.
    const FileAttachment ready = uploading.copyWith(FileAttachmentStatus::ready);
    EXPECT_EQ(ready.status(), FileAttachmentStatus::ready);
    EXPECT_EQ(ready.width(), 10);
    EXPECT_EQ(ready.height(), std::nullopt);
    const FileAttachment sized = uploading.copyWith(FileAttachmentStatus::failed, 800, 600);
    EXPECT_EQ(sized.width(), 800);
    EXPECT_EQ(sized.height(), 600);
    EXPECT_EQ(sized.fileName(), "a.png");
    // The two differ in status and size and are still equal, so comparing records cannot reveal a
    // finished upload or a new size.
    EXPECT_EQ(uploading, sized); // same file id
    EXPECT_EQ(sized.toString(), "FileAttachment(id: f1, name: a.png, status: failed)");
}

TEST(MemeAttachmentTest, ReadsFallbackKeysAndWritesTwoShapes)
{
    struct Case
    {
        QJsonObject json;
        MemeContentType type;
        QString title;
    };
    // content_type is preferred to file_type, and title to file_name; the second key of each pair
    // is used when the first is absent. A word that is not a known kind gives gif, which covers
    // both "video" and the wrongly cased "Meme".
    const std::vector<Case> cases {
        { { { "content_type", "video" } }, MemeContentType::gif, "" },
        { { { "file_type", "sticker" } }, MemeContentType::sticker, "" },
        { { { "content_type", "clip" }, { "file_type", "sticker" } }, MemeContentType::clip, "" },
        { { { "content_type", "Meme" } }, MemeContentType::gif, "" },
        { { { "file_name", "cat.gif" } }, MemeContentType::gif, "cat.gif" },
        { { { "title", "dog" }, { "file_name", "cat.gif" } }, MemeContentType::gif, "dog" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(compactJson(c.json));
        const MemeAttachment meme = MemeAttachment::fromJson(c.json);
        EXPECT_EQ(meme.contentType(), c.type);
        EXPECT_EQ(meme.title(), c.title);
    }
    EXPECT_THROW(MemeAttachment::fromJson({ { "width", "1" } }), json::TypeError);
    EXPECT_THROW(MemeAttachment::fromJson({ { "content_type", 3 } }), json::TypeError);

    // Without a file id the meme is written as a bare reference to its catalogue item; the title,
    // kind and width are read but not sent.
    const MemeAttachment catalogue = MemeAttachment::fromJson(
        { { "item_id", "i1" }, { "content_type", "sticker" }, { "title", "Wave" }, { "width", 100.9 } });
    EXPECT_EQ(catalogue.width(), 100);
    EXPECT_EQ(catalogue.toJson(), (QJsonObject { { "type", "meme" }, { "item_id", "i1" } }));

    // With a file id the other shape is written: the item id and the provider are dropped, the
    // title goes out as file_name, and file_type is the fixed word meme instead of the sticker
    // kind.
    const MemeAttachment stored = MemeAttachment::fromJson({ { "item_id", "i1" }, { "file_id", "f9" },
        { "content_type", "sticker" }, { "provider", "p" }, { "title", "Wave" }, { "original_url", "o" },
        { "thumbnail_url", "t" }, { "width", 100 }, { "height", 50 }, { "mime_type", "image/gif" } });
    const QJsonObject written = stored.toJson();
    EXPECT_EQ(written,
        (QJsonObject { { "type", "meme" }, { "file_id", "f9" }, { "file_type", "meme" }, { "file_name", "Wave" },
            { "mime_type", "image/gif" }, { "width", 100 }, { "height", 50 }, { "original_url", "o" },
            { "thumbnail_url", "t" } }));
    // Reading that output back goes through the fallback keys. The title survives by way of
    // file_name, but the kind changes from sticker to meme, so code that needs the original kind
    // must not take it from written JSON.
    const MemeAttachment reread = MemeAttachment::fromJson(written);
    EXPECT_EQ(reread.contentType(), MemeContentType::meme);
    EXPECT_EQ(reread.title(), "Wave");

    // Identity: the file id when there is one, else the item id.
    EXPECT_EQ(MemeAttachment::fromJson({ { "item_id", "a" }, { "file_id", "f" } }),
        MemeAttachment::fromJson({ { "item_id", "b" }, { "file_id", "f" } }));
    // With no file id on either side the item ids are compared; two empty file ids must not make
    // different items equal.
    EXPECT_NE(MemeAttachment::fromJson({ { "item_id", "a" } }), MemeAttachment::fromJson({ { "item_id", "b" } }));
    EXPECT_EQ(stored.toString(), "MemeAttachment(itemId: i1, fileId: f9, type: sticker)");
}

TEST(MessageAttachmentsTest, SortsEntriesByTypeAndSkipsNonObjects)
{
    // Only the exact text "meme" selects a meme. A missing type, a type that is not text and
    // "MEME" all go to the files, and the bare 5 is dropped, so five entries give one meme and
    // three files.
    const MessageAttachments sorted = MessageAttachments::fromJson(QJsonArray {
        QJsonObject { { "type", "meme" }, { "file_id", "f1" }, { "mime_type", "image/gif" } },
        QJsonObject { { "file_id", "f2" } },
        5,
        QJsonObject { { "type", 7 }, { "file_id", "f3" } },
        QJsonObject { { "type", "MEME" }, { "file_id", "f4" } },
    });
    ASSERT_EQ(sorted.memes.size(), 1);
    EXPECT_EQ(sorted.memes[0].fileId(), "f1");
    ASSERT_EQ(sorted.files.size(), 3);
    EXPECT_EQ(sorted.files[0].fileId(), "f2");
    EXPECT_EQ(sorted.files[1].fileId(), "f3");
    EXPECT_EQ(sorted.files[2].fileId(), "f4");
    // The meme came first in the input, yet f2 is written first, so positions in the list do not
    // survive a round trip.
    EXPECT_EQ(sorted.toJson().first().toObject().value("file_id"), "f2"); // files before memes

    for (const QJsonValue &notList : { QJsonValue(QJsonObject {}), QJsonValue("x"), QJsonValue() })
        EXPECT_TRUE(MessageAttachments::fromJson(notList).isEmpty());
    // Entries that are not objects are skipped, but an object with a wrongly typed field is not:
    // its exception escapes and the whole list is lost.
    EXPECT_THROW(MessageAttachments::fromJson(QJsonArray { QJsonObject { { "file_size", "big" } } }), json::TypeError);
}
