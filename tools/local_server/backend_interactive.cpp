// Clicks and forms of bot messages over plain HTTP on the loopback port: the
// bearer token names the user, the control's signature proves it came from a
// message of this server, and the demo answer depends on the action id.

#include "local_server/backend.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QUuid>

namespace local_server {

namespace {

// Posts messages as the bot and answers the clicks on them. signAction ties an action id to a
// message id, signedActions writes the resulting tokens into a message's metadata, and
// integrationPost computes the token again on a click before it picks an answer by action id. A
// form opened by a click stays in _openForms until a submit takes it out. Agent runs and reminders
// go through _clock, whose callbacks post or edit later and then flush events themselves.
const QString kClickPath = QStringLiteral("/api/v1/integration/button_click");
const QString kSubmitPath = QStringLiteral("/api/v1/integration/modal_submit");

Backend::HttpAnswer jsonAnswer(int status, QJsonObject body)
{
    Backend::HttpAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    return answer;
}

Backend::HttpAnswer refusal(int status, const QString &error)
{
    return jsonAnswer(status, { { QStringLiteral("ok"), false }, { QStringLiteral("error"), error } });
}

// The text travels back in the HTTP answer; no message is posted to the conversation.
Backend::HttpAnswer reply(const QString &text)
{
    return jsonAnswer(200, { { QStringLiteral("ok"), true }, { QStringLiteral("ephemeral_text"), text } });
}

// The ids "version" and "env" are the keys that the submit branch of integrationPost reads back
// from values, so a rename has to be made in both places.
QJsonObject releaseForm()
{
    const QJsonArray fields {
        QJsonObject { { "id", "version" }, { "type", "text" }, { "label", "Версия" }, { "required", true },
            { "placeholder", "Например, 1.4.0" } },
        QJsonObject { { "id", "env" }, { "type", "select" }, { "label", "Окружение" }, { "required", true },
            { "options",
                QJsonArray { QJsonObject { { "value", "staging" }, { "label", "Staging" } },
                    QJsonObject { { "value", "prod" }, { "label", "Production" } } } } },
        QJsonObject {
            { "id", "notify" }, { "type", "checkbox" }, { "label", "Сообщить команде" }, { "default", true } },
    };
    return QJsonObject { { "title", "Параметры релиза" }, { "submit_label", "Запустить" }, { "fields", fields } };
}

} // namespace

// The signed text is both ids joined by a colon, for example "m1:release_env", so a token taken
// from one message or control does not fit another.
QString Backend::signAction(const QString &messageId, const QString &actionId) const
{
    // Made on first use, even from this const method, and then kept: with a new secret the tokens
    // already written into messages would stop matching. Four 64-bit words give 32 bytes.
    if (_actionSecret.isEmpty()) {
        quint64 words[4];
        QRandomGenerator::system()->fillRange(words);
        _actionSecret = QByteArray(reinterpret_cast<const char *>(words), sizeof(words));
    }
    const QByteArray mac = QMessageAuthenticationCode::hash(
        (messageId + QLatin1Char(':') + actionId).toUtf8(), _actionSecret, QCryptographicHash::Sha256);
    // The URL alphabet without padding turns the 32-byte digest into 43 characters that need no
    // escaping.
    return QString::fromLatin1(mac.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

namespace {

const QString kReleaseBotId = QStringLiteral("u-release-bot");

// step becomes the sequence number of the run, which playAgentRun raises by one with each edit;
// the run id stays the same throughout.
QString agentRunMetadata(int step, const QString &status, const QString &text, bool terminal)
{
    const QJsonObject run { { "run_id", "run-console" }, { "status", status }, { "status_text", text },
        { "sequence", step }, { "is_terminal", terminal } };
    return QString::fromUtf8(
        QJsonDocument(QJsonObject { { "version", 1 }, { "kind", "agent_run" }, { "agent_run", run } })
            .toJson(QJsonDocument::Compact));
}

} // namespace

// Returns the new message's id, or an empty string if metadata is not a JSON object or the post
// fails. The signature covers the message id, which exists only once the message is being created,
// so signing is handed over as a callback that receives the id.
QString Backend::postAsBot(const QString &conversationId, const QString &metadata, const QString &text)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(metadata.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    // Signed before the message is announced: a control without its signature is not shown.
    const QString id = _messaging.postBotMessage(conversationId, kReleaseBotId,
        text.isEmpty() ? QStringLiteral("Release Bot") : text, metadata,
        [this](const QString &messageId, const QString &content) { return signedActions(messageId, content); });
    if (id.isEmpty())
        return {};
    // The messaging side is flushed first, then the backend. The same pair follows the other bot
    // posts and edits, including those made in timer callbacks, where no caller would do it.
    _messaging.flushEvents();
    flushEvents();
    return id;
}

// Posts one message for the first step and plays the others as edits of it. The id is returned
// without waiting for the run to end; an empty string means the post failed and nothing was
// scheduled.
QString Backend::playAgentRun(const QString &conversationId)
{
    struct Step
    {
        const char *status;
        const char *text;
    };
    static const Step steps[] {
        { "gathering_context", "Собираю контекст" },
        { "using_tool", "Запускаю тесты" },
        { "waiting_tool", "Жду результаты сборки" },
        { "finalizing", "Готовлю отчёт" },
        { "completed", "Готово: сборка проверена" },
    };
    const QString id = _messaging.postBotMessage(conversationId, kReleaseBotId, QStringLiteral("Агент работает"),
        agentRunMetadata(1, QString::fromLatin1(steps[0].status), QString::fromUtf8(steps[0].text), false));
    if (id.isEmpty())
        return {};
    _messaging.flushEvents();
    flushEvents();
    const int count = static_cast<int>(std::size(steps));
    // Starts at 1 because step 0 is already posted. All edits are scheduled now with delays
    // counted from this moment, so step i is due after i times kAgentStepMs, not after the step
    // before it.
    for (int i = 1; i < count; ++i) {
        const bool last = i + 1 == count;
        const QString status = QString::fromLatin1(steps[i].status);
        // The texts are Cyrillic and must be read as UTF-8; the statuses are plain ASCII.
        const QString text = QString::fromUtf8(steps[i].text);
        // The loop's locals are gone when the callback runs, so they are captured by value. The
        // Backend itself is held by a plain pointer and has to outlive the timer.
        _clock.schedule(kAgentStepMs * i, [this, id, i, status, text, last] {
            // The visible text stays the same until the last step; before that only the metadata
            // moves on. With five steps, i = 1 sends sequence 2 and i = 4 sends sequence 5, marked
            // as terminal and with the final text.
            _messaging.editBotMessage(
                id, last ? text : QStringLiteral("Агент работает"), agentRunMetadata(i + 1, status, text, last));
            _messaging.flushEvents();
            flushEvents();
        });
    }
    return id;
}

// reminderOf decides whether the sent text is a reminder at all; any other text schedules nothing.
void Backend::scheduleReminder(const QString &senderId, const QJsonObject &sendPayload)
{
    const std::optional<messaging_server::Model::Reminder> reminder
        = messaging_server::Model::reminderOf(sendPayload.value(QStringLiteral("text")).toString());
    if (!reminder)
        return;
    const QString conversationId = sendPayload.value(QStringLiteral("conversation_id")).toString();
    if (reminder->forSender()) {
        // Nobody else is to see it: Release Bot writes to the sender alone.
        const messaging_server::ConversationRecord *c = _messaging.conversation(conversationId);
        // The space is looked up now, not when the timer fires; an unknown conversation leaves it
        // empty.
        const QString spaceId = c ? c->spaceId : QString();
        const QString text = QStringLiteral("Напоминание: ") + reminder->what;
        _clock.schedule(reminder->delayMs, [this, spaceId, senderId, text] {
            _messaging.postBotDirectMessage(spaceId, kReleaseBotId, senderId, text);
            _messaging.flushEvents();
            flushEvents();
        });
        return;
    }
    // The two-argument arg() fills both places in one pass, so a "%2" inside the name is not
    // replaced by the reminder's text.
    const QString text = QStringLiteral("Напоминание для %1: %2").arg(reminder->who, reminder->what);
    _clock.schedule(reminder->delayMs, [this, conversationId, text] {
        _messaging.postBotMessage(conversationId, kReleaseBotId, text, {});
        _messaging.flushEvents();
        flushEvents();
    });
}

// A stored token matches only the secret it was made with, and signAction makes a secret whenever
// it has none. This pass writes tokens under the current secret into the stored messages, so that
// clicks on them are accepted.
void Backend::signBotActions()
{
    for (messaging_server::ConversationRecord &conversation : _state.messaging.conversations) {
        for (messaging_server::MessageRecord &message : conversation.messages) {
            // A plain text search spares parsing the other messages. Only metadata that already
            // has the field is signed again.
            if (message.botMetadataJson.contains(QLatin1String("signed_token")))
                message.botMetadataJson = signedActions(message.id, message.botMetadataJson);
        }
    }
}

// Text without blocks, such as the metadata of an agent run or something that is not JSON, comes
// back unchanged. Otherwise it is written out anew in compact form, and existing tokens are
// overwritten.
QString Backend::signedActions(const QString &messageId, const QString &metadata) const
{
    QJsonObject content = QJsonDocument::fromJson(metadata.toUtf8()).object();
    QJsonArray blocks = content.value(QStringLiteral("blocks")).toArray();
    if (blocks.isEmpty())
        return metadata;
    for (qsizetype b = 0; b < blocks.size(); ++b) {
        QJsonObject block = blocks.at(b).toObject();
        QJsonArray elements = block.value(QStringLiteral("elements")).toArray();
        for (qsizetype e = 0; e < elements.size(); ++e) {
            QJsonObject element = elements.at(e).toObject();
            const QString actionId = element.value(QStringLiteral("action_id")).toString();
            if (actionId.isEmpty())
                continue;
            element.insert(QStringLiteral("signed_token"), signAction(messageId, actionId));
            // Qt's JSON values are copies, so a change has to be put back at each level: element
            // into elements, elements into block, block into blocks, blocks into content. Leaving
            // one out would lose the token.
            elements.replace(e, element);
        }
        block.insert(QStringLiteral("elements"), elements);
        blocks.replace(b, block);
    }
    content.insert(QStringLiteral("blocks"), blocks);
    return QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact));
}

// The checks run from the outside in: path (404), bearer token (401), JSON body (400), and only
// then the form or the click. Nothing in the body is looked at before the user is known.
Backend::HttpAnswer Backend::integrationPost(
    const QString &path, const QByteArray &authorization, const QByteArray &body)
{
    if (path != kClickPath && path != kSubmitPath)
        return refusal(404, QStringLiteral("not found"));
    const QByteArray bearer = "Bearer ";
    // The scheme is matched exactly, case and single space included; what follows it is the token.
    if (!authorization.startsWith(bearer) || !authenticate(QString::fromUtf8(authorization.mid(bearer.size()))))
        return refusal(401, QStringLiteral("unauthorized"));
    QJsonParseError parseError {};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return refusal(400, QStringLiteral("invalid JSON body"));
    const QJsonObject request = document.object();

    if (path == kSubmitPath) {
        const QString token = request.value(QStringLiteral("token")).toString();
        // A token that was already used and one that never existed get the same answer.
        if (!_openForms.contains(token))
            return refusal(410, QStringLiteral("form expired"));
        // Removed before the reply, so a form can be submitted once; a repeat gets 410.
        _openForms.remove(token);
        const QJsonObject values = request.value(QStringLiteral("values")).toObject();
        return reply(QStringLiteral("Релиз %1 запущен в %2.")
                         .arg(values.value(QStringLiteral("version")).toString(),
                             values.value(QStringLiteral("env")).toString()));
    }

    const QString messageId = request.value(QStringLiteral("message_id")).toString();
    const QString actionId = request.value(QStringLiteral("action_id")).toString();
    if (messageId.isEmpty() || actionId.isEmpty())
        return refusal(400, QStringLiteral("message_id and action_id are required"));
    // Stands before all actions, so none of them answers without a matching token. The message is
    // not looked up: a match shows that signAction made this token for this pair of ids under the
    // current secret.
    if (request.value(QStringLiteral("signed_token")).toString() != signAction(messageId, actionId))
        return refusal(403, QStringLiteral("bad signature"));

    if (actionId == QLatin1String("release_approve"))
        return reply(QStringLiteral("Релиз одобрен. Это сообщение видите только вы."));
    if (actionId == QLatin1String("release_rollback"))
        return reply(QStringLiteral("Откат запущен."));
    // The chosen value is not part of the signed text, so one token serves every option of the
    // select.
    if (actionId == QLatin1String("release_env"))
        return reply(
            QStringLiteral("Выбрано окружение: ") + request.value(QStringLiteral("selected_value")).toString());
    if (actionId == QLatin1String("release_form")) {
        const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // The submit branch only asks whether the token is present; the message id is stored
        // beside it.
        _openForms.insert(token, messageId);
        return jsonAnswer(200,
            { { QStringLiteral("ok"), true },
                { QStringLiteral("open_modal"),
                    QJsonObject {
                        { QStringLiteral("token"), token }, { QStringLiteral("schema"), releaseForm() } } } });
    }
    if (actionId == QLatin1String("release_busy"))
        return refusal(409, QStringLiteral("busy"));
    if (actionId == QLatin1String("release_gone"))
        return refusal(410, QStringLiteral("gone"));
    if (actionId == QLatin1String("release_flood")) {
        HttpAnswer answer = refusal(429, QStringLiteral("slow down"));
        // retry-after counts in seconds. Nothing is measured here: this action gives the same
        // refusal on each click.
        answer.headers = { { "retry-after", "5" } };
        return answer;
    }
    // An unknown action still gets status 200, so a client has to read ok and not go by the status
    // alone.
    return jsonAnswer(
        200, { { QStringLiteral("ok"), false }, { QStringLiteral("error"), QStringLiteral("Неизвестное действие") } });
}

} // namespace local_server
