// The router between the link's frames and the typed server events.

#include "console_capture.h"
#include "core/config/api_config.h"
#include "core/events/event_bus.h"
#include "data/datasources/web_socket_client_impl.h"
#include "data/realtime/integration_event_rows.h"
#include "data/realtime/message_event_rows.h"
#include "data/realtime/server_event_router.h"
#include "data/realtime/space_event_rows.h"
#include "domain/events/message_server_events.h"
#include "domain/events/poll_events.h"
#include "domain/events/space_server_events.h"
#include "fake_server.h"
#include "wait.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

using namespace server;

// Every typed event the space rows produce, in arrival order, as "type:detail".
class SpaceEventLog
{
public:
    // Each handler captures `this` and appends to `seen`, so the log must stay at one address
    // while its subscriptions live. Event types with no handler here, such as `SpaceTagsUpdated`,
    // leave no trace in `seen`.
    explicit SpaceEventLog(ServerEventStream &stream)
    {
        keep(stream.on<SpaceCreated>([this](const SpaceCreated &e) { seen << "created:" + e.space.spaceId(); }));
        // Updates are logged by name where creations are logged by id, so two updates of the same
        // space stay distinguishable: names A and B give "updated:A" and "updated:B".
        keep(stream.on<SpaceUpdated>([this](const SpaceUpdated &e) { seen << "updated:" + e.space.name(); }));
        // The slash is written even when the join type is empty, so a frame that carries just
        // space_id "s2" gives "joined:s2/".
        keep(stream.on<SpaceMemberJoined>(
            [this](const SpaceMemberJoined &e) { seen << "joined:" + e.spaceId + "/" + e.joinType; }));
        // The count is filled in first. Its digits cannot contain a place marker, so the second
        // `arg` is sure to land on %2. A count of 2 with ids a and 7 gives "accepted:2:a,7".
        keep(stream.on<SpaceInvitationsAccepted>([this](const SpaceInvitationsAccepted &e) {
            seen << QStringLiteral("accepted:%1:%2").arg(e.acceptedCount).arg(e.spaceIds.join(','));
        }));
        keep(stream.on<SpaceJoinRequested>(
            [this](const SpaceJoinRequested &e) { seen << "requested:" + e.displayName; }));
        keep(stream.on<SpaceInviteLinkCreated>(
            [this](const SpaceInviteLinkCreated &e) { seen << "link:" + e.link.linkId(); }));
        // The flag is spelled out as a word, which makes its default visible: a frame without
        // allow_invite_links is expected to give "allow:yes".
        keep(stream.on<SpaceAllowInviteLinksUpdated>([this](const SpaceAllowInviteLinksUpdated &e) {
            seen << QStringLiteral("allow:%1").arg(e.allowInviteLinks ? "yes" : "no");
        }));
    }

    // Public so that a test can both compare the list and clear it between frames. It is declared
    // before `_subscriptions`, and members are destroyed in reverse order, so the subscriptions go
    // first while the list they write to still exists.
    QStringList seen;

private:
    // Takes the subscription by value and moves it into the vector, so the log owns it from then
    // on and the caller has nothing to hold or release.
    void keep(EventSubscription s) { _subscriptions.push_back(std::move(s)); }
    std::vector<EventSubscription> _subscriptions;
};

// Every record the space rows produce, with each field it carries, as "kind:field|field|...".
class SpaceRecordLog
{
public:
    // Registers one formatter per event type through `add`, which supplies the prefix and the
    // separators. The field order in a formatter is the order the expected strings rely on, so
    // moving a field here means changing the matching cases in the test table.
    explicit SpaceRecordLog(ServerEventStream &stream)
    {
        add<SpaceCreated>(stream, "created", [](const SpaceCreated &e) { return spaceText(e.space); });
        add<SpaceUpdated>(stream, "updated", [](const SpaceUpdated &e) { return spaceText(e.space); });
        add<SpaceAvatarVariantsReady>(
            stream, "variants", [](const SpaceAvatarVariantsReady &e) { return QStringList { e.spaceId }; });
        // The ids are joined with commas inside a single field, so the number of "|" separators
        // does not depend on the list. Ids s1 and s2 with count 2 give "accepted:2|s1,s2", and an
        // empty frame gives "accepted:0|".
        add<SpaceInvitationsAccepted>(stream, "accepted", [](const SpaceInvitationsAccepted &e) {
            return QStringList { QString::number(e.acceptedCount), e.spaceIds.join(',') };
        });
        // These are plain strings, so an absent or null field shows as empty text and not as a
        // marker. A null space_id with join_type "link" and no request_id reads "joined:||link".
        add<SpaceMemberJoined>(stream, "joined", [](const SpaceMemberJoined &e) {
            return QStringList { e.spaceId, e.requestId, e.joinType };
        });
        add<SpaceInvitationReceived>(stream, "invited", [](const SpaceInvitationReceived &e) {
            return QStringList { e.spaceId, e.inviterId, e.spaceName };
        });
        add<SpaceInviteLinkCreated>(
            stream, "link-created", [](const SpaceInviteLinkCreated &e) { return linkText(e.link); });
        add<SpaceInviteLinkUpdated>(
            stream, "link-updated", [](const SpaceInviteLinkUpdated &e) { return linkText(e.link); });
        add<SpaceInviteLinkUsed>(stream, "link-used", [](const SpaceInviteLinkUsed &e) {
            return QStringList { e.spaceId, e.linkId, e.requestId };
        });
        add<SpaceInviteLinkRevoked>(stream, "link-revoked", [](const SpaceInviteLinkRevoked &e) {
            return QStringList { e.spaceId, e.linkId };
        });
        // The last field shows which of two keys supplied the name. A frame with both display_name
        // "Анна" and user_display_name "Аня" is expected to show "Анна"; with the second key alone
        // it shows "Аня".
        add<SpaceJoinRequested>(stream, "requested", [](const SpaceJoinRequested &e) {
            return QStringList { e.spaceId, e.linkId, e.requestId, e.userId, e.displayName };
        });
        add<SpaceJoinApproved>(stream, "approved", [](const SpaceJoinApproved &e) {
            return QStringList { e.spaceId, e.requestId };
        });
        add<SpaceJoinRejected>(stream, "rejected", [](const SpaceJoinRejected &e) {
            return QStringList { e.spaceId, e.requestId, e.reason, e.reasonCode };
        });
        // Both outcomes of the flag are written out, so a flag that was read as false
        // ("allow:s1|no") cannot be confused with one that fell back to its default
        // ("allow:|yes").
        add<SpaceAllowInviteLinksUpdated>(stream, "allow", [](const SpaceAllowInviteLinksUpdated &e) {
            return QStringList { e.spaceId, e.allowInviteLinks ? "yes" : "no" };
        });
        add<SpaceTagsUpdated>(stream, "tags", [](const SpaceTagsUpdated &e) { return QStringList { e.spaceId }; });
    }

