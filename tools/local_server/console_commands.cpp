/*
 * Turns one typed console line into a call on the backend or the link server and answers with
 * lines of text to print. The first word picks a branch in run(), which splits the line again into
 * as many pieces as that command takes, checks them, makes its call and words the answer. A wrong
 * number of pieces or a malformed number comes back as a usage line before anything is called. The
 * voice commands are the exception: their words are handed on unchecked. Stopping is only
 * signalled in the result, for the caller to act on.
 */
#include "local_server/console_commands.h"

#include "local_server/backend.h"
#include "local_server/local_server.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace local_server {

namespace {

// The result never has more than `count` entries but may have fewer, which is how callers notice a
// missing argument. With a count of 4, "say EMAIL c1 hello  there" gives "say", "EMAIL", "c1" and
// "hello  there": the last piece keeps its inner spaces, so message texts and JSON survive.
QStringList words(const QString &line, int count)
{
    // The first `count` - 1 words, then the rest of the line as it stands.
    QStringList out;
    // Without the trim a leading space would make the first word empty, and run() would find no
    // command in it.
    QString rest = line.trimmed();
    while (out.size() < count - 1 && !rest.isEmpty()) {
        const qsizetype space = rest.indexOf(QRegularExpression(QStringLiteral("\\s")));
        // No whitespace is left, so the rest is the last word. It is cleared because the append
        // after the loop would otherwise add it a second time.
        if (space < 0) {
            out.append(rest);
            rest.clear();
            break;
        }
        out.append(rest.left(space));
        // Trimming drops the whole run of spaces between two words, so "drop   5" gives two pieces
        // and no empty ones between them.
        rest = rest.mid(space).trimmed();
    }
    // A blank line therefore yields an empty list, not a list with one empty string.
    if (!rest.isEmpty())
        out.append(rest);
    return out;
}

// Reads a decimal number from 0 up to the largest int. "12x", "-1", an empty text and a number too
// large for an int all give nullopt, so callers need a single check.
std::optional<int> count(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    // toInt() returns 0 when it fails, which would pass the range test alone; `ok` has to be
    // tested too.
    return ok && value >= 0 ? std::optional(value) : std::nullopt;
}

} // namespace

ConsoleCommands::ConsoleCommands(Backend &backend, LocalServer &server)
    : _backend(backend)
    , _server(server)
{
}

// Kept by hand beside run(): a new command needs a branch there and a line here, and the argument
// names appear again in that branch's usage text.
QStringList ConsoleCommands::help()
{
    return {
        QStringLiteral("commands:"),
        QStringLiteral("  help                              this list"),
        QStringLiteral("  users                             accounts with their sessions"),
        QStringLiteral("  spaces                            spaces with their ids and members"),
        QStringLiteral("  drop N                            close every link and refuse new ones for N seconds"),
        QStringLiteral("  expire EMAIL                      end that user's sessions (next refresh: SESSION_EXPIRED)"),
        QStringLiteral("  push SPACE_ID TYPE [JSON]         send an event to every member of the space"),
        QStringLiteral("  invite SPACE_ID EMAIL             invite an address as the space's owner"),
        QStringLiteral("  activity SPACE_ID EMAIL UNREAD MENTIONS [ATTENTION]   set activity counters"),
        QStringLiteral("  conversations SPACE_ID            conversations and threads of the space with their ids"),
        QStringLiteral("  say EMAIL CONVERSATION_ID TEXT    send a message in that user's name"),
        QStringLiteral("  fail MESSAGE_ID EMAIL [TEXT]      tell the author the message did not reach that user"),
        QStringLiteral("  tag give|take SPACE_ID EMAIL TAG  give a member a tag (id or name) or take it away"),
        QStringLiteral("  join approve|reject SPACE_ID EMAIL [REASON]   tell a user their join request was decided"),
        QStringLiteral("  link SPACE_ID                     the space's invite addresses (makes one when it has none)"),
        QStringLiteral("  dnd EMAIL on|off                  turn that user's do-not-disturb on or off"),
        QStringLiteral("  ring EMAIL CONVERSATION_ID CALLER a call push to that user (no call is served)"),
        QStringLiteral("  rooms                             running calls and voice channel rooms"),
        QStringLiteral("  guest ROOM NAME                   a guest waits in the room's lobby"),
        QStringLiteral("  tone ROOM HZ [video]              a synthetic participant producing in the room"),
        QStringLiteral("  sfu-restart                       close every media transport, keep the rooms"),
        QStringLiteral("  media-drop N                      drop N % of the media packets the SFU forwards"),
        QStringLiteral("  agent CONVERSATION_ID             Release Bot plays an agent run, an edit every 2 s"),
        QStringLiteral("  bot CONVERSATION_ID JSON          post as Release Bot with that bot content"),
        QStringLiteral("  quit                              save and stop"),
    };
}

