// Message requests: send, pages, edits, deletes, read marks and reactions.
#include "messaging/messaging_model.h"
#include "messaging/messaging_payload.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>

namespace messaging_server {

namespace {

// The same refusal serves a message that does not exist and one the caller may not see, and for
// edits and reactions also a deleted one, so the reply does not tell these cases apart.
const QString kNoMessage = QStringLiteral("message not found");

// Keeps the first occurrence of each target and the order of the details. A "user" entry for u1, a
// "tag" entry and a second "user" entry for u1 give just [u1]. A value that is not an object reads
// as an empty one and is skipped.
QStringList mentionedUsers(const QJsonArray &details)
{
    QStringList out;
    for (const QJsonValue &value : details) {
        const QJsonObject detail = value.toObject();
        const QString target = detail.value(QStringLiteral("target_id")).toString();
        if (detail.value(QStringLiteral("type")).toString() == QLatin1String("user") && !target.isEmpty()
            && !out.contains(target))
            out.append(target);
    }
    return out;
}

QJsonObject presetJson(const ReactionPreset &p)
{
    return { { QStringLiteral("reaction_key"), p.key }, { QStringLiteral("reaction_value"), p.value },
        { QStringLiteral("label"), p.label }, { QStringLiteral("is_default"), p.isDefault },
        { QStringLiteral("is_active"), p.isActive } };
}

// Text and attachments of a new or edited message; empty when they will do.
QString checkContent(const QString &text, const std::optional<QJsonArray> &attachments)
{
    // Whitespace alone counts as no text, but it passes once there is at least one attachment.
    if (text.trimmed().isEmpty() && (!attachments || attachments->isEmpty()))
        return QStringLiteral("message text is required");
    // The untrimmed text is measured, and QString::size() counts UTF-16 units, so a character
    // outside the basic plane, such as most emoji, counts as two.
    if (text.size() > Model::kMaxTextLength)
        return QStringLiteral("message is too long: at most %1 characters").arg(Model::kMaxTextLength);
    return {};
}

} // namespace

// Every refusal comes before appendMessage, so a refused request leaves no message behind. After
// that the order is: complete the record, call changed(), then tell the viewers, the thread's
// parent, the outgoing side and the author replied to.
Model::Outcome Model::sendMessage(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString id = f.text("conversation_id");
    const QString text = f.text("text");
    const std::optional<QJsonArray> details = f.optionalObjects("mention_details");
    const QString parentId = f.optionalText("parent_message_id").value_or(QString());
    const std::optional<QJsonArray> attachments = f.optionalObjects("attachments");
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    ConversationRecord *c = visibleConversation(id, userId);
    if (!c)
        return refuse(QStringLiteral("conversation not found"));
    // Commands answered to their sender only: nothing is posted.
    if (const QString answer = commandAnswer(text); !answer.isEmpty())
        return Outcome { true,
            { { QStringLiteral("ephemeral"), true }, { QStringLiteral("ephemeral_content"), answer } } };
    // Answered commands have already returned, so only text that is about to be posted is checked
    // here.
    if (const QString problem = checkContent(text, attachments); !problem.isEmpty())
        return refuse(problem);
    // A reply can only point to a message of the same conversation; an id from elsewhere is
    // refused as not found.
    const MessageRecord *parent = nullptr;
    if (!parentId.isEmpty()) {
        for (const MessageRecord &m : c->messages) {
            if (m.id == parentId)
                parent = &m;
        }
        if (!parent)
            return refuse(QStringLiteral("parent message not found"));
    }
    // A direct chat takes no message once another member is deleted or has no directory entry. The
    // sender is left out of that test, and the error_code lets a client tell this refusal from the
    // others.
    if (c->isDirect) {
        for (const QString &member : c->memberIds) {
            const std::optional<Person> person = _directory.person(member);
            if (member != userId && (!person || person->isDeleted)) {
                return refuse(QStringLiteral("recipient deleted their account"),
                    { { QStringLiteral("error_code"), QStringLiteral("RECIPIENT_DELETED") } });
            }
        }
    }
    // The author is copied now because appendMessage adds to the messages that `parent` points
    // into, and a growing list can move its elements. `parent` must not be used below this line.
    const QString parentAuthor = parent ? parent->authorId : QString();

    // The reference is filled in completely before anything is published, so viewers get the
    // mentions, parent and attachments with the first event.
    MessageRecord &m = appendMessage(*c, userId, text);
    m.mentionDetails = details.value_or(QJsonArray());
    // mentions is derived from mentionDetails; wherever one is set, the other has to follow.
    m.mentions = mentionedUsers(m.mentionDetails);
    m.parentMessageId = parentId;
    m.attachments = attachments.value_or(QJsonArray());
    m.botMetadataJson = pollMetadataFromCommand(text);
    // Events and the reply are built from this copy, so they do not depend on the stored record
    // staying where it is.
    const MessageRecord sent = m;
    // Posting in a thread makes the sender a member of it, and the test keeps the id from being
    // added twice.
    if (c->isThread() && !c->memberIds.contains(userId))
        c->memberIds.append(userId);
    changed();

    // The body is built once per viewer because messageJson depends on who is looking.
    publishToViewers(*c, QStringLiteral("message.new"), [&](const QString &viewer) {
        return QJsonObject {
            { QStringLiteral("conversation_id"), c->id },
            { QStringLiteral("space_id"), c->spaceId },
            { QStringLiteral("msg_index"), sent.msgIndex },
            { QStringLiteral("message"), messageJson(sent, *c, viewer) },
        };
    });
    if (c->isThread())
        publishThreadSummary(*c);
    deliverToOutgoing(*c, sent);
    // parentAuthor is empty when this is no reply or when the parent is a system message without
    // an author. Replies to oneself are not counted, nor are those the author can no longer see.
    if (!parentAuthor.isEmpty() && parentAuthor != userId && canSee(*c, parentAuthor)) {
        ReadState &theirs = readsOf(c->id, parentAuthor);
        ++theirs.replyCount;
        // The cursor points at the newest reply, while the count adds up all of them.
        theirs.attentionCursor = sent.msgIndex;
        publish(parentAuthor, QStringLiteral("conversation.unread_counts.updated"), attentionJson(*c, parentAuthor));
    }
    return Outcome { true, { { QStringLiteral("message"), messageJson(sent, *c, userId) } } };
}

// A thread is shown on its root message in the parent conversation, so a post or deletion inside
// the thread has to be announced to the parent's viewers too. Without a parent there is nobody to
// tell.
void Model::publishThreadSummary(ConversationRecord &thread)
{
    ConversationRecord *parent = _store->conversation(thread.parentId);
    if (!parent)
        return;
    // The root message carries the summary: it changed with the thread.
    for (MessageRecord &root : parent->messages) {
        if (root.id == thread.rootMessageId) {
            // This stamp makes listMessages return the root again to a client that catches up with
            // updated_since.
            root.changedAt = stamp();
            parent->changedAt = root.changedAt;
        }
    }
    publishToViewers(*parent, QStringLiteral("message.update"), [&](const QString &viewer) {
        return QJsonObject {
            { QStringLiteral("message_id"), thread.rootMessageId },
            { QStringLiteral("conversation_id"), parent->id },
            { QStringLiteral("space_id"), parent->spaceId },
            { QStringLiteral("thread"), threadInfoJson(thread, viewer) },
        };
    });
}

// Filters the conversation by the bounds given, cuts one page out of what is left and returns it
// newest first. The cuts rely on the stored messages being in ascending msgIndex order.
Model::Outcome Model::listMessages(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString id = f.text("conversation_id");
    // A missing limit gives the usual page size; zero or a negative one becomes 1, and a too large
    // one is cut to the maximum instead of being refused.
    const qint64 limit = std::clamp<qint64>(f.optionalInteger("limit").value_or(kMessagePageSize), 1, kMaxMessagePage);
    const std::optional<qint64> before = f.optionalInteger("before_msg_index");
    const std::optional<qint64> after = f.optionalInteger("after_msg_index");
    const std::optional<qint64> around = f.optionalInteger("around_msg_index");
    const std::optional<QString> sinceText = f.optionalText("updated_since");
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    const ConversationRecord *c = visibleConversation(id, userId);
    if (!c)
        return refuse(QStringLiteral("conversation not found"));
    // Stays invalid when updated_since is not given, which the filter below takes as "no such
    // bound".
    QDateTime since;
    if (sinceText) {
        since = parseTime(*sinceText);
        if (!since.isValid())
            return refuse(QStringLiteral("invalid updated_since"));
    }

    // Every bound given applies: a catch-up asks for what is both newer than
    // its newest message and changed since its watermark.
    QList<const MessageRecord *> candidates;
    for (const MessageRecord &m : c->messages) {
        // All bounds are exclusive: after 7 and before 10 leave 8 and 9. A message changed exactly
        // at `since` is left out as well.
        if ((before && m.msgIndex >= *before) || (after && m.msgIndex <= *after)
            || (since.isValid() && m.changedAt <= since))
            continue;
        candidates.append(&m);
    }
    QList<const MessageRecord *> page;
    // The message at the requested index belongs to the older part, so it is in the page whenever
    // it passed the filter.
    if (around) {
        QList<const MessageRecord *> older, newer;
        for (const MessageRecord *m : candidates)
            (m->msgIndex <= *around ? older : newer).append(m);
        // Half the page goes to newer messages, and whatever one side cannot fill goes to the
        // other. With limit 10, 3 older and 20 newer: takeNewer starts at 5, takeOlder is 3, then
        // takeNewer grows to 7. With 20 older and 2 newer the result is 8 and 2.
        qsizetype takeNewer = std::min<qsizetype>(newer.size(), limit / 2);
        const qsizetype takeOlder = std::min<qsizetype>(older.size(), limit - takeNewer);
        takeNewer = std::min<qsizetype>(newer.size(), limit - takeOlder);
        // The end of the older part and the start of the newer one are joined, so the page has no
        // hole around the requested index.
        page = older.mid(older.size() - takeOlder) + newer.mid(0, takeNewer);
    } else if (after && !before) {
        // Going forward from `after` starts at the oldest match, so the next request can continue
        // from the end of this page without skipping anything.
        page = candidates.mid(0, limit);
    } else {
        // Otherwise the newest matches are taken: 120 candidates with limit 50 start at position
        // 70. The max keeps the start at 0 when there are fewer than a page.
        page = candidates.mid(std::max<qsizetype>(0, candidates.size() - limit));
    }
    QJsonArray messages;
    // The page was collected oldest first; walking it backwards gives the reply its newest-first
    // order.
    for (auto it = page.crbegin(); it != page.crend(); ++it)
        messages.append(messageJson(**it, *c, userId));
    return Outcome { true, { { QStringLiteral("messages"), messages } } };
}

// Only the author may edit; the permission that lets others delete a message does not help here.
// All checks run before the record is touched.
Model::Outcome Model::editMessage(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString conversationId = f.text("conversation_id");
    const QString messageId = f.text("message_id");
    const QString text = f.text("text");
    const std::optional<QJsonArray> details = f.optionalObjects("mention_details");
    const bool attachmentsChanged = f.flag("attachments_changed");
    const std::optional<QJsonArray> attachments = f.optionalObjects("attachments");
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    ConversationRecord *c = nullptr;
    MessageRecord *m = findMessage(messageId, &c);
    // `m` is tested first because `c` is only meaningful for a found message. The conversation id
    // may be left empty, but one that is given has to match.
    if (!m || m->isDeleted || !canSee(*c, userId) || (!conversationId.isEmpty() && conversationId != c->id))
        return refuse(kNoMessage);
    if (m->authorId != userId)
        return refuse(QStringLiteral("only the author can edit a message"));
    // A list of attachments counts only together with attachments_changed; the flag without a list
    // removes them all. Without the flag the present attachments go into the check, so a message
    // that keeps a picture may lose its text.
    const std::optional<QJsonArray> newAttachments
        = attachmentsChanged ? attachments.value_or(QJsonArray()) : m->attachments;
    if (const QString problem = checkContent(text, newAttachments); !problem.isEmpty())
        return refuse(problem);
    m->text = text;
    // Missing mention_details leave the old mentions in place, while an empty list clears them.
    if (details) {
        m->mentionDetails = *details;
        m->mentions = mentionedUsers(*details);
    }
    if (attachmentsChanged)
        m->attachments = *newAttachments;
    // editedAt moves only with an edit of the content. changedAt also moves with deletions,
    // reactions and thread activity, and it is what updated_since is compared with.
    m->editedAt = now();
    m->changedAt = stamp();
    c->changedAt = m->changedAt;
    changed();
    const MessageRecord edited = *m;
    publishToViewers(*c, QStringLiteral("message.edited"), [&](const QString &viewer) {
        QJsonObject json {
            { QStringLiteral("message_id"), edited.id },
            { QStringLiteral("conversation_id"), c->id },
            { QStringLiteral("space_id"), c->spaceId },
            { QStringLiteral("text"), edited.text },
            { QStringLiteral("edited_at"), isoTime(edited.editedAt) },
            { QStringLiteral("mention_details"), edited.mentionDetails },
            { QStringLiteral("message"), messageJson(edited, *c, viewer) },
        };
        // The key appears only when the attachments were part of the edit, so its absence means
        // "unchanged" and an empty array means "removed".
        if (attachmentsChanged)
            json.insert(QStringLiteral("attachments"), edited.attachments);
        return json;
    });
    return Outcome { true, { { QStringLiteral("message"), messageJson(edited, *c, userId) } } };
}

// For /remind @bob "say \"hi\"" in 30m the result holds @bob, the text say "hi", 30 * 60'000 =
// 1'800'000 ms and the short form 30m. Anything that does not fit the whole pattern gives nullopt.
std::optional<Model::Reminder> Model::reminderOf(const QString &text)
{
    // Inside the quotes a backslash always takes the next character with it, so an escaped quote
    // does not end the text. The pattern is static, so it is built once and not for every message.
    static const QRegularExpression remind(
        QStringLiteral("^/remind\\s+(\\S+)\\s+\"((?:[^\"\\\\]|\\\\.)*)\"\\s+in\\s+(\\d{1,4})([mhd])\\s*$"));
    const QRegularExpressionMatch match = remind.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // The pattern admits only m, h and d, so the last branch is days. Four digits of days reach
    // 863'913'600'000 ms, which needs the 64-bit type.
    const qint64 unit = match.captured(4) == QLatin1String("m") ? 60'000
        : match.captured(4) == QLatin1String("h")               ? 3'600'000
                                                                : 86'400'000;
    QString what = match.captured(2);
    what.replace(QStringLiteral("\\\""), QStringLiteral("\"")).replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    return Reminder { match.captured(1), what, match.captured(3).toLongLong() * unit,
        match.captured(3) + match.captured(4) };
}

QString Model::Reminder::whoText() const
{
    // The Russian word for "you" in the form that follows "для" in the answer of commandAnswer.
    return forSender() ? QStringLiteral("вас") : who;
}

QString Model::Reminder::afterText() const
{
    // The last character is the unit letter, and the rest is digits by the pattern of reminderOf.
    // Leading zeros disappear: 05m is shown as 5.
    const qint64 amount = after.chopped(1).toLongLong();
    // The last two digits are needed because 11 to 14 take the third form in spite of their last
    // digit: 21 gives "минуту", 22 "минуты", but 11 and 112 give "минут".
    const qint64 lastTwo = amount % 100;
    const qint64 last = amount % 10;
    // Russian: 1, 21 ... take the first form; 2-4, 22-24 ... the second; the rest the third.
    const int form = lastTwo >= 11 && lastTwo <= 14 ? 2 : last == 1 ? 0 : last >= 2 && last <= 4 ? 1 : 2;
    static const char *const minutes[] { "минуту", "минуты", "минут" };
    static const char *const hours[] { "час", "часа", "часов" };
    static const char *const days[] { "день", "дня", "дней" };
    const char *const *words = after.endsWith(QLatin1Char('m')) ? minutes
        : after.endsWith(QLatin1Char('h'))                      ? hours
                                                                : days;
    // The word tables are plain char literals, so they have to be decoded as UTF-8 here.
    return QString::number(amount) + QLatin1Char(' ') + QString::fromUtf8(words[form]);
}

// An empty result means "not a command answered here", and sendMessage then treats the text as an
// ordinary message. This only builds the answer text; it neither sets a timer nor starts anything.
QString Model::commandAnswer(const QString &text)
{
    // The command has to stand alone or be followed by a space, so a word such as /reminder is not
    // taken for it.
    if (text == QLatin1String("/remind") || text.startsWith(QLatin1String("/remind "))) {
        // A malformed command gets the usage hint. That is not empty either, so the mistyped
        // command is not posted to the conversation.
        const std::optional<Reminder> reminder = reminderOf(text);
        if (!reminder)
            return QStringLiteral("Формат: /remind @кто \"что\" in 30m");
        // The three values go into one arg() call, which replaces all places in a single pass; a
        // "%1" inside the user's text is therefore left as it is.
        return QStringLiteral("Напоминание для %1 через %2: %3")
            .arg(reminder->whoText(), reminder->afterText(), reminder->what);
    }
    if (text == QLatin1String("/deploy") || text.startsWith(QLatin1String("/deploy "))) {
        // 7 is the length of "/deploy". The rest is trimmed, so the bare command and one followed
        // only by spaces both end in the hint.
        const QString target = text.mid(7).trimmed();
        return target.isEmpty() ? QStringLiteral("Укажите окружение: /deploy staging")
                                : QStringLiteral("Выкатка в %1 запущена. Это сообщение видите только вы.").arg(target);
    }
    return {};
}

// Posts on behalf of a bot without the checks of sendMessage: the caller answers for the author's
// access and the content. It does not call deliverToOutgoing either. The result is the new id, or
// an empty string when there is no such conversation.
QString Model::postBotMessage(const QString &conversationId, const QString &authorId, const QString &text,
    const QString &metadata, const std::function<QString(const QString &messageId, const QString &metadata)> &finish)
{
    ConversationRecord *c = _store->conversation(conversationId);
    if (!c)
        return {};
    MessageRecord &m = appendMessage(*c, authorId, text);
    // `finish` exists for metadata that has to contain the message's own id, which is known only
    // after appendMessage. It must not add messages to this conversation, because `m` still refers
    // to the new record.
    m.botMetadataJson = finish ? finish(m.id, metadata) : metadata;
    const MessageRecord sent = m;
    changed();
    publishToViewers(*c, QStringLiteral("message.new"), [&](const QString &viewer) {
        return QJsonObject { { QStringLiteral("conversation_id"), c->id }, { QStringLiteral("space_id"), c->spaceId },
            { QStringLiteral("msg_index"), sent.msgIndex },
            { QStringLiteral("message"), messageJson(sent, *c, viewer) } };
    });
    return sent.id;
}

QString Model::postBotDirectMessage(
    const QString &spaceId, const QString &botId, const QString &userId, const QString &text)
{
    // The direct chat belongs to a space, so without one nothing is created or posted.
    if (spaceId.isEmpty())
        return {};
    // This has to be asked before seedDirectChat: afterwards the chat exists in either case and a
    // new one could not be recognised.
    const bool fresh = directChatId(spaceId, botId, userId).isEmpty();
    const QString id = seedDirectChat(spaceId, botId, userId);
    // The new chat is announced before its first message, so viewers know the conversation when
    // message.new arrives.
    if (fresh) {
        // Relies on seedDirectChat returning the id of a conversation that is in the store.
        const ConversationRecord &c = *_store->conversation(id);
        publishToViewers(c, QStringLiteral("conversation.created"),
            [&](const QString &viewer) { return conversationJson(c, viewer); });
    }
    return postBotMessage(id, botId, text, {});
}

// Stores a message with a system type but no author and no text, and publishes nothing. The
// returned id can be handed to announceNew to send the event later.
QString Model::seedSystemMessage(const QString &conversationId, const QString &systemType)
{
    ConversationRecord *c = _store->conversation(conversationId);
    if (!c)
        return {};
    MessageRecord &m = appendMessage(*c, QString(), QString());
    m.systemType = systemType;
    const QString id = m.id;
    changed();
    return id;
}

// Sends message.new for a message that is already stored; the record and the read counters stay as
// they are. An unknown or deleted message gives false and no event.
bool Model::announceNew(const QString &messageId)
{
    ConversationRecord *c = nullptr;
    const MessageRecord *m = findMessage(messageId, &c);
    if (!m || m->isDeleted)
        return false;
    const MessageRecord sent = *m;
    publishToViewers(*c, QStringLiteral("message.new"), [&](const QString &viewer) {
        return QJsonObject { { QStringLiteral("conversation_id"), c->id }, { QStringLiteral("space_id"), c->spaceId },
            { QStringLiteral("msg_index"), sent.msgIndex },
            { QStringLiteral("message"), messageJson(sent, *c, viewer) } };
    });
    return true;
}

// Unlike editMessage, this checks neither the author nor the content. The metadata is replaced as
// a whole, so an empty string removes what was there.
bool Model::editBotMessage(const QString &messageId, const QString &text, const QString &metadata)
{
    ConversationRecord *c = nullptr;
    MessageRecord *m = findMessage(messageId, &c);
    if (!m || m->isDeleted)
        return false;
    m->text = text;
    m->botMetadataJson = metadata;
    m->editedAt = now();
    m->changedAt = stamp();
    c->changedAt = m->changedAt;
    changed();
    const MessageRecord edited = *m;
    publishToViewers(*c, QStringLiteral("message.edited"), [&](const QString &viewer) {
        return QJsonObject { { QStringLiteral("message_id"), edited.id }, { QStringLiteral("conversation_id"), c->id },
            { QStringLiteral("space_id"), c->spaceId }, { QStringLiteral("text"), edited.text },
            { QStringLiteral("edited_at"), isoTime(edited.editedAt) },
            { QStringLiteral("bot_metadata_json"), botMetadataFor(edited, *c, viewer) },
            { QStringLiteral("message"), messageJson(edited, *c, viewer) } };
    });
    return true;
}

// A deletion marks the record and empties it but leaves it in the list, so the other messages keep
// their places and a catch-up can still report it.
Model::Outcome Model::deleteMessage(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString messageId = f.text("message_id");
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    ConversationRecord *c = nullptr;
    MessageRecord *m = findMessage(messageId, &c);
    // A deleted message is deliberately not refused here, so that a repeated request reaches the
    // early success below.
    if (!m || !canSee(*c, userId))
        return refuse(kNoMessage);
    // Someone other than the author needs the space:delete_chat permission in the conversation's
    // space.
    if (m->authorId != userId && !hasPermission(c->spaceId, userId, QStringLiteral("space:delete_chat")))
        return denied();
    const QJsonObject reply { { QStringLiteral("message_id"), m->id }, { QStringLiteral("conversation_id"), c->id } };
    // Deleting twice succeeds both times, but the second request neither changes the stamps nor
    // sends an event.
    if (m->isDeleted)
        return Outcome { true, reply };
    m->isDeleted = true;
    m->text.clear();
    m->attachments = QJsonArray();
    m->changedAt = stamp();
    c->changedAt = m->changedAt;
    changed();
    publishToViewers(*c, QStringLiteral("message.deleted"), [&](const QString &) {
        return QJsonObject { { QStringLiteral("message_id"), messageId }, { QStringLiteral("conversation_id"), c->id },
            { QStringLiteral("space_id"), c->spaceId } };
    });
    // The deleted message may have been part of what the thread's summary shows in the parent
    // conversation.
    if (c->isThread())
        publishThreadSummary(*c);
    return Outcome { true, reply };
}

// The read mark only moves forward. An older index is no error: it changes nothing, and the reply
// carries the mark that is in force.
Model::Outcome Model::markRead(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString id = f.text("conversation_id");
    const std::optional<qint64> index = f.optionalInteger("msg_index");
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    const ConversationRecord *c = visibleConversation(id, userId);
    if (!c)
        return refuse(QStringLiteral("conversation not found"));
    if (!index || *index < 0)
        return refuse(QStringLiteral("msg_index is required and must not be negative"));
    ReadState &read = readsOf(c->id, userId);
    // An index past the end is cut to the last message. With lastRead 5 and lastIndex 9, a request
    // for 50 gives 9, while one for 3 stays 3 and is ignored below.
    const qint64 upTo = std::min(*index, c->lastIndex);
    if (upTo > read.lastRead) {
        // The old mark is kept because the receipts below cover just the newly read range: going
        // from 5 to 9 reports messages 6 to 9.
        const qint64 before = read.lastRead;
        read.lastRead = upTo;
        changed();
        // One time is taken for all events of this request, so the receipts and conversation.read
        // agree.
        const QString readAt = isoTime(now());
        // In a direct chat each author hears which of their messages the
        // other person has now read.
        if (c->isDirect) {
            for (const MessageRecord &m : c->messages) {
                // Deleted messages and the reader's own ones get no receipt.
                if (m.msgIndex <= before || m.msgIndex > upTo || m.isDeleted || m.authorId == userId)
                    continue;
                publish(m.authorId, QStringLiteral("message.read"),
                    { { QStringLiteral("message_id"), m.id }, { QStringLiteral("conversation_id"), c->id },
                        { QStringLiteral("recipient_id"), userId }, { QStringLiteral("read_at"), readAt } });
            }
        }
        publishToViewers(*c, QStringLiteral("conversation.read"), [&](const QString &) {
            return QJsonObject { { QStringLiteral("conversation_id"), c->id },
                { QStringLiteral("space_id"), c->spaceId }, { QStringLiteral("reader_id"), userId },
                { QStringLiteral("last_read_index"), upTo }, { QStringLiteral("read_at"), readAt } };
        });
    }
    return Outcome { true,
        { { QStringLiteral("conversation_id"), c->id },
            { QStringLiteral("last_read_index"), readsOf(c->id, userId).lastRead } } };
}

// The id is stored at most once, but the event goes out on every call, and only to the user who
// read the mention.
Model::Outcome Model::markMentionRead(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString messageId = f.text("message_id");
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    ConversationRecord *c = nullptr;
    const MessageRecord *m = findMessage(messageId, &c);
    if (!m || !canSee(*c, userId))
        return refuse(kNoMessage);
    ReadState &read = readsOf(c->id, userId);
    if (!read.readMentionIds.contains(m->id)) {
        read.readMentionIds.append(m->id);
        changed();
    }
    publish(userId, QStringLiteral("message.mention_read"),
        { { QStringLiteral("message_id"), m->id }, { QStringLiteral("conversation_id"), c->id } });
    return Outcome { true, {} };
}

// One request both sets and withdraws a reaction: the first call with a key adds the user, the
// next one with the same key removes them. `applied` tells clients which of the two happened.
Model::Outcome Model::toggleReaction(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString messageId = f.text("message_id");
    const QString key = f.text("reaction_key").trimmed();
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    if (key.isEmpty())
        return refuse(QStringLiteral("reaction_key is required"));
    ConversationRecord *c = nullptr;
    MessageRecord *m = findMessage(messageId, &c);
    if (!m || m->isDeleted || !canSee(*c, userId))
        return refuse(kNoMessage);
    bool applied = true;
    const auto entry
        = std::find_if(m->reactions.begin(), m->reactions.end(), [&](const Reaction &r) { return r.key == key; });
    if (entry == m->reactions.end()) {
        // The first user of a key creates the entry, with its value looked up for the
        // conversation's space.
        m->reactions.append(Reaction { key, reactionValue(c->spaceId, key), { userId } });
    } else if (entry->userIds.contains(userId)) {
        applied = false;
        entry->userIds.removeAll(userId);
        // An entry nobody uses any more is removed, so a key in the list has at least one user.
        // Erasing or appending invalidates `entry`, so the code below works with `key` and the
        // message.
        if (entry->userIds.isEmpty())
            m->reactions.erase(entry);
    } else {
        entry->userIds.append(userId);
    }
    m->changedAt = stamp();
    c->changedAt = m->changedAt;
    const MessageRecord reacted = *m;
    // Only the message's author has a counter to move, and not for their own reactions.
    if (reacted.authorId != userId && canSee(*c, reacted.authorId)) {
        ReadState &theirs = readsOf(c->id, reacted.authorId);
        if (applied) {
            ++theirs.reactionCount;
            theirs.attentionCursor = reacted.msgIndex;
        } else if (theirs.reactionCount > 0) {
            // The test above keeps the count from going below zero when a reaction is withdrawn
            // after the count has already reached it. The cursor is not moved back.
            --theirs.reactionCount;
        }
        publish(reacted.authorId, QStringLiteral("conversation.unread_counts.updated"),
            attentionJson(*c, reacted.authorId));
    }
    changed();
    publishToViewers(*c, QStringLiteral("message.reaction.updated"), [&](const QString &viewer) {
        return QJsonObject {
            { QStringLiteral("message_id"), reacted.id },
            { QStringLiteral("conversation_id"), c->id },
            { QStringLiteral("space_id"), c->spaceId },
            { QStringLiteral("reactions"), reactionsJson(reacted, viewer) },
            { QStringLiteral("reaction_count"), reacted.reactionTotal() },
            { QStringLiteral("reaction_key"), key },
            { QStringLiteral("applied"), applied },
            { QStringLiteral("actor_id"), userId },
            { QStringLiteral("message_author_id"), reacted.authorId },
            { QStringLiteral("message_msg_index"), reacted.msgIndex },
        };
    });
    return Outcome { true, { { QStringLiteral("reactions"), reactionsJson(reacted, userId) } } };
}

// Unlike toggleReaction, this also answers for a deleted message the user can see.
Model::Outcome Model::listReactions(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString messageId = f.text("message_id");
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    ConversationRecord *c = nullptr;
    const MessageRecord *m = findMessage(messageId, &c);
    if (!m || !canSee(*c, userId))
        return refuse(kNoMessage);
    return Outcome { true, { { QStringLiteral("reactions"), reactionsJson(*m, userId) } } };
}

Model::Outcome Model::listReactionsBatch(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString id = f.text("conversation_id");
    const QStringList messageIds = f.textList("message_ids");
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    const ConversationRecord *c = visibleConversation(id, userId);
    if (!c)
        return refuse(QStringLiteral("conversation not found"));
    QJsonArray items;
    // The items follow the order of the conversation, not of the request. Ids not found in it are
    // left out without an error, and an id given twice yields one item.
    for (const MessageRecord &m : c->messages) {
        if (messageIds.contains(m.id)) {
            items.append(QJsonObject {
                { QStringLiteral("message_id"), m.id }, { QStringLiteral("reactions"), reactionsJson(m, userId) } });
        }
    }
    return Outcome { true, { { QStringLiteral("items"), items } } };
}

Model::Outcome Model::reactionPresets(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString spaceId = f.text("space_id");
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    if (!_directory.isSpaceMember(spaceId, userId))
        return refuse(QStringLiteral("not a member of this space"));
    QJsonArray presets;
    for (const ReactionPreset &p : presetsOf(spaceId))
        presets.append(presetJson(p));
    return Outcome { true, { { QStringLiteral("presets"), presets } } };
}

// The key decides between replacing and adding a preset. Reading the presets takes membership of
// the space; changing them also takes space:manage.
Model::Outcome Model::upsertReactionPreset(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString spaceId = f.text("space_id");
    const std::optional<QJsonObject> given = f.optionalObject("preset");
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    // A missing preset is read as an empty object, so it ends in the same refusals as one without
    // a key.
    RequestFields pf(given.value_or(QJsonObject()));
    ReactionPreset preset;
    preset.key = pf.text("reaction_key").trimmed();
    preset.value = pf.text("reaction_value").trimmed();
    preset.label = pf.text("label");
    const std::optional<QJsonObject> raw = given;
    // A preset is active unless the request says otherwise. An update that leaves is_active out
    // therefore switches an inactive preset on again.
    preset.isActive = !raw || !raw->contains(QStringLiteral("is_active")) || pf.flag("is_active");
    if (!pf.problem().isEmpty())
        return refuse(pf.problem());
    if (!_directory.isSpaceMember(spaceId, userId))
        return refuse(QStringLiteral("not a member of this space"));
    if (!hasPermission(spaceId, userId, QStringLiteral("space:manage")))
        return denied();
    if (preset.key.isEmpty())
        return refuse(QStringLiteral("reaction_key is required"));
    if (preset.value.isEmpty())
        return refuse(QStringLiteral("reaction_value is required"));
    QList<ReactionPreset> list = presetsOf(spaceId);
    const auto existing
        = std::find_if(list.begin(), list.end(), [&](const ReactionPreset &p) { return p.key == preset.key; });
    if (existing != list.end()) {
        // isDefault is not taken from the request: an existing preset keeps its own, and a new one
        // has the initial value of the type.
        preset.isDefault = existing->isDefault;
        *existing = preset;
    } else {
        list.append(preset);
    }
    // `list` is a local copy, so the change takes effect only when the whole list is written back.
    _store->presets[spaceId] = list;
    changed();
    // The event names only the space; members fetch the new list through reactionPresets.
    for (const QString &member : _directory.spaceMembers(spaceId))
        publish(
            member, QStringLiteral("message.reaction.presets.updated"), { { QStringLiteral("space_id"), spaceId } });
    return Outcome { true, { { QStringLiteral("preset"), presetJson(preset) } } };
}

// Special targets, tags and people are added in that order and share one limit, so with a small
// limit the earlier groups can crowd out the people.
Model::Outcome Model::searchMentions(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString spaceId = f.text("space_id");
    const QString conversationId = f.text("conversation_id");
    const QString query = f.text("query").trimmed();
    const qint64 limit = std::clamp<qint64>(f.optionalInteger("limit").value_or(10), 1, 50);
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    if (!_directory.isSpaceMember(spaceId, userId))
        return refuse(QStringLiteral("not a member of this space"));
    QStringList candidates = _directory.spaceMembers(spaceId);
    if (!conversationId.isEmpty()) {
        const ConversationRecord *c = visibleConversation(conversationId, userId);
        if (!c)
            return refuse(QStringLiteral("conversation not found"));
        // In a thread the viewers of the parent conversation are offered, so that people who have
        // not joined the thread can be mentioned. If the parent is gone, the thread's own viewers
        // are used.
        candidates
            = viewers(c->isThread() && _store->conversation(c->parentId) ? *_store->conversation(c->parentId) : *c);
    }
    QJsonArray targets;
    for (const QString &special : { QStringLiteral("all"), QStringLiteral("here") }) {
        // Special names match from their start only, so "he" finds "here" but "er" finds neither;
        // an empty query offers both. Tags and people below match anywhere in the name.
        if (targets.size() < limit && special.startsWith(query, Qt::CaseInsensitive)) {
            targets.append(QJsonObject { { QStringLiteral("type"), QStringLiteral("special") },
                { QStringLiteral("id"), special }, { QStringLiteral("name"), special },
                { QStringLiteral("display_name"), QLatin1Char('@') + special } });
        }
    }
    for (const Tag &tag : _store->tags) {
        if (targets.size() >= limit)
            break;
        // A tag without a name is shown and searched by its id.
        const QString name = tag.name.isEmpty() ? tag.tagId : tag.name;
        if (tag.spaceId != spaceId || (!query.isEmpty() && !name.contains(query, Qt::CaseInsensitive)))
            continue;
        targets.append(
            QJsonObject { { QStringLiteral("type"), QStringLiteral("tag") }, { QStringLiteral("id"), tag.tagId },
                { QStringLiteral("name"), name }, { QStringLiteral("display_name"), name } });
    }
    for (const QString &candidate : candidates) {
        if (targets.size() >= limit)
            break;
        const std::optional<Person> p = _directory.person(candidate);
        if (!p || p->isDeleted)
            continue;
        const QString fullName = (p->firstName + QLatin1Char(' ') + p->lastName).trimmed();
        // The display name comes first, then the full name, then the username. The trim above
        // matters here: without it, two empty names would leave a space and hide the username.
        const QString shown = !p->displayName.isEmpty() ? p->displayName : !fullName.isEmpty() ? fullName : p->username;
        // The full name is searched even when a display name is shown, so a person can be found by
        // either.
        if (!query.isEmpty() && !p->username.contains(query, Qt::CaseInsensitive)
            && !shown.contains(query, Qt::CaseInsensitive) && !fullName.contains(query, Qt::CaseInsensitive))
            continue;
        // Any member type other than "bot" is reported as "user", the type that mentionedUsers
        // picks out of mention details.
        QJsonObject target { { QStringLiteral("type"),
                                 p->memberType == QLatin1String("bot") ? QStringLiteral("bot")
                                                                       : QStringLiteral("user") },
            { QStringLiteral("id"), p->userId }, { QStringLiteral("name"), p->username },
            { QStringLiteral("display_name"), shown } };
        if (!p->avatarUrl.isEmpty())
            target.insert(QStringLiteral("avatar_url"), p->avatarUrl);
        targets.append(target);
    }
    return Outcome { true, { { QStringLiteral("targets"), targets } } };
}

} // namespace messaging_server
