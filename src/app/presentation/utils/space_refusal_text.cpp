/*
 * Turns a refusal message into Russian text in three steps: a lookup of the whole message, a
 * prefix test for permission refusals, and a scan of patterns that carry a number over into the
 * translation. The first step that matches decides the result, and a message that none of them
 * knows is returned unchanged. Both tables are function statics, built on first use and only read
 * afterwards.
 */
#include "presentation/utils/space_refusal_text.h"

#include <QHash>
#include <QRegularExpression>

namespace {

// One text covers every action and resource, so whatever follows the permission prefix is dropped
// from what the user sees.
const QString kNoRight = QStringLiteral("Недостаточно прав для этого действия");

// Keys must equal the whole message, including case and punctuation, which is why "Space not
// found" and "space not found" each have an entry. A server message that changes by one character
// falls through to the later steps.
const QHash<QString, QString> &exactTexts()
{
    static const QHash<QString, QString> texts {
        // Tag requests and the checks made before sending them.
        { QStringLiteral("Tag name is required"), QStringLiteral("Введите название тега") },
        { QStringLiteral("Tag id is required"), QStringLiteral("Тег не выбран") },
        { QStringLiteral("At least one target user is required"), QStringLiteral("Выберите хотя бы одного участника") },
        { QStringLiteral("Tag color must match #RRGGBB format"),
            QStringLiteral("Цвет тега должен быть в формате #RRGGBB") },
        { QStringLiteral("Invalid tag action"), QStringLiteral("Недопустимое действие с тегом") },
        { QStringLiteral("Selected tag does not belong to this space"),
            QStringLiteral("Выбранный тег не относится к этому пространству") },
        { QStringLiteral("One or more selected users are not members of this space"),
            QStringLiteral("Не все выбранные пользователи состоят в этом пространстве") },
        { QStringLiteral("Tag limit exceeded for this space"),
            QStringLiteral("В пространстве уже максимальное число тегов") },
        { QStringLiteral("Tag name is too long"), QStringLiteral("Слишком длинное название тега") },
        { QStringLiteral("Tag with this name already exists"), QStringLiteral("Тег с таким названием уже есть") },
        { QStringLiteral("Too many permissions selected for tag"),
            QStringLiteral("Для тега выбрано слишком много прав") },
        { QStringLiteral("Too many target users in one request"),
            QStringLiteral("Слишком много участников в одном запросе") },
        { QStringLiteral("Invalid tag color format. Use #RRGGBB"),
            QStringLiteral("Неверный цвет тега. Используйте формат #RRGGBB") },
        { QStringLiteral("system tag cannot be changed"), QStringLiteral("Системный тег нельзя изменить или выдать") },
        { QStringLiteral("system tag cannot be deleted"), QStringLiteral("Системный тег нельзя удалить") },
        { QStringLiteral("Space not found"), QStringLiteral("Пространство не найдено") },
        { QStringLiteral("space not found"), QStringLiteral("Пространство не найдено") },
        // Invite links and join requests.
        { QStringLiteral("invalid_tag_id"), QStringLiteral("Этот тег нельзя выдать по ссылке") },
        { QStringLiteral("too_many_tags"), QStringLiteral("Для ссылки выбрано слишком много тегов") },
        { QStringLiteral("label_too_long"), QStringLiteral("Слишком длинное название ссылки") },
        { QStringLiteral("max_uses_negative"), QStringLiteral("Лимит использований не может быть отрицательным") },
        { QStringLiteral("max_uses_too_high"), QStringLiteral("Слишком большой лимит использований") },
        { QStringLiteral("link_not_found"), QStringLiteral("Ссылка не найдена") },
        { QStringLiteral("link_revoked"), QStringLiteral("Ссылка отозвана") },
        { QStringLiteral("link_expired"), QStringLiteral("Ссылка истекла") },
        { QStringLiteral("link_exhausted"), QStringLiteral("Лимит использований исчерпан") },
        { QStringLiteral("link_disabled"), QStringLiteral("Ссылка выключена") },
        { QStringLiteral("invite_links_disabled"), QStringLiteral("Вступление по ссылкам выключено") },
        { QStringLiteral("feature_disabled"), QStringLiteral("Эта возможность недоступна") },
        { QStringLiteral("request_not_found"), QStringLiteral("Заявка не найдена") },
        { QStringLiteral("already_decided"), QStringLiteral("Заявка уже рассмотрена") },
        { QStringLiteral("bulk_too_large"), QStringLiteral("Слишком много заявок за один раз") },
        { QStringLiteral("reason_too_long"), QStringLiteral("Слишком длинная причина") },
        { QStringLiteral("not_owner"), QStringLiteral("Это может сделать только владелец пространства") },
        { QStringLiteral("approval_required"), QStringLiteral("Режим приглашения изменился. Повторите попытку.") },
        { QStringLiteral("approval_not_required"), QStringLiteral("Режим приглашения изменился. Повторите попытку.") },
        { QStringLiteral("pending_limit_exceeded"),
            QStringLiteral("В этом пространстве слишком много заявок. Попробуйте позже.") },
        { QStringLiteral("rate limit exceeded"), QStringLiteral("Слишком много попыток. Попробуйте позже.") },
    };
    // Returned by reference because spaceRefusalText compares an iterator from one call with the
    // end from another; copies would make that comparison meaningless.
    return texts;
}

// A pattern and its translation work as a pair: the pattern's first group must capture the number
// that replaces %1 in the text.
struct Bounded
{
    // Anchored at both ends, so a longer message that merely contains the phrase is not translated
    // and loses no detail.
    QRegularExpression pattern;
    QString text; // %1: the limit
};

// Holds the messages whose limit varies and so cannot be hash keys. The three patterns start with
// different words, so their order does not affect the result; a new pattern that overlaps one of
// them would make it matter, as the first match wins.
const QList<Bounded> &boundedTexts()
{
    // The escaped brackets are literal text, which leaves the digits as group 1: "Too many
    // permissions selected (max 20)" becomes "Выбрано слишком много прав (максимум: 20)".
    static const QList<Bounded> texts {
        { QRegularExpression(QStringLiteral("^Tag name must be <= (\\d+) characters$")),
            QStringLiteral("Название тега слишком длинное (максимум: %1)") },
        { QRegularExpression(QStringLiteral("^Too many permissions selected \\(max (\\d+)\\)$")),
            QStringLiteral("Выбрано слишком много прав (максимум: %1)") },
        { QRegularExpression(QStringLiteral("^Too many target users \\(max (\\d+)\\)$")),
            QStringLiteral("Выбрано слишком много участников (максимум: %1)") },
    };
    return texts;
}

} // namespace

QString spaceRefusalText(const QString &message)
{
    // The lookup comes first because it settles fixed messages without running a regular
    // expression.
    const auto exact = exactTexts().constFind(message);
    if (exact != exactTexts().constEnd())
        return *exact;
    // Every permission refusal reads "Insufficient permissions to <action> <resource>".
    if (message.startsWith(QLatin1String("Insufficient permissions to ")))
        return kNoRight;
    for (const Bounded &bounded : boundedTexts()) {
        // The captured digits are inserted as text and never parsed, so a limit of any length is
        // shown exactly as it was sent.
        const QRegularExpressionMatch match = bounded.pattern.match(message);
        if (match.hasMatch())
            return bounded.text.arg(match.captured(1));
    }
    // An empty message matches nothing above and comes back empty.
    return message;
}
