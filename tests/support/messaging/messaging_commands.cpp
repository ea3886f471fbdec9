// The slash commands offered in a conversation: the service's own "/poll"
// and "/remind", and what the space's bots add.
#include "messaging/messaging_model.h"
#include "messaging/messaging_payload.h"

#include <QJsonArray>

namespace messaging_server {

namespace {

QJsonObject commandsWireJson(const QString &trigger, const QString &description, const QString &usage, bool builtin)
{
    return { { QStringLiteral("trigger"), trigger }, { QStringLiteral("description"), description },
        { QStringLiteral("usage_hint"), usage }, { QStringLiteral("is_builtin"), builtin } };
}

// The list for a space that has none of its own. It mixes built-in commands with one that is not,
// so a client meets both values of is_builtin.
QJsonArray commandsDefaultList()
{
    return {
        commandsWireJson(QStringLiteral("/poll"), QStringLiteral("Создать опрос"),
            QStringLiteral("\"вопрос\" \"вариант 1\" \"вариант 2\""), true),
        commandsWireJson(QStringLiteral("/remind"), QStringLiteral("Создать напоминание"),
            QStringLiteral("me \"текст\" in 30m"), true),
        commandsWireJson(
            QStringLiteral("/deploy"), QStringLiteral("Выкатить сборку"), QStringLiteral("<окружение>"), false),
    };
}

} // namespace

// Answers with the commands of a space. The conversation is optional and only decides whether the
// request is allowed; it does not change the list.
Model::Outcome Model::listCommands(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString spaceId = f.text("space_id");
    const QString conversationId = f.text("conversation_id");
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    if (spaceId.isEmpty())
        return refuse(QStringLiteral("space_id is required"));
    // Someone outside the space is told it was not found, so the answer does not confirm that it
    // exists.
    if (!_directory.isSpaceMember(spaceId, userId))
        return refuse(QStringLiteral("space not found"));
    // A conversation the user can see but that belongs to another space gets the same refusal as
    // an unknown one.
    if (!conversationId.isEmpty()) {
        const ConversationRecord *conversation = visibleConversation(conversationId, userId);
        if (!conversation || conversation->spaceId != spaceId)
            return refuse(QStringLiteral("conversation not found"));
    }
    // A stored list replaces the defaults and is not merged with them, so a space stored with an
    // empty list offers no commands.
    return Outcome { true, { { QStringLiteral("commands"), _commands.value(spaceId, commandsDefaultList()) } } };
}

} // namespace messaging_server