    QStringList seen;

private:
    // Shared by the created and updated records, so a difference between their strings comes from
    // the event and not from the formatting. The flag is shown as words, and a frame that omits it
    // is expected to give "links".
    static QStringList spaceText(const Space &space)
    {
        return { space.spaceId(), space.name(), space.allowInviteLinks() ? "links" : "no links" };
    }
    // Shared by the link-created and link-updated records. The same link must give
    // "l1|s1|Команда|3" whether it came nested under "link" or as the payload itself, and one
    // formatter makes that comparison exact.
    static QStringList linkText(const SpaceInviteLink &link)
    {
        return { link.linkId(), link.spaceId(), link.fields().label, QString::number(link.fields().usesCount) };
    }
    // Subscribes to event type `E` and records it as the kind, a colon and the formatter's fields
    // joined by "|". `E` is given explicitly at the call, while the formatter's type is deduced,
    // so each lambda can be passed as it is.
    template <typename E, typename Text> void add(ServerEventStream &stream, const char *kind, Text text)
    {
        // The handler outlives this call, so it captures by value. For `kind` that copies just the
        // pointer, which is why callers must pass a string literal or other text that lives as
        // long as the subscription.
        _subscriptions.push_back(stream.on<E>(
            [this, kind, text](const E &e) { seen << QString::fromLatin1(kind) + ":" + text(e).join('|'); }));
    }
    std::vector<EventSubscription> _subscriptions;
};

// A field as the table shows it: "-" absent, "!" of the wrong kind, else its value.
QString fieldText(const Field<QString> &field)
{
    // The unreadable test has to come first. `orNone` gives nothing for a value of the wrong kind
    // as well as for an absent one, so asking it first would turn "!" into "-".
    return field.isUnreadable() ? QStringLiteral("!") : field.orNone().value_or(QStringLiteral("-"));
}

// The middle test asks whether a number is there, not whether it is nonzero, because `orNone` is
// tested as an optional. A reaction_count of 0 therefore prints "0" and stays distinct from an
// absent count, which prints "-".
QString fieldText(const Field<qint64> &field)
{
    return field.isUnreadable() ? QStringLiteral("!")
        : field.orNone()        ? QString::number(*field.orNone())
                                : QStringLiteral("-");
}

// Two different questions are asked of `orNone`: the outer test is whether a flag was given, the
// starred one is its value. Dropping the star would print "yes" for a flag that was given as
// false.
QString fieldText(const Field<bool> &field)
{
    return field.isUnreadable() ? QStringLiteral("!")
        : field.orNone()        ? QString::fromLatin1(*field.orNone() ? "yes" : "no")
                                : QStringLiteral("-");
}

// A time arrives as a plain optional with no unreadable state, so text that is not a time, such as
// "soon", shows as "-" just like a missing one. Converting to UTC keeps the text independent of
// the time zone of the machine that runs the test.
QString fieldText(const std::optional<QDateTime> &time)
{
    return time ? time->toUTC().toString(Qt::ISODate) : QStringLiteral("-");
}

// Any other field: "-", "!", or what `text` makes of its value.
template <typename T, typename Text> QString fieldText(const Field<T> &field, Text text)
{
    // `text` runs only when a readable value exists, so it needs no check of its own. An empty
    // list is still a value and is passed on, which can leave an empty field where "-" would mean
    // absent.
    return field.isUnreadable() ? QStringLiteral("!") : field.orNone() ? text(*field.orNone()) : QStringLiteral("-");
}

// Writes nine fields joined by "|". The last is the nested edit, rendered by the same function
// inside parentheses, so the recursion ends at an edit that carries no `message`. An inner edit
// reads, for example, "(m2|c1|inner|-|-|-|{}|high|-)", where the final "-" is that end.
QString editText(const MessageEdited &e)
{
    // Files and memes are counted separately. A list with one file, one meme and the number 3 is
    // expected to give "1+1", which shows that the stray entry joins neither list and does not
    // make the whole field unreadable.
    const QString attachments = fieldText(e.attachments, [](const MessageAttachments &lists) {
        return QStringLiteral("%1+%2").arg(lists.files.size()).arg(lists.memes.size());
    });
    // Four outcomes are told apart, and the order of the tests matters: not given is "-", given
    // but invalid is "!", an explicit null is "null", and otherwise the text itself is shown. So
    // 42 gives "!", a JSON null gives "null" and "{}" gives "{}".
    const QString metadata = !e.botMetadataGiven ? QStringLiteral("-")
        : e.botMetadataInvalid                   ? QStringLiteral("!")
                                                 : e.botMetadataJson.value_or(QStringLiteral("null"));
    // Severity has no invalid state, unlike the metadata above. A severity of 3 is expected to
    // count as not given and show "-", while the text "high" shows as itself.
    const QString severity = e.severityGiven ? e.severity.value_or(QStringLiteral("null")) : QStringLiteral("-");
    return QStringList { fieldText(e.messageId), fieldText(e.conversationId), fieldText(e.text), fieldText(e.editedAt),
        fieldText(e.mentionDetails, [](const QList<MentionDetail> &list) { return QString::number(list.size()); }),
        attachments, metadata, severity, e.message ? QStringLiteral("(") + editText(*e.message) + ")" : "-" }
        .join('|');
}

// Follows the same scheme as `editText` with three fields. An outer conversation_id of 4 and a
// readable inner deletion give "m1|!|(m1|c1|-)", so a bad key outside does not hide the good one
// inside.
QString deleteText(const MessageDeleted &e)
{
    return QStringList { fieldText(e.messageId), fieldText(e.conversationId),
        e.message ? QStringLiteral("(") + deleteText(*e.message) + ")" : "-" }
        .join('|');
}

