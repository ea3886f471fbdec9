// Cost of reading and writing the message record: Message::fromJson and
// Message::toJson over 10,000 messages shaped like a busy conversation's
// page (mentions, delivery statuses, reactions, attachments, a parent, a
// thread). Prints its numbers; it asserts nothing and is not part of the tests.

#include "bench_support.h"
#include "domain/entities/message.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using bench_support::print;

// The figures are per message over this many, so a single slow record hardly shows.
constexpr int kMessages = 10000;
// Measured rounds, with one warm-up run on top. An odd number makes the median a time that was
// really measured.
constexpr int kRounds = 5;

// The optional parts depend on i: 2,500 messages have attachments, 2,000 a parent and 1,000 a
// thread. Since 10 is a multiple of 5, each message with a thread also has a parent, and every
// twentieth message has all three.
QJsonObject sampleMessage(int i)
{
    QJsonObject json {
        { "message_id", QStringLiteral("m-%1").arg(i) },
        { "conversation_id", "c-42" },
        { "space_id", "s-1" },
        { "msg_index", i + 1 },
        { "author_id", QStringLiteral("u-%1").arg(i % 7) },
        { "author_name", "ann" },
        { "author_first_name", "Анна" },
        { "author_last_name", "Lee" },
        { "author_avatar_url", "https://cdn.example/a.png" },
        { "text", "Привет! Это **сообщение** для замера, с @упоминанием и [ссылкой](https://example.com)." },
        { "mentions", QJsonArray { "u-2" } },
        { "mention_details",
            QJsonArray { QJsonObject { { "type", "user" }, { "target_id", "u-2" }, { "display_name", "@bob" } } } },
        { "sent_at", "2024-03-05T10:20:30.123456Z" },
        { "status", "delivered" },
        { "delivery_statuses",
            QJsonArray {
                QJsonObject { { "recipient_id", "u-2" }, { "status", "read" }, { "read_at", "2024-03-05T10:21:00Z" } },
                QJsonObject { { "recipient_id", "u-3" }, { "status", "delivered" } } } },
        { "reaction_count", 3 },
        { "reactions",
            QJsonArray { QJsonObject { { "reaction_key", "like" }, { "reaction_value", "👍" }, { "count", 3 },
                { "reacted_by_me", true },
                { "users", QJsonArray { QJsonObject { { "user_id", "u-2" }, { "username", "bob" } } } } } } },
    };
    // The second entry has an item_id and no file fields, so the reader meets two shapes of
    // attachment in one list.
    if (i % 4 == 0) {
        json.insert("attachments",
            QJsonArray { QJsonObject { { "file_id", QStringLiteral("f-%1").arg(i) }, { "file_name", "photo.jpg" },
                             { "mime_type", "image/jpeg" }, { "file_size", 245760 }, { "file_type", "image" },
                             { "width", 1280 }, { "height", 960 } },
                QJsonObject { { "type", "meme" }, { "item_id", "g-1" } } });
    }
    // The parent is the message before: message 5 points to m-4. The clamp stops message 0 from
    // naming an index of -1, so it names m-0, its own id.
    if (i % 5 == 0) {
        json.insert("parent_message",
            QJsonObject { { "message_id", QStringLiteral("m-%1").arg(std::max(0, i - 1)) }, { "text", "Вопрос" },
                { "author_name", "bob" }, { "sent_at", "2024-03-05T10:19:00Z" } });
    }
    if (i % 10 == 0) {
        json.insert("thread",
            QJsonObject { { "thread_id", QStringLiteral("t-%1").arg(i) }, { "title", "Обсуждение" },
                { "reply_count", 12 }, { "unread_count", 2 }, { "last_read_index", 9 },
                { "updated_at", "2024-03-05T11:00:00Z" } });
    }
    return json;
}

// Takes a copy, so sorting leaves the caller's values in round order. The list must not be empty;
// for an even count it returns the upper of the two middle values.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // All the JSON is built once, ahead of the rounds, so reading is timed on ready objects and
    // each round gets the same input.
    QList<QJsonObject> maps;
    maps.reserve(kMessages);
    qsizetype bytes = 0;
    for (int i = 0; i < kMessages; ++i) {
        maps.append(sampleMessage(i));
        bytes += QJsonDocument(maps.last()).toJson(QJsonDocument::Compact).size();
    }
    print(QStringLiteral("Message record benchmark: %1 messages, %2 bytes of JSON on average, median of %3 rounds")
              .arg(kMessages)
              .arg(bytes / kMessages)
              .arg(kRounds));

    std::vector<double> readMs;
    std::vector<double> writeMs;
    // Collects a size from every toJson result and is printed at the end, so the compiler can't
    // drop the calls as unused.
    qsizetype sink = 0;
    QList<Message> messages;
    // Runs six times for five measured rounds, because round 0 is thrown away.
    for (int round = 0; round <= kRounds; ++round) {
        // Destroying the last round's messages and reserving room for the new ones happen before
        // the timer starts, so neither that nor growth of the list is charged to fromJson.
        messages.clear();
        messages.reserve(kMessages);
        QElapsedTimer timer;
        timer.start();
        for (const QJsonObject &map : maps)
            messages.append(Message::fromJson(map));
        const double read = timer.nsecsElapsed() / 1e6;

        timer.restart();
        // Writes the messages just read, so this loop depends on the one before it and can't be
        // run first.
        for (const Message &message : messages)
            sink += message.toJson().size();
        const double write = timer.nsecsElapsed() / 1e6;
        // Skipped only after both loops have run, so reading and writing are both warmed up.
        if (round == 0)
            continue; // warm-up
        readMs.push_back(read);
        writeMs.push_back(write);
    }
    const double read = median(readMs);
    const double write = median(writeMs);
    // A median of 50 ms would give 50 * 1000 / 10,000 = 5 us a message and 10,000 * 1000 / 50 =
    // 200,000 messages a second.
    print(QStringLiteral("  Message::fromJson: %1 ms for %2 messages, %3 us/message, %4 messages/s")
              .arg(read, 0, 'f', 1)
              .arg(kMessages)
              .arg(read * 1000.0 / kMessages, 0, 'f', 2)
              .arg(kMessages * 1000.0 / read, 0, 'f', 0));
    print(QStringLiteral("  Message::toJson:   %1 ms for %2 messages, %3 us/message, %4 messages/s")
              .arg(write, 0, 'f', 1)
              .arg(kMessages)
              .arg(write * 1000.0 / kMessages, 0, 'f', 2)
              .arg(kMessages * 1000.0 / write, 0, 'f', 0));
    // The warm-up round is in this sum too. It only uses the results and measures nothing.
    print(QStringLiteral("  (checksum %1)").arg(sink % 10));
    return 0;
}