ConsoleCommands::Result ConsoleCommands::run(const QString &line)
{
    // This split serves only to find the command. Each branch splits the line anew, since its own
    // count decides which argument may contain spaces.
    const QStringList head = words(line, 2);
    if (head.isEmpty())
        return {};
    // Only the command word ignores case. Ids, addresses, texts and inner keywords such as "give"
    // or "on" are used as typed.
    const QString command = head.first().toLower();
    const auto usage = [](const char *text) { return Result { { QStringLiteral("usage: ") + QLatin1String(text) } }; };

    if (command == QLatin1String("help"))
        return Result { help() };
    // The second field is set only here. Nothing is saved or closed at this point; the caller has
    // to act on the flag.
    if (command == QLatin1String("quit") || command == QLatin1String("exit"))
        return Result { { QStringLiteral("bye") }, true };

    // The words go over with the command itself first, and the answer is printed as it comes. A
    // name of two words arrives as two entries: "guest ROOM Ann Lee" makes four. The trim matters
    // because this split keeps empty parts, so a leading space would put an empty entry before the
    // command.
    if (command == QLatin1String("rooms") || command == QLatin1String("guest") || command == QLatin1String("tone")
        || command == QLatin1String("sfu-restart") || command == QLatin1String("media-drop"))
        return Result { _backend.voiceConsole(line.trimmed().split(QRegularExpression(QStringLiteral("\\s+")))) };

    if (command == QLatin1String("users")) {
        Result result;
        const ServerState &state = _backend.state();
        for (const auto &[id, account] : state.accounts) {
            // Counted by walking all sessions once for each account; sessions that are no longer
            // live are left out.
            int live = 0;
            for (const Session &session : state.sessions)
                live += session.userId == id && session.isLive() ? 1 : 0;
            // Each flag brings its own leading space, which is why %6 follows %5 directly in the
            // format and an account without flags ends at its number.
            QString flags;
            if (!account.emailVerified)
                flags += QStringLiteral(" unverified");
            if (account.passwordHash.isEmpty())
                flags += QStringLiteral(" no-password");
            if (account.isPendingDeletion())
                flags += QStringLiteral(" pending-deletion");
            result.lines.append(QStringLiteral("%1  %2  %3  sessions: %4  user_seq: %5%6")
                                    .arg(account.email, account.username, id)
                                    .arg(live)
                                    .arg(account.userSeq)
                                    .arg(flags));
        }
        return result;
    }

    if (command == QLatin1String("spaces")) {
        Result result;
        const ServerState &state = _backend.state();
        for (const Space &space : state.spaces) {
            // The lookup can come back null; the owner's id is then shown in place of the address.
            const Account *owner = state.account(space.ownerId);
            result.lines.append(QStringLiteral("%1  \"%2\"  owner: %3  members: %4")
                                    .arg(space.spaceId, space.name, owner ? owner->email : space.ownerId)
                                    .arg(space.members.size()));
        }
        return result;
    }

    if (command == QLatin1String("drop")) {
        const QStringList args = words(line, 2);
        // A missing number and a bad one both end as nullopt and so as the usage line. "drop 0" is
        // accepted; "drop 5 s" is not, because the second piece is then "5 s".
        const std::optional<int> seconds = args.size() == 2 ? count(args.at(1)) : std::nullopt;
        if (!seconds)
            return usage("drop N");
        // Widened before multiplying: as an int the product would overflow from 2,147,484 seconds
        // on.
        _server.dropAll(qint64(*seconds) * 1000);
        return Result { { QStringLiteral("dropped every link; refusing new ones for %1 s").arg(*seconds) } };
    }

    if (command == QLatin1String("expire")) {
        const QStringList args = words(line, 2);
        if (args.size() != 2)
            return usage("expire EMAIL");
        // A negative answer means there is no such account, while 0 is a normal result for an
        // account with no session to end.
        const int ended = _backend.expireSessions(args.at(1));
        if (ended < 0)
            return Result { { QStringLiteral("no account for ") + args.at(1) } };
        return Result { { QStringLiteral("ended %1 session(s) of %2").arg(ended).arg(args.at(1)) } };
    }

    if (command == QLatin1String("push")) {
        // Four pieces keep a payload with spaces whole as the last one. Without it the event goes
        // out with an empty object.
        const QStringList args = words(line, 4);
        if (args.size() < 3)
            return usage("push SPACE_ID TYPE [JSON]");
        QJsonObject payload;
        if (args.size() == 4) {
            QJsonParseError error {};
            const QJsonDocument doc = QJsonDocument::fromJson(args.at(3).toUtf8(), &error);
            // A valid JSON array also parses without error, so the object test is needed as well:
            // "[1]" is refused here.
            if (error.error != QJsonParseError::NoError || !doc.isObject())
                return Result { { QStringLiteral("the payload must be a JSON object") } };
            payload = doc.object();
        }
        if (!_backend.pushToSpace(args.at(1), args.at(2), payload))
            return Result { { QStringLiteral("no space ") + args.at(1) } };
        return Result { { QStringLiteral("pushed %1 to the members of %2").arg(args.at(2), args.at(1)) } };
    }

    if (command == QLatin1String("invite")) {
        const QStringList args = words(line, 3);
        if (args.size() != 3)
            return usage("invite SPACE_ID EMAIL");
        // The payload is read by outcome: "error" holds the reason after a refusal, "status" the
        // result after success.
        const Backend::Outcome outcome = _backend.inviteAsOwner(args.at(1), args.at(2));
        if (!outcome.ok)
            return Result { { QStringLiteral("not invited: ")
                + outcome.payload.value(QStringLiteral("error")).toString() } };
        return Result { { QStringLiteral("invited %1: %2")
                              .arg(args.at(2), outcome.payload.value(QStringLiteral("status")).toString()) } };
    }

    if (command == QLatin1String("activity")) {
        const QStringList args = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        // A position past the end counts as 0, which makes ATTENTION optional; a word that is
        // there but is no number gives nullopt. "activity SPACE EMAIL 3 1" thus sets the counters
        // 3, 1 and 0.
        const auto number
            = [&](qsizetype index) { return index < args.size() ? count(args.at(index)) : std::optional(0); };
        const std::optional<int> unread = number(3);
        const std::optional<int> mentions = number(4);
        const std::optional<int> attention = number(5);
        // A missing UNREAD or MENTIONS also reads as 0 above, so only the size test catches it.
        // All three values must be known to be set before they are dereferenced below.
        if (args.size() < 5 || args.size() > 6 || !unread || !mentions || !attention)
            return usage("activity SPACE_ID EMAIL UNREAD MENTIONS [ATTENTION]");
        if (!_backend.setActivity(args.at(1), args.at(2), ActivityCounters { *unread, *mentions, *attention }))
            return Result { { QStringLiteral("%1 is not a member of %2").arg(args.at(2), args.at(1)) } };
        return Result { { QStringLiteral("activity of %1 in %2 set").arg(args.at(2), args.at(1)) } };
    }

    if (command == QLatin1String("conversations")) {
        const QStringList args = words(line, 2);
        if (args.size() != 2)
            return usage("conversations SPACE_ID");
        Result result;
        for (const messaging_server::ConversationRecord &c : _backend.state().messaging.conversations) {
            if (c.spaceId != args.at(1))
                continue;
            const QString kind = c.isDirect ? QStringLiteral("direct") : c.type;
            // Direct chats are listed by their members' ids joined with " + " instead of by a
            // name.
            const QString name = c.isDirect ? c.memberIds.join(QStringLiteral(" + ")) : c.name;
            result.lines.append(
                QStringLiteral("%1  %2  \"%3\"  %4 messages").arg(c.id, kind, name).arg(c.messages.size()));
        }
        // An unknown space and a space without conversations get the same answer, as the id is
        // only compared with those of the conversations.
        if (result.lines.isEmpty())
            result.lines.append(QStringLiteral("no conversations in %1").arg(args.at(1)));
        return result;
    }

    if (command == QLatin1String("say")) {
        const QStringList args = words(line, 4);
        if (args.size() != 4)
            return usage("say EMAIL CONVERSATION_ID TEXT");
        // Goes in as a "message.send" request in the user's name, so a refusal comes back as an
        // outcome with an error text. The number printed on success is the message's "msg_index",
        // not its id.
        const Backend::Outcome outcome = _backend.messagingAs(args.at(1), QStringLiteral("message.send"),
            QJsonObject { { QStringLiteral("conversation_id"), args.at(2) }, { QStringLiteral("text"), args.at(3) } });
        if (!outcome.ok)
            return Result { { QStringLiteral("refused: ")
                + outcome.payload.value(QStringLiteral("error")).toString() } };
        return Result { { QStringLiteral("sent as message %1")
                              .arg(outcome.payload.value(QStringLiteral("message"))
                                       .toObject()
                                       .value(QStringLiteral("msg_index"))
                                       .toInteger()) } };
    }

    if (command == QLatin1String("fail")) {
        const QStringList args = words(line, 4);
        if (args.size() < 3)
            return usage("fail MESSAGE_ID EMAIL [TEXT]");
        // An empty answer means success here and any text is the refusal to print, the reverse of
        // the "agent" and "bot" commands, where an empty id means failure.
        const QString refused = _backend.failDelivery(
            args.at(1), args.at(2), args.size() == 4 ? args.at(3) : QStringLiteral("recipient unreachable"));
        if (!refused.isEmpty())
            return Result { { refused } };
        return Result { { QStringLiteral("told the author that %1 did not reach %2").arg(args.at(1), args.at(2)) } };
    }

    if (command == QLatin1String("agent")) {
        const QStringList args = words(line, 2);
        if (args.size() != 2)
            return usage("agent CONVERSATION_ID");
        const QString id = _backend.playAgentRun(args.at(1));
        if (id.isEmpty())
            return Result { { QStringLiteral("no conversation %1").arg(args.at(1)) } };
        return Result { { QStringLiteral("agent run playing in message %1").arg(id) } };
    }

    if (command == QLatin1String("bot")) {
        const QStringList args = words(line, 3);
        if (args.size() != 3)
            return usage("bot CONVERSATION_ID JSON");
        // The JSON is passed on as raw text and not parsed here. One empty id stands for both
        // causes of refusal, so the answer names the two together.
        const QString id = _backend.postAsBot(args.at(1), args.at(2));
        if (id.isEmpty())
            return Result { { QStringLiteral("refused: unknown conversation or JSON that is not an object") } };
        return Result { { QStringLiteral("posted as message %1").arg(id) } };
    }

    if (command == QLatin1String("tag")) {
        const QStringList args = words(line, 5);
        // value() gives an empty string for a missing index, so the keyword can be read before the
        // size is checked. The tag is the last of five pieces and may be a name with spaces.
        const bool give = args.value(1) == QLatin1String("give");
        if (args.size() != 5 || (!give && args.value(1) != QLatin1String("take")))
            return usage("tag give|take SPACE_ID EMAIL TAG");
        return Result { { _backend.setMemberTag(args.at(2), args.at(3), args.at(4), give) } };
    }

    if (command == QLatin1String("join")) {
        const QStringList args = words(line, 5);
        const bool approve = args.value(1) == QLatin1String("approve");
        // Four pieces are enough because the reason is optional; when it is left out, value(4)
        // passes an empty string on.
        if (args.size() < 4 || (!approve && args.value(1) != QLatin1String("reject")))
            return usage("join approve|reject SPACE_ID EMAIL [REASON]");
        return Result { { _backend.announceJoinDecision(args.at(2), args.at(3), approve, args.value(4)) } };
    }

    if (command == QLatin1String("link")) {
        const QStringList args = words(line, 2);
        if (args.size() != 2)
            return usage("link SPACE_ID");
        return Result { _backend.inviteAddresses(args.at(1)) };
    }

    if (command == QLatin1String("dnd")) {
        const QStringList args = words(line, 3);
        const bool on = args.value(2) == QLatin1String("on");
        if (args.size() != 3 || (!on && args.value(2) != QLatin1String("off")))
            return usage("dnd EMAIL on|off");
        return Result { { _backend.setDnd(args.at(1), on) } };
    }

    if (command == QLatin1String("ring")) {
        const QStringList args = words(line, 4);
        if (args.size() != 4)
            return usage("ring EMAIL CONVERSATION_ID CALLER");
        // The caller is the last piece, so a full name with spaces stays together.
        return Result { { _backend.ringUser(args.at(1), args.at(2), args.at(3)) } };
    }

    return Result { { QStringLiteral("unknown command \"%1\"; type help").arg(command) } };
}

} // namespace local_server