// Every record the message rows produce, in arrival order, as "kind:field|field|...".
class MessageEventLog
{
public:
    // Unlike the space logs, most formatters here go through `fieldText`, because these events
    // keep absent and wrong-kind keys apart instead of replacing them with defaults. Several kinds
    // resemble each other: "read" is about one message and a recipient, "conv-read" about a whole
    // conversation and its reader.
    explicit MessageEventLog(ServerEventStream &stream)
    {
        add<MessageNew>(stream, "new", [](const MessageNew &e) {
            // The parsed message and the raw map are shown side by side because they can differ:
            // "-" in the first field with a key count in the fifth means the map was there but did
            // not read as a message. The raw map is shown by its number of keys, which is enough
            // to tell which object was kept.
            return QStringList { e.message ? e.message->id() + "@" + e.message->conversationId() : "-",
                fieldText(e.conversationId), fieldText(e.msgIndex), fieldText(e.spaceId),
                fieldText(e.wireMessage, [](const QJsonObject &o) { return QString::number(o.size()); }),
                fieldText(e.authorId), e.mentionedUserIds.join(',') + (e.mentionsEveryone ? "+all" : "") };
        });
        add<MessageDelivered>(stream, "delivered", [](const MessageDelivered &e) {
            return QStringList { fieldText(e.messageId), fieldText(e.conversationId), fieldText(e.recipientId),
                fieldText(e.deliveredAt) };
        });
        add<MessageRead>(stream, "read", [](const MessageRead &e) {
            return QStringList { fieldText(e.messageId), fieldText(e.conversationId), fieldText(e.recipientId),
                fieldText(e.readAt) };
        });
        add<MessageFailed>(stream, "failed", [](const MessageFailed &e) {
            return QStringList { fieldText(e.messageId), fieldText(e.conversationId), fieldText(e.recipientId),
                fieldText(e.failedAt), fieldText(e.errorMessage) };
        });
        add<ConversationRead>(stream, "conv-read", [](const ConversationRead &e) {
            return QStringList { fieldText(e.conversationId), fieldText(e.readerId), fieldText(e.lastReadIndex),
                fieldText(e.readAt), fieldText(e.spaceId) };
        });
        add<MessageEdited>(stream, "edited", [](const MessageEdited &e) { return QStringList { editText(e) }; });
        add<MessageDeleted>(stream, "deleted", [](const MessageDeleted &e) { return QStringList { deleteText(e) }; });
        add<MessageMentionRead>(stream, "mention-read", [](const MessageMentionRead &e) {
            return QStringList { fieldText(e.messageId), fieldText(e.conversationId) };
        });
        // One "thread" object is shown twice, as counts whose keys are read separately and as a
        // summary that reads as a whole or not at all. With title 5 and unread_count 1.5 the
        // counts still give "t1,!,-,-" while the summary is just "!".
        add<MessageUpdate>(stream, "update", [](const MessageUpdate &e) {
            return QStringList { fieldText(e.messageId), fieldText(e.conversationId),
                fieldText(e.thread,
                    [](const ThreadCounts &t) {
                        // Joined with commas, not "|", so the four counts remain one field of the
                        // outer record.
                        return QStringList { fieldText(t.threadId), fieldText(t.unreadCount), fieldText(t.replyCount),
                            fieldText(t.lastAuthorId) }
                            .join(',');
                    }),
                fieldText(e.threadInfo, [](const ThreadInfo &t) { return t.threadId() + "/" + t.title(); }) };
        });
        add<ThreadCreated>(stream, "thread-created", [](const ThreadCreated &e) {
            return QStringList { fieldText(e.rootMessageId), fieldText(e.threadId), fieldText(e.title) };
        });
        add<MessageAttachmentUpdated>(stream, "attachment", [](const MessageAttachmentUpdated &e) {
            return QStringList { fieldText(e.messageId), fieldText(e.conversationId), fieldText(e.fileId),
                fieldText(e.status), fieldText(e.width), fieldText(e.height) };
        });
        add<MessageReactionUpdated>(stream, "reaction", [](const MessageReactionUpdated &e) {
            return QStringList { fieldText(e.messageId), fieldText(e.conversationId),
                fieldText(e.reactions,
                    [](const QList<ReactionSummary> &list) {
                        // Writes each reaction as key, "x" and count, so "fire" counted twice
                        // gives "firex2". An empty list gives an empty field, which is what a
                        // frame without reactions is expected to show; "-" does not appear there.
                        QStringList keys;
                        for (const ReactionSummary &r : list)
                            keys << QStringLiteral("%1x%2").arg(r.reactionKey()).arg(r.count());
                        return keys.join(',');
                    }),
                fieldText(e.applied), fieldText(e.actorId), fieldText(e.messageAuthorId),
                fieldText(e.messageMsgIndex) };
        });
        add<MessageReactionPresetsUpdated>(stream, "presets",
            [](const MessageReactionPresetsUpdated &e) { return QStringList { fieldText(e.spaceId) }; });
        // The id occurs both as a field of its own and inside the conversation. When the name is 5
        // the conversation becomes "!" but the separate id still shows, as in "created:s1|!|c3|!".
        add<ConversationCreated>(stream, "created", [](const ConversationCreated &e) {
            return QStringList { fieldText(e.spaceId), fieldText(e.isDirect), fieldText(e.conversationId),
                fieldText(e.conversation, [](const Conversation &c) { return c.id() + "/" + c.name(); }) };
        });
        add<ConversationUpdated>(stream, "renamed", [](const ConversationUpdated &e) {
            return QStringList { fieldText(e.conversationId), fieldText(e.name) };
        });
        add<ConversationDeleted>(stream, "conv-deleted", [](const ConversationDeleted &e) {
            return QStringList { fieldText(e.conversationId), fieldText(e.spaceId) };
        });
        // Two frame types, conversation.unread_counts and conversation.unread_counts.updated, are
        // expected to arrive as this one event, so they share the kind "counts".
        add<ConversationUnreadCounts>(stream, "counts", [](const ConversationUnreadCounts &e) {
            return QStringList { fieldText(e.conversationId), fieldText(e.replyCount), fieldText(e.reactionCount),
                fieldText(e.attentionCursorMsgIndex), fieldText(e.spaceId) };
        });
        add<ThreadPinned>(stream, "pinned", [](const ThreadPinned &e) {
            return QStringList { fieldText(e.threadId), fieldText(e.conversationId),
                fieldText(e.thread, [](const ThreadInfo &t) {
                    // `ThreadInfo` holds plain values, so defaults show as numbers and not as "-".
                    // A pin frame without unread or last-read keys gives 0 and -1 there, and the
                    // parent is the frame's conversation:
                    // "План,4,0,-1,u1,2026-12-14T10:00:00Z,c1,pinned".
                    return QStringList { t.title(), QString::number(t.replyCount()), QString::number(t.unreadCount()),
                        QString::number(t.lastReadIndex()), t.pinnedBy().value_or("-"),
                        t.pinnedAt() ? t.pinnedAt()->toUTC().toString(Qt::ISODate) : "-",
                        t.parentConversationId().value_or("-"), t.isPinned() ? "pinned" : "not pinned" }
                        .join(',');
                }) };
        });
        add<ThreadUnpinned>(stream, "unpinned", [](const ThreadUnpinned &e) {
            return QStringList { fieldText(e.threadId), fieldText(e.conversationId) };
        });
        add<ThreadTitleUpdated>(stream, "retitled", [](const ThreadTitleUpdated &e) {
            return QStringList { fieldText(e.threadId), fieldText(e.title) };
        });
    }

    // Holds one entry per delivered record, in order. As in the space logs it is declared before
    // the subscriptions, so it is destroyed after them.
    QStringList seen;

private:
    template <typename E, typename Text> void add(ServerEventStream &stream, const char *kind, Text text)
    {
        // As in `SpaceRecordLog::add`, `kind` is kept as a bare pointer and must outlive the
        // subscription, while the formatter is copied into the handler.
        _subscriptions.push_back(stream.on<E>(
            [this, kind, text](const E &e) { seen << QString::fromLatin1(kind) + ":" + text(e).join('|'); }));
    }
    std::vector<EventSubscription> _subscriptions;
};

// The payload is taken as any JSON value and not as an object, so the tables can also build frames
// whose payload is a text or a list.
QJsonObject frame(const QString &type, const QJsonValue &payload)
{
    return { { "type", type }, { "payload", payload } };
}

// The members are built in declaration order, and `log` is initialised from `router`, so the
// router has to stay above it. Destruction runs the other way: the log with its subscriptions goes
// first, then the router, then the console capture.
class ServerEventRouterTest : public ::testing::Test
{
protected:
    // The rows are added after `log` has already subscribed, because members are built before
    // `SetUp` runs. Subscribing to an event type therefore must not depend on its row being
    // registered yet.
    void SetUp() override { addSpaceEventRows(router); }

    ConsoleCapture console;
    ServerEventRouter router;
    SpaceEventLog log { router };
};

// Uses the same rows as `ServerEventRouterTest` but the log that writes out whole records, so a
// field read from the wrong key shows up in the comparison.
class SpaceEventRowsTest : public ::testing::Test
{
protected:
    void SetUp() override { addSpaceEventRows(router); }

    ConsoleCapture console;
    ServerEventRouter router;
    SpaceRecordLog log { router };
};

// Registers the message rows alone, so the router in these tests knows message, conversation and
// thread frames but is given no space rows.
class MessageEventRowsTest : public ::testing::Test
{
protected:
    void SetUp() override { addMessageEventRows(router); }

