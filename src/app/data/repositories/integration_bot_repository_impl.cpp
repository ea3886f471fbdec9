/*
 * Builds the payloads for slash-command and bot requests, sends them over the link and turns the
 * replies into domain objects. The command list goes through `_requests`, with its own refusal
 * handler and its parsing on a worker thread. The bot calls go through `_bots`, which gets the
 * request name, the payload, a short action text and, where a result is expected, a reader for the
 * reply. Creating a bot and changing its delivery mode share `writeDelivery`, so both follow the
 * same rules for events, channels and address.
 */
#include "data/repositories/integration_bot_repository_impl.h"

#include "core/json/json_read.h"

#include <QCoro/QCoroFuture>
#include <QJsonArray>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace {
const QString kIntegrationCommandsList = QStringLiteral("integration.commands.list");

// Carries the outcome of the worker thread back to the coroutine. When `error` is set, `commands`
// may still hold the entries read before the failing one, so `error` has to be checked first.
struct CommandsRead
{
    QList<SlashCommand> commands;
    std::exception_ptr error;
};
} // namespace

// Members are initialised in the order the class declares them, `_requests`, `_bots`, `_logger`.
// `config` and `logger` are therefore copied for the earlier users and moved only into the last
// one; reordering the members would hand out moved-from values.
IntegrationBotRepositoryImpl::IntegrationBotRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger)
    : _requests(client, config, logger)
    , _bots(client, std::move(config), logger, QStringLiteral("integration.bot"))
    , _logger(std::move(logger))
{
}

QCoro::Task<QList<SlashCommand>> IntegrationBotRepositoryImpl::listCommands(QString spaceId, QString conversationId)
{
    const QJsonObject payload {
        { QStringLiteral("space_id"), spaceId },
        { QStringLiteral("conversation_id"), conversationId },
    };
    ServerRequest::Spec spec { kIntegrationCommandsList, payload, QStringLiteral("Failed to list commands") };
    // The refusal handler captures this copy instead of `this`, so it does not depend on the
    // repository's lifetime.
    const ApiLogger logger = _logger;
    spec.refuse = [logger](const ServerRefusal &refusal) -> ApiExceptionPtr {
        const QString text = refusal.error.value_or(ServerRequest::genericRefusal).trimmed();
        logger.error(kIntegrationCommandsList + QStringLiteral(" error: ") + text);
        return std::make_shared<UnknownApiException>(text);
    };
    QCoro::Task<QJsonObject> request = _requests.exchange(spec);
    const QJsonObject reply = co_await std::move(request);
    // A payload that is missing, null or an array stops here, before a worker is started. An empty
    // object passes and goes on to the parser.
    if (!reply.value(QStringLiteral("payload")).isObject())
        throw UnknownApiException(QStringLiteral("Empty payload from ") + kIntegrationCommandsList);
    // A server may list a hundred thousand commands: they are read on a
    // worker thread, so the window keeps answering, and handed over whole.
    QFuture<CommandsRead> reading = QtConcurrent::run([reply] {
        CommandsRead read;
        // A parse failure is kept as a value, so the future completes normally and the coroutine
        // decides where the exception is raised again.
        try {
            const QJsonObject body = reply.value(QStringLiteral("payload")).toObject();
            for (const QJsonObject &entry : json::objectList(body, QStringLiteral("commands")))
                read.commands.append(SlashCommand::fromJson(entry));
        } catch (...) {
            read.error = std::current_exception();
        }
        return read;
    });
    CommandsRead read = co_await std::move(reading);
    // The reader ignores its argument because the list is already parsed. Rethrowing inside it
    // makes a failure on the worker surface within `read`, as if the parsing had happened there.
    // Capturing `read` by reference works because this call is not awaited and the local outlives
    // it.
    co_return _requests.read<QList<SlashCommand>>(spec, reply, [&read](const QJsonObject &) {
        if (read.error)
            std::rethrow_exception(read.error);
        return std::move(read.commands);
    });
}

namespace {
const QString kBotList = QStringLiteral("integration.bot.list");
const QString kBotCreate = QStringLiteral("integration.bot.create");
const QString kBotUpdate = QStringLiteral("integration.bot.update");
const QString kBotDelete = QStringLiteral("integration.bot.delete");
const QString kBotRegenerate = QStringLiteral("integration.bot.regenerate_token");
const QString kBotInvite = QStringLiteral("integration.bot.invite");

} // namespace

// Event types and channels are always written, and mode `none` forces both to empty arrays
// whatever the caller passed. For example, `none` with two event types and one channel sends `[]`
// for each.
void IntegrationBotRepositoryImpl::writeDelivery(QJsonObject &payload, BotEventDeliveryMode mode,
    const QList<OutgoingWebhookEventType> &eventTypes, const QStringList &channelIds,
    const std::optional<QString> &webhookUrl, bool clearEndpoint)
{
    const bool none = mode == BotEventDeliveryMode::none;
    payload.insert(QStringLiteral("event_delivery_mode"), bot_delivery_mode::wire(mode));
    payload.insert(QStringLiteral("event_types"),
        QJsonArray::fromStringList(none ? QStringList() : outgoing_event_type::toWireList(eventTypes)));
    payload.insert(QStringLiteral("channel_ids"), QJsonArray::fromStringList(none ? QStringList() : channelIds));
    // The address is sent only in webhook mode and only if something is left after trimming. An
    // address of two spaces leaves the key out altogether, and so does a mode that is neither
    // webhook nor `none`.
    const QString address = webhookUrl.value_or(QString()).trimmed();
    if (mode == BotEventDeliveryMode::webhook && !address.isEmpty())
        payload.insert(QStringLiteral("webhook_url"), address);
    if (none && clearEndpoint)
        payload.insert(QStringLiteral("webhook_url"), QString());
}

QCoro::Task<QList<BotAccount>> IntegrationBotRepositoryImpl::listBots(QString spaceId)
{
    QCoro::Task<QList<BotAccount>> call
        = _bots.run<QList<BotAccount>>(kBotList, QJsonObject { { QStringLiteral("space_id"), spaceId } },
            QStringLiteral("list bots"), IntegrationRequests::Reply::payload, [](const QJsonObject &body) {
                QList<BotAccount> bots;
                for (const QJsonObject &entry : json::objectList(body, QStringLiteral("bots")))
                    bots.append(BotAccount::fromJson(entry));
                return bots;
            });
    co_return co_await std::move(call);
}

QCoro::Task<BotCreationResult> IntegrationBotRepositoryImpl::createBot(QString spaceId, BotDraft draft)
{
    QJsonObject payload { { QStringLiteral("space_id"), spaceId }, { QStringLiteral("name"), draft.name } };
    // Unset optional texts are left out of a create request, whereas `updateBot` sends them as
    // empty strings.
    if (draft.displayName)
        payload.insert(QStringLiteral("display_name"), *draft.displayName);
    if (draft.description)
        payload.insert(QStringLiteral("description"), *draft.description);
    if (draft.avatarUrl)
        payload.insert(QStringLiteral("avatar_url"), *draft.avatarUrl);
    // A draft without a mode counts as `none`, so its event types and channels are dropped too.
    // The last argument is false because a new bot has no stored address to clear.
    writeDelivery(payload, draft.mode.value_or(BotEventDeliveryMode::none),
        draft.eventTypes.value_or(QList<OutgoingWebhookEventType>()), draft.channelIds.value_or(QStringList()),
        draft.webhookUrl, false);
    QCoro::Task<BotCreationResult> call = _bots.run<BotCreationResult>(kBotCreate, payload,
        QStringLiteral("create bot"), IntegrationRequests::Reply::payload, &BotCreationResult::fromJson);
    co_return co_await std::move(call);
}

QCoro::Task<BotAccount> IntegrationBotRepositoryImpl::updateBot(QString botId, QString spaceId, BotDraft draft)
{
    QJsonObject payload = IntegrationRequests::idPayload(spaceId, QStringLiteral("bot_id"), botId);
    // The name and the three texts go out on every update, an unset text as an empty string. A
    // draft that fills in just the changed field therefore sends blanks for the others.
    payload.insert(QStringLiteral("name"), draft.name);
    payload.insert(QStringLiteral("display_name"), draft.displayName.value_or(QString()));
    payload.insert(QStringLiteral("description"), draft.description.value_or(QString()));
    payload.insert(QStringLiteral("avatar_url"), draft.avatarUrl.value_or(QString()));
    // Setting a mode rewrites the whole delivery group: event types or channels left unset in the
    // draft are sent as empty arrays, not omitted.
    if (draft.mode) {
        writeDelivery(payload, *draft.mode, draft.eventTypes.value_or(QList<OutgoingWebhookEventType>()),
            draft.channelIds.value_or(QStringList()), draft.webhookUrl, true);
    } else {
        // Without a mode, just the delivery fields set in the draft are sent. Here a blank address
        // is written as an empty string, while `writeDelivery` would skip it in webhook mode.
        if (draft.eventTypes)
            payload.insert(QStringLiteral("event_types"),
                QJsonArray::fromStringList(outgoing_event_type::toWireList(*draft.eventTypes)));
        if (draft.channelIds)
            payload.insert(QStringLiteral("channel_ids"), QJsonArray::fromStringList(*draft.channelIds));
        if (draft.webhookUrl)
            payload.insert(QStringLiteral("webhook_url"), draft.webhookUrl->trimmed());
    }
    QCoro::Task<BotAccount> call = _bots.run<BotAccount>(kBotUpdate, payload, QStringLiteral("update bot"),
        IntegrationRequests::Reply::payload, [](const QJsonObject &body) {
            // The bot may sit under a `bot` key or be the payload itself; anything but an object
            // under that key selects the payload.
            const QJsonValue bot = body.value(QStringLiteral("bot"));
            return BotAccount::fromJson(bot.isObject() ? bot.toObject() : body);
        });
    co_return co_await std::move(call);
}

QCoro::Task<> IntegrationBotRepositoryImpl::deleteBot(QString botId, QString spaceId)
{
    // No value comes back, so a failure can reach the caller only as an exception.
    QCoro::Task<> call = _bots.runVoid(kBotDelete,
        IntegrationRequests::idPayload(spaceId, QStringLiteral("bot_id"), botId), QStringLiteral("delete bot"));
    co_await std::move(call);
}

QCoro::Task<BotTokenRegenerationResult> IntegrationBotRepositoryImpl::regenerateToken(QString botId, QString spaceId)
{
    QCoro::Task<BotTokenRegenerationResult> call = _bots.run<BotTokenRegenerationResult>(kBotRegenerate,
        IntegrationRequests::idPayload(spaceId, QStringLiteral("bot_id"), botId),
        QStringLiteral("regenerate bot token"), IntegrationRequests::Reply::payload,
        &BotTokenRegenerationResult::fromJson);
    co_return co_await std::move(call);
}

QCoro::Task<> IntegrationBotRepositoryImpl::inviteBotToConversation(
    QString botId, QString conversationId, QString spaceId)
{
    QJsonObject payload = IntegrationRequests::idPayload(spaceId, QStringLiteral("bot_id"), botId);
    payload.insert(QStringLiteral("conversation_id"), conversationId);
    QCoro::Task<> call = _bots.runVoid(kBotInvite, payload, QStringLiteral("invite bot to conversation"));
    co_await std::move(call);
}