    ConsoleCapture console;
    ServerEventRouter router;
    MessageEventLog log { router };
};

} // namespace

// Covers the three fates of a frame: delivered as an event, ignored without a malformed line when
// its type is unknown or missing, and dropped with a line when a known type has an unusable
// payload.
TEST_F(ServerEventRouterTest, EachFrameBecomesItsTypedEventOrIsDroppedWithOneLine)
{
    struct Case
    {
        const char *name;
        QJsonObject frame;
        QStringList seen; // typed events delivered
        // Separates two ways of seeing nothing: an unknown type leaves `seen` empty with this
        // false, a malformed frame leaves it empty with this true.
        bool dropped; // one "Dropped malformed" line
    };
    // Numbers are cut to whole ones and list entries turned to text: a count of 2.7 with ids "a"
    // and 7 becomes "accepted:2:a,7". A single field of the wrong type is stricter, so space_id 42
    // drops the frame. A missing payload is treated like a payload that is not an object.
    const std::vector<Case> cases {
        { "created", frame("space.created", QJsonObject { { "space_id", "s1" }, { "name", "One" } }), { "created:s1" },
            false },
        { "absent fields take defaults", frame("space.member_joined", QJsonObject { { "space_id", "s2" } }),
            { "joined:s2/" }, false },
        { "count and ids in text form",
            frame("space.invitations_accepted",
                QJsonObject { { "accepted_count", 2.7 }, { "space_ids", QJsonArray { "a", 7 } } }),
            { "accepted:2:a,7" }, false },
        { "older name of a field", frame("space.join_requested", QJsonObject { { "user_display_name", "Анна" } }),
            { "requested:Анна" }, false },
        { "link nested or as the payload", frame("space.invite_link.created", QJsonObject { { "id", "l1" } }),
            { "link:l1" }, false },
        { "default of a flag", frame("space.allow_invite_links.updated", QJsonObject { { "space_id", "s1" } }),
            { "allow:yes" }, false },
        { "unknown type", frame("space.renamed_in_the_future", QJsonObject {}), {}, false },
        { "no type", QJsonObject { { "payload", QJsonObject {} } }, {}, false },
        { "type not text", QJsonObject { { "type", 5 }, { "payload", QJsonObject {} } }, {}, false },
        { "field of the wrong type", frame("space.created", QJsonObject { { "space_id", 42 } }), {}, true },
        { "list of the wrong type", frame("space.invitations_accepted", QJsonObject { { "space_ids", "s1" } }), {},
            true },
        { "payload not an object", frame("space.member_joined", "s1"), {}, true },
        { "no payload", QJsonObject { { "type", "space.updated" } }, {}, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The router, log and console are shared by all rows of the table, so both lists are
        // emptied before each frame. Otherwise one row's events or lines would be counted against
        // the next.
        log.seen.clear();
        console.lines.clear();
        router.dispatch(c.frame);
        EXPECT_EQ(log.seen, c.seen);
        // An expectation and not an assertion, so the remaining rows still run after a mismatch.
        // The whole console text is attached to show what was printed instead.
        EXPECT_EQ(console.lines.filter(QStringLiteral("ServerEvents: Dropped malformed")).size(), c.dropped ? 1 : 0)
            << console.lines.join('\n').toStdString();
    }
}

// The fixture's log is the second listener for the same event. It shows that delivery goes on to
// others when one throws, and that the next frame is handled as usual.
TEST_F(ServerEventRouterTest, AFailingListenerStopsNeitherTheOthersNorLaterFrames)
{
    int calls = 0;
    // Counts before it throws, so `calls` records that the listener was reached even though it
    // never finishes. The subscription is kept in a variable because the test cancels it later.
    EventSubscription throwing = router.on<SpaceUpdated>([&](const SpaceUpdated &) {
        ++calls;
        throw std::runtime_error("listener broke");
    });
    router.dispatch(frame("space.updated", QJsonObject { { "space_id", "s1" }, { "name", "A" } }));
    router.dispatch(frame("space.updated", QJsonObject { { "space_id", "s1" }, { "name", "B" } }));
    // Two calls mean that throwing does not unsubscribe a listener: it is offered the second frame
    // too.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(log.seen, (QStringList { "updated:A", "updated:B" }));
    // The exception's own text has to reach the console, once per failed delivery, so a broken
    // listener leaves a trace although nothing propagates to `dispatch`'s caller.
    EXPECT_EQ(console.lines.filter(QStringLiteral("listener broke")).size(), 2);

    // A cancelled listener hears nothing more.
    throwing.cancel();
    // The third frame is sent after the cancel. The count staying at 2 shows that the throwing
    // listener was not called again.
    router.dispatch(frame("space.updated", QJsonObject { { "space_id", "s1" }, { "name", "C" } }));
    EXPECT_EQ(calls, 2);
}

// Runs the whole path, from a server's text message through the web socket client into the router,
// where the other tests call `dispatch` directly.
TEST_F(ServerEventRouterTest, SeveralObjectsInOneTextMessageAreRoutedOneByOne)
{
    // The order of the locals matters: the config needs the server's address, and the client is
    // given a pointer to the bus, so both come before the client and outlive it. The router
    // belongs to the fixture and outlives them all.
    FakeServer server;
    ApiConfig config;
    config.wsUrl = server.url();
    EventBus bus;
    WebSocketClientImpl client(config, &bus, nullptr);
    // Attached before the connection starts, so no frame can arrive while the router is not yet
    // listening.
    router.attach(&client);
    auto connecting = startTask(client.connect(config.wsUrl, QStringLiteral("token-1")));
    // Waits for both ends, as the client's task and the server's count are separate signals. This
    // is an assertion because pushing a batch with no open connection would leave nothing for the
    // rest of the test to check.
    ASSERT_TRUE(waitUntil([&] { return connecting.succeeded() && server.openConnectionCount() == 1; }));

    // Good and bad frames alternate on purpose. The second has a flag for an id and the third an
    // unknown type, and the last good frame comes after both, so it arrives only if neither of
    // them stopped the batch.
    server.pushBatch({ frame("space.created", QJsonObject { { "space_id", "s7" } }),
        frame("space.created", QJsonObject { { "space_id", true } }), frame("space.unheard_of", QJsonObject {}),
        frame("space.member_joined", QJsonObject { { "space_id", "s7" }, { "join_type", "invite_link" } }) });
    // Waits for the number of good frames, not of all four. Because the last frame is a good one,
    // reaching two also means the frames before it have been dealt with, provided they are routed
    // in order.
    ASSERT_TRUE(waitUntil([&] { return log.seen.size() == 2; }));
    EXPECT_EQ(log.seen, (QStringList { "created:s7", "joined:s7/invite_link" }));
    // Needs no wait of its own, since the malformed frame stands before the last delivered one in
    // the batch. The filter includes the frame's type, so it also checks that the line names what
    // was dropped.
    EXPECT_EQ(console.lines.filter(QStringLiteral("ServerEvents: Dropped malformed space.created frame")).size(), 1);
}

// Gives the space rows a full frame, frames with missing or null fields, wrong types and unknown
// types. Whole records are compared, so a swapped pair of ids fails here even if the event type is
// right.
TEST_F(SpaceEventRowsTest, EverySpaceTagAndInvitationFrameBecomesItsRecord)
{
    struct Case
    {
        const char *name;
        QJsonObject frame;
        QStringList seen; // records delivered
        // Defaults to false so that rows for delivered or ignored frames can leave it out; the
        // malformed ones set it.
        bool dropped = false; // one "Dropped malformed" line
    };
    // One object used in two shapes, nested under "link" and as the payload itself. Both rows
    // expect the same text after the kind, which pins down that the shape makes no difference.
    const QJsonObject link { { "id", "l1" }, { "space_id", "s1" }, { "label", "Команда" }, { "uses_count", 3 } };
    // Two rows are easy to misread. When "link" holds the text "l9", the payload itself is read as
    // the link, so its link_id gives "l2". A tags frame with space_id 5 is still delivered, with
    // an empty id, whereas a numeric space_id drops a created frame; tags are dropped when the
    // payload is not an object.
    const std::vector<Case> cases {
        // Each frame with every field it carries.
        { "created",
            frame("space.created",
                QJsonObject { { "space_id", "s1" }, { "name", "Один" }, { "created_at", "2026-12-14T10:00:00Z" },
                    { "allow_invite_links", false } }),
            { "created:s1|Один|no links" } },
        { "updated",
            frame("space.updated",
                QJsonObject { { "space_id", "s1" }, { "name", "Два" }, { "created_at", "2026-12-14T10:00:00Z" } }),
            { "updated:s1|Два|links" } },
        { "avatar variants ready", frame("space.avatar_variants_ready", QJsonObject { { "space_id", "s1" } }),
            { "variants:s1" } },
        { "invitations accepted",
            frame("space.invitations_accepted",
                QJsonObject { { "accepted_count", 2 }, { "space_ids", QJsonArray { "s1", "s2" } } }),
            { "accepted:2|s1,s2" } },
        { "member joined",
            frame("space.member_joined",
                QJsonObject { { "space_id", "s1" }, { "request_id", "r1" }, { "join_type", "invite_link" } }),
            { "joined:s1|r1|invite_link" } },
        { "invitation received",
            frame("space.invitation_received",
                QJsonObject { { "space_id", "s1" }, { "inviter_id", "u1" }, { "space_name", "Офис" } }),
            { "invited:s1|u1|Офис" } },
        { "link created, nested", frame("space.invite_link.created", QJsonObject { { "link", link } }),
            { "link-created:l1|s1|Команда|3" } },
        { "link updated, as the payload", frame("space.invite_link.updated", link),
            { "link-updated:l1|s1|Команда|3" } },
        { "link used",
            frame("space.invite_link.used",
                QJsonObject { { "space_id", "s1" }, { "link_id", "l1" }, { "request_id", "r1" },
                    { "joined_user", QJsonObject { { "user_id", "u2" } } } }),
            { "link-used:s1|l1|r1" } },
        { "link revoked", frame("space.invite_link.revoked", QJsonObject { { "space_id", "s1" }, { "link_id", "l1" } }),
            { "link-revoked:s1|l1" } },
        { "join requested",
            frame("space.join_requested",
                QJsonObject { { "space_id", "s1" }, { "link_id", "l1" }, { "request_id", "r1" }, { "user_id", "u2" },
                    { "display_name", "Анна" }, { "user_display_name", "Аня" } }),
            { "requested:s1|l1|r1|u2|Анна" } },
        { "join approved", frame("space.join_approved", QJsonObject { { "space_id", "s1" }, { "request_id", "r1" } }),
            { "approved:s1|r1" } },
        { "join rejected",
            frame("space.join_rejected",
                QJsonObject { { "space_id", "s1" }, { "request_id", "r1" }, { "reason", "Нет мест" },
                    { "reason_code", "full" } }),
            { "rejected:s1|r1|Нет мест|full" } },
        { "invite links switched off",
            frame("space.allow_invite_links.updated",
                QJsonObject { { "space_id", "s1" }, { "allow_invite_links", false } }),
            { "allow:s1|no" } },
        { "tags", frame("space.tags.updated", QJsonObject { { "space_id", "s1" } }), { "tags:s1" } },

        // Absent or null fields take their defaults; older names are read.
        { "accepted, nothing given", frame("space.invitations_accepted", QJsonObject {}), { "accepted:0|" } },
        { "joined, null fields",
            frame("space.member_joined", QJsonObject { { "space_id", QJsonValue::Null }, { "join_type", "link" } }),
            { "joined:||link" } },
        { "requested, older name of the display name",
            frame("space.join_requested", QJsonObject { { "user_display_name", "Аня" } }), { "requested:||||Аня" } },
        { "link, a text in place of the nested link",
            frame("space.invite_link.created", QJsonObject { { "link", "l9" }, { "link_id", "l2" } }),
            { "link-created:l2|||0" } },
        { "rejected, no reason", frame("space.join_rejected", QJsonObject { { "space_id", "s1" } }),
            { "rejected:s1|||" } },
        { "links allowed when not said", frame("space.allow_invite_links.updated", QJsonObject {}), { "allow:|yes" } },
        { "tags of no space named as text", frame("space.tags.updated", QJsonObject { { "space_id", 5 } }),
            { "tags:" } },

        // A field of the wrong JSON type drops the frame.
        { "created, id a number", frame("space.created", QJsonObject { { "space_id", 42 } }), {}, true },
        { "updated, flag a text", frame("space.updated", QJsonObject { { "allow_invite_links", "no" } }), {}, true },
        { "variants, id a list", frame("space.avatar_variants_ready", QJsonObject { { "space_id", QJsonArray {} } }),
            {}, true },
        { "accepted, count a text", frame("space.invitations_accepted", QJsonObject { { "accepted_count", "2" } }), {},
            true },
        { "accepted, ids a text", frame("space.invitations_accepted", QJsonObject { { "space_ids", "s1" } }), {},
            true },
        { "joined, type a flag", frame("space.member_joined", QJsonObject { { "join_type", true } }), {}, true },
        { "invited, name a list", frame("space.invitation_received", QJsonObject { { "space_name", QJsonArray {} } }),
            {}, true },
        { "link created, label a number",
            frame("space.invite_link.created", QJsonObject { { "link", QJsonObject { { "label", 5 } } } }), {}, true },
        { "link updated, uses a text", frame("space.invite_link.updated", QJsonObject { { "uses_count", "3" } }), {},
            true },
        { "link used, request an object",
            frame("space.invite_link.used", QJsonObject { { "request_id", QJsonObject {} } }), {}, true },
        { "link revoked, link a number", frame("space.invite_link.revoked", QJsonObject { { "link_id", 3 } }), {},
            true },
        { "requested, name a number", frame("space.join_requested", QJsonObject { { "display_name", 5 } }), {}, true },
        { "approved, request a number", frame("space.join_approved", QJsonObject { { "request_id", 1 } }), {}, true },
        { "rejected, code a flag", frame("space.join_rejected", QJsonObject { { "reason_code", false } }), {}, true },
        { "allow, flag a text",
            frame("space.allow_invite_links.updated", QJsonObject { { "allow_invite_links", "no" } }), {}, true },
        { "tags, payload a list", frame("space.tags.updated", QJsonArray { "s1" }), {}, true },

        // Types no row reads are ignored without a line.
        { "unknown space type", frame("space.archived", QJsonObject { { "space_id", "s1" } }), {} },
        { "unknown tag type", frame("space.tags.deleted", QJsonObject { { "space_id", "s1" } }), {} },
        { "tags outside a space", frame("tags.updated", QJsonObject { { "space_id", "s1" } }), {} },
        { "unknown invitation type", frame("space.invite_link.expired", QJsonObject { { "link_id", "l1" } }), {} },
        { "type in another case", frame("Space.Created", QJsonObject { { "space_id", "s1" } }), {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log.seen.clear();
        console.lines.clear();
        router.dispatch(c.frame);
        EXPECT_EQ(log.seen, c.seen);
        EXPECT_EQ(console.lines.filter(QStringLiteral("ServerEvents: Dropped malformed")).size(), c.dropped ? 1 : 0)
            << console.lines.join('\n').toStdString();
        // A frame that was delivered or ignored must print nothing at all, not merely no malformed
        // line. Dropped frames are left out because they are required to print.
        if (!c.dropped) {
            EXPECT_TRUE(console.lines.isEmpty()) << console.lines.join('\n').toStdString();
        }
    }
}

// Message rows are more tolerant than space rows: a key of the wrong kind is delivered as "!" and
// does not drop the frame. In this table a frame is dropped only when its payload is missing or is
// not an object.
TEST_F(MessageEventRowsTest, EveryMessageConversationAndThreadFrameBecomesItsRecord)
{
    struct Case
    {
        const char *name;
        QJsonObject frame;
        QStringList seen; // records delivered, "-" absent, "!" of the wrong kind
        bool dropped = false; // one "Dropped malformed" line
    };
    // Has five keys, which is the 5 in the expected record. Its mentions come from two places,
    // "u2" from the plain list and "u3" from the details, and the "here" entry names no user but
    // sets the flag shown as "+all": "u2,u3+all".
    const QJsonObject ownMessage { { "message_id", "m1" }, { "conversation_id", "c1" }, { "author_id", "u1" },
        { "mentions", QJsonArray { "u2" } },
        { "mention_details",
            QJsonArray {
                QJsonObject { { "type", "user" }, { "target_id", "u3" } }, QJsonObject { { "type", "here" } } } } };
    // Number rules differ by key: a width of 640.7 is cut to 640, but a msg_index of 1.5 or a
    // last_read_index of 2.5 is unreadable. Times may be text or an object with seconds, and
    // 1797242400 seconds is the same moment as 2026-12-14T10:00:00Z. A null "message" still yields
    // a message with an empty id that takes the outer conversation, hence "@c1" and 0 keys.
    const std::vector<Case> cases {
        { "new message in its own map",
            frame("message.new",
                QJsonObject {
                    { "conversation_id", "c1" }, { "msg_index", 7 }, { "space_id", "s1" }, { "message", ownMessage } }),
            { "new:m1@c1|c1|7|s1|5|u1|u2,u3+all" } },
        { "new message as the payload, mentions read leniently",
            frame("message.new",
                QJsonObject { { "message_id", "m2" }, { "conversation_id", "c1" }, { "author_id", "u1" },
                    { "mentions", QJsonArray { "u2", 7 } },
                    { "mention_details", QJsonArray { 5, QJsonObject { { "type", "user" }, { "target_id", 9 } } } } }),
            { "new:-|c1|-|-|5|u1|u2" } },
        { "new message with keys of the wrong kind",
            frame("message.new", QJsonObject { { "conversation_id", 5 }, { "msg_index", 1.5 }, { "message", 5 } }),
            { "new:-|!|!|-|!|-|" } },
        { "new message whose map is null",
            frame("message.new", QJsonObject { { "conversation_id", "c1" }, { "message", QJsonValue::Null } }),
            { "new:@c1|c1|-|-|0|-|" } },
        { "delivered",
            frame("message.delivered",
                QJsonObject { { "message_id", "m1" }, { "conversation_id", "c1" }, { "recipient_id", "u2" },
                    { "delivered_at", "2026-12-14T10:00:00Z" } }),
            { "delivered:m1|c1|u2|2026-12-14T10:00:00Z" } },
        { "delivered, id of the wrong kind and no time",
            frame("message.delivered", QJsonObject { { "message_id", 1 }, { "delivered_at", "soon" } }),
            { "delivered:!|-|-|-" } },
        { "read by a recipient, time in seconds",
            frame("message.read",
                QJsonObject { { "message_id", "m1" }, { "conversation_id", "c1" }, { "recipient_id", "u2" },
                    { "read_at", QJsonObject { { "seconds", 1797242400 } } } }),
            { "read:m1|c1|u2|2026-12-14T10:00:00Z" } },
        { "failed, error of the wrong kind",
            frame("message.failed",
                QJsonObject { { "message_id", "m1" }, { "conversation_id", "c1" }, { "recipient_id", "u2" },
                    { "error_message", false } }),
            { "failed:m1|c1|u2|-|!" } },
        { "conversation read",
            frame("conversation.read",
                QJsonObject { { "conversation_id", "c1" }, { "reader_id", "u1" }, { "last_read_index", 12 },
                    { "space_id", "s1" } }),
            { "conv-read:c1|u1|12|-|s1" } },
        { "conversation read, index and reader of the wrong kind",
            frame("conversation.read", QJsonObject { { "last_read_index", 2.5 }, { "reader_id", QJsonArray {} } }),
            { "conv-read:-|!|!|-|-" } },
        { "edited",
            frame("message.edited",
                QJsonObject { { "message_id", "m1" }, { "conversation_id", "c1" }, { "text", "new" },
                    { "edited_at", "2026-12-14T10:00:00Z" },
                    { "mention_details", QJsonArray { QJsonObject { { "type", "all" } } } },
                    { "attachments",
                        QJsonArray { QJsonObject { { "file_id", "f1" } },
                            QJsonObject { { "type", "meme" }, { "item_id", "g1" } }, 3 } },
                    { "bot_metadata_json", 42 }, { "severity", 3 } }),
            { "edited:m1|c1|new|2026-12-14T10:00:00Z|1|1+1|!|null|-" } },
        { "edited, wrong kinds on top and the edit in its own map",
            frame("message.edited",
                QJsonObject { { "text", 5 }, { "mention_details", "x" }, { "attachments", QJsonObject {} },
                    { "bot_metadata_json", QJsonValue::Null },
                    { "message",
                        QJsonObject { { "message_id", "m2" }, { "conversation_id", "c1" }, { "text", "inner" },
                            { "severity", "high" }, { "bot_metadata_json", "{}" } } } }),
            { "edited:-|-|!|-|!|!|null|-|(m2|c1|inner|-|-|-|{}|high|-)" } },
        { "deleted, the deletion in its own map",
            frame("message.deleted",
                QJsonObject { { "message_id", "m1" }, { "conversation_id", 4 },
                    { "message", QJsonObject { { "message_id", "m1" }, { "conversation_id", "c1" } } } }),
            { "deleted:m1|!|(m1|c1|-)" } },
        { "mention read",
            frame("message.mention_read", QJsonObject { { "message_id", "m1" }, { "conversation_id", "c1" } }),
            { "mention-read:m1|c1" } },
        { "thread summary update",
            frame("message.update",
                QJsonObject { { "message_id", "m1" }, { "conversation_id", "c1" },
                    { "thread",
                        QJsonObject { { "thread_id", "t1" }, { "unread_count", 2 }, { "reply_count", 5 },
                            { "last_author_id", "u2" }, { "title", "T" } } } }),
            { "update:m1|c1|t1,2,5,u2|t1/T" } },
        { "thread summary that does not read as a whole",
            frame("message.update",
                QJsonObject { { "message_id", "m1" },
                    { "thread", QJsonObject { { "thread_id", "t1" }, { "title", 5 }, { "unread_count", 1.5 } } } }),
            { "update:m1|-|t1,!,-,-|!" } },
        { "thread summary of the wrong kind", frame("message.update", QJsonObject { { "thread", "t1" } }),
            { "update:-|-|!|!" } },
        { "thread created without a title",
            frame("thread.created", QJsonObject { { "root_message_id", "m1" }, { "thread_id", "t1" } }),
            { "thread-created:m1|t1|-" } },
        { "thread created, title of the wrong kind",
            frame("thread.created", QJsonObject { { "root_message_id", "m1" }, { "thread_id", "t1" }, { "title", 5 } }),
            { "thread-created:m1|t1|!" } },
        { "attachment status, sizes truncated",
            frame("message.attachment_updated",
                QJsonObject { { "message_id", "m1" }, { "conversation_id", "c1" }, { "file_id", "f1" },
                    { "status", "ready" }, { "width", 640.7 }, { "height", "tall" } }),
            { "attachment:m1|c1|f1|ready|640|!" } },
        { "reactions, actor of the wrong kind",
            frame("message.reaction.updated",
                QJsonObject { { "message_id", "m1" }, { "conversation_id", "c1" },
                    { "reactions", QJsonArray { QJsonObject { { "reaction_key", "fire" }, { "count", 2 } } } },
                    { "applied", true }, { "actor_id", 5 }, { "message_author_id", "u1" },
                    { "message_msg_index", 42 } }),
            { "reaction:m1|c1|firex2|yes|!|u1|42" } },
        { "reactions absent, and not a list of maps",
            frame("message.reaction.updated", QJsonObject { { "message_id", "m1" } }), { "reaction:m1|-||-|-|-|-" } },
        { "reaction that is not a map",
            frame(
                "message.reaction.updated", QJsonObject { { "message_id", "m1" }, { "reactions", QJsonArray { 5 } } }),
            { "reaction:m1|-|!|-|-|-|-" } },
        { "palette", frame("message.reaction.presets.updated", QJsonObject { { "space_id", "s1" } }),
            { "presets:s1" } },
        { "conversation created",
            frame("conversation.created",
                QJsonObject {
                    { "space_id", "s1" }, { "conversation_id", "c2" }, { "name", "Общий" }, { "type", "chat" } }),
            { "created:s1|-|c2|c2/Общий" } },
        { "conversation created, flag and name of the wrong kind",
            frame("conversation.created",
                QJsonObject {
                    { "space_id", "s1" }, { "is_direct", "yes" }, { "conversation_id", "c3" }, { "name", 5 } }),
            { "created:s1|!|c3|!" } },
        { "renamed", frame("conversation.updated", QJsonObject { { "conversation_id", "c1" }, { "name", "Новое" } }),
            { "renamed:c1|Новое" } },
        { "renamed, name of the wrong kind",
            frame("conversation.updated", QJsonObject { { "conversation_id", "c1" }, { "name", 5 } }),
            { "renamed:c1|!" } },
        { "conversation deleted", frame("conversation.deleted", QJsonObject { { "conversation_id", "c1" } }),
            { "conv-deleted:c1|-" } },
        { "server counts",
            frame("conversation.unread_counts",
                QJsonObject { { "conversation_id", "c1" }, { "reply_count", 3 }, { "reaction_count", 0 },
                    { "attention_cursor_msg_index", 75 }, { "space_id", "s1" } }),
            { "counts:c1|3|0|75|s1" } },
        { "server counts updated, count of the wrong kind",
            frame("conversation.unread_counts.updated",
                QJsonObject { { "conversation_id", "c1" }, { "reply_count", "many" } }),
            { "counts:c1|!|-|-|-" } },
        { "pinned",
            frame("thread.pinned",
                QJsonObject { { "thread_id", "t1" }, { "conversation_id", "c1" }, { "title", "План" },
                    { "reply_count", 4 }, { "pinned_by", "u1" }, { "pinned_at", "2026-12-14T10:00:00Z" } }),
            { "pinned:t1|c1|План,4,0,-1,u1,2026-12-14T10:00:00Z,c1,pinned" } },
        { "pinned, time of the wrong kind",
            frame("thread.pinned",
                QJsonObject { { "thread_id", "t1" }, { "conversation_id", "c1" },
                    { "pinned_at", QJsonObject { { "seconds", 1.5 } } } }),
            { "pinned:t1|c1|!" } },
        { "unpinned, conversation of the wrong kind",
            frame("thread.unpinned", QJsonObject { { "thread_id", "t1" }, { "conversation_id", 2 } }),
            { "unpinned:t1|!" } },
        { "retitled", frame("thread.title_updated", QJsonObject { { "thread_id", "t1" }, { "title", "Итоги" } }),
            { "retitled:t1|Итоги" } },
        { "unknown message type", frame("message.exploded", QJsonObject { { "message_id", "m1" } }), {} },
        { "unknown conversation type", frame("conversation.renamed_in_the_future", QJsonObject {}), {} },
        { "payload not an object", frame("message.edited", "m1"), {}, true },
        { "no payload", QJsonObject { { "type", "conversation.read" } }, {}, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log.seen.clear();
        // Clearing the console matters as much as clearing the log, since the check below counts
        // malformed lines for this one frame.
        console.lines.clear();
        router.dispatch(c.frame);
        EXPECT_EQ(log.seen, c.seen);
        // Wrong-kind keys must not be counted here: rows whose record shows "!" expect zero
        // malformed lines, so this check guards the difference between an unreadable key and a
        // dropped frame.
        EXPECT_EQ(console.lines.filter(QStringLiteral("ServerEvents: Dropped malformed")).size(), c.dropped ? 1 : 0)
            << console.lines.join('\n').toStdString();
    }
}

// Shows where the cost of a bad key falls. The event is still delivered, and it is the listener
// calling `read` on that key that fails, while one that asks with `isUnreadable` or `orNone`
// carries on.
TEST_F(MessageEventRowsTest, AKeyOfTheWrongKindFailsOnlyTheListenersThatReadIt)
{
    int counted = 0;
    EventSubscription counter = router.on<MessageReactionUpdated>([&](const MessageReactionUpdated &e) {
        // For actor_id 5 `read` does not return a value; it makes this listener fail, so the
        // increment is never reached. That is why the expected count is 0 although the event was
        // delivered.
        if (e.actorId.read())
            ++counted;
    });
    router.dispatch(frame("message.reaction.updated",
        QJsonObject { { "message_id", "m1" }, { "actor_id", 5 },
            { "reactions", QJsonArray { QJsonObject { { "reaction_key", "fire" }, { "count", 1 } } } } }));
    EXPECT_EQ(counted, 0);
    // The log receives the same event and writes "!" for the actor. The readable keys beside it,
    // the message id and the reaction, come through unharmed.
    EXPECT_EQ(log.seen, QStringList { "reaction:m1|-|firex1|-|!|-|-" });
    const QStringList failed = console.lines.filter(QStringLiteral("A listener of message.reaction.updated failed"));
    // An assertion, because the next line takes the first element and would have none to take if
    // the list were empty.
    ASSERT_EQ(failed.size(), 1);
    // The failure line must name the key as well as the frame type, so the cause can be found from
    // the console alone.
    EXPECT_TRUE(failed.first().contains(QStringLiteral("actor_id"))) << failed.first().toStdString();

    // A lenient reader of the same key takes it as absent.
    std::optional<QString> actor = QStringLiteral("unset");
    // `actor` starts as "unset", so finding it empty afterwards proves that this listener ran and
    // overwrote it. Starting from an empty optional would pass even if the listener had never been
    // called.
    EventSubscription reader
        = router.on<MessageReactionUpdated>([&](const MessageReactionUpdated &e) { actor = e.actorId.orNone(); });
    // `counter` is still subscribed and meets the bad key again here. That does not disturb the
    // earlier check, because `failed` was taken from the console before this frame was sent.
    router.dispatch(frame("message.reaction.updated", QJsonObject { { "actor_id", 5 } }));
    EXPECT_EQ(actor, std::nullopt);
}

// Poll rows are strict again, like the space rows: a flag or vote of the wrong kind drops the
// whole frame and does not mark one field unreadable.
TEST(PollEventRowTest, ThePollCountsBecomeTheirRecordAndAKeyOfTheWrongKindDropsTheFrame)
{
    ConsoleCapture console;
    ServerEventRouter router;
    // Builds its own router in place of a fixture, and here the rows are added before the listener
    // subscribes, the reverse of the fixtures' order.
    addIntegrationEventRows(router);
    QStringList seen;
    // `seen` is captured by reference, so it is declared before the subscription and outlives it.
    // The table loop clears this same list and does not replace it.
    EventSubscription polls = router.on<MessagePollUpdated>([&seen](const MessagePollUpdated &e) {
        QStringList options;
        for (const PollOption &option : e.result.options)
            options << QStringLiteral("%1=%2").arg(option.id).arg(option.voteCount);
        // All five texts go into one `arg` call, which fills the markers in a single pass. With
        // chained calls a "%" and digit inside an id or option could be taken for a marker by the
        // next call.
        seen << QStringLiteral("poll:%1|%2|%3|%4|%5")
                    .arg(e.pollId, options.join(','),
                        e.result.totalGiven ? QString::number(e.result.totalVotes) : QStringLiteral("-"),
                        e.result.myVoteGiven ? e.result.myVote.value_or(QStringLiteral("none")) : QStringLiteral("-"),
                        e.result.closed ? (*e.result.closed ? QStringLiteral("closed") : QStringLiteral("open"))
                                        : QStringLiteral("-"));
    });
    struct Case
    {
        const char *name;
        QJsonObject frame;
        QStringList seen;
        bool dropped = false; // one "Dropped malformed" line
    };
    // Ids and counts are read generously: an id of 7 and a vote_count of "1" give "7=1", and " a "
    // is trimmed to "a". Entries without an id are skipped, and an option without a count gets 0.
    // For the own vote, null shows as "none" and absence as "-". A count of -5 drops the frame, as
    // does a total of 9.3e18, which exceeds even a signed 64-bit integer.
    const std::vector<Case> cases {
        { "counts, own vote and state",
            frame("message.poll.updated",
                QJsonObject { { "poll_id", "p1" },
                    { "results",
                        QJsonArray { QJsonObject { { "option_id", "a" }, { "count", 2 } },
                            QJsonObject { { "id", 7 }, { "vote_count", "1" } } } },
                    { "total_votes", 3 }, { "my_vote", " a " }, { "is_closed", false } }),
            { "poll:p1|a=2,7=1|3|a|open" } },
        { "the message id names the poll; entries that are not options are skipped",
            frame("message.poll.updated",
                QJsonObject { { "message_id", 5 },
                    { "results", QJsonArray { 3, QJsonObject { { "count", 4 } }, QJsonObject { { "id", "b" } } } },
                    { "my_vote", QJsonValue::Null } }),
            { "poll:5|b=0|-|none|-" } },
        { "a broadcast's option id is not our vote",
            frame("message.poll.updated", QJsonObject { { "poll_id", "p1" }, { "option_id", "a" } }),
            { "poll:p1||-|-|-" } },
        { "state of the wrong kind",
            frame("message.poll.updated", QJsonObject { { "poll_id", "p1" }, { "is_closed", "yes" } }), {}, true },
        { "own vote of the wrong kind",
            frame("message.poll.updated", QJsonObject { { "poll_id", "p1" }, { "my_vote", 5 } }), {}, true },
        { "payload not an object", frame("message.poll.updated", "p1"), {}, true },
        { "a negative vote count",
            frame("message.poll.updated",
                QJsonObject { { "poll_id", "p1" },
                    { "results", QJsonArray { QJsonObject { { "option_id", "a" }, { "count", -5 } } } } }),
            {}, true },
        { "a total past the int range",
            frame("message.poll.updated", QJsonObject { { "poll_id", "p1" }, { "total_votes", 9.3e18 } }), {}, true },
        { "unknown poll type", frame("message.poll.closed_in_the_future", QJsonObject { { "poll_id", "p1" } }), {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the list the listener writes to, so each row is compared with its own events
        // alone.
        seen.clear();
        console.lines.clear();
        router.dispatch(c.frame);
        EXPECT_EQ(seen, c.seen);
        // The row with an unknown poll type expects no event and no malformed line, so an empty
        // `seen` by itself does not mean the frame was dropped.
        EXPECT_EQ(console.lines.filter(QStringLiteral("ServerEvents: Dropped malformed")).size(), c.dropped ? 1 : 0)
            << console.lines.join('\n').toStdString();
    }
}

// Calls the reply readers directly, with no router or listener involved. These objects are replies
// and not frames, so they have no type or payload wrapper.
TEST(ThreadRepliesTest, TheThreadReplyAndThePinReplyReadAsRecords)
{
    struct Case
    {
        const char *name;
        QJsonObject reply;
        // Three results look alike but differ: "-" means no root was found, "!" that it could not
        // be read, and empty text that a root was read whose id is empty, as happens for an empty
        // object.
        QString root; // "-" none, "!" unreadable, else the root's id
        // True when the reply holds nothing usable as a root: the key is missing, is not an
        // object, or is an empty object. A root with content that fails to read is not blank, so
        // the "!" row expects false.
        bool blank;
    };
    // A root given as the text "m1" counts as absent, not as unreadable, so it shows "-" with
    // blank true. A msg_index given as the text "12" is what makes the last root unreadable.
    const std::vector<Case> cases {
        { "root message", { { "root_message", QJsonObject { { "message_id", "m1" } } } }, "m1", false },
        { "no root", {}, "-", true },
        { "root not an object", { { "root_message", "m1" } }, "-", true },
        { "empty root", { { "root_message", QJsonObject {} } }, "", true },
        { "root that does not read", { { "root_message", QJsonObject { { "msg_index", "12" } } } }, "!", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ThreadData data = threadDataFrom(c.reply);
        // Reuses the general `fieldText`, so the id is asked for only when the root could be read.
        EXPECT_EQ(fieldText(data.rootMessage, [](const Message &m) { return m.id(); }), c.root);
        EXPECT_EQ(data.rootMessageBlank, c.blank);
    }

    // An empty pin reply names no thread.
    const ThreadPinned nothing = threadPinnedFrom({});
    // Checks presence and not just the value, so an empty reply must leave both ids absent and may
    // not fill them with empty text.
    EXPECT_FALSE(nothing.threadId.isPresent());
    EXPECT_FALSE(nothing.conversationId.isPresent());
}
