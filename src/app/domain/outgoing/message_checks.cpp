/*
 * Decides whether a new or edited message may go out, and words the refusal when it may not. The
 * two checks return the first Problem that applies, or none, and the two wording functions turn
 * that Problem into text. No state is kept between calls.
 */
#include "domain/outgoing/message_checks.h"

namespace MessageChecks {

std::optional<Problem> checkSend(const QString &text, bool hasAttachments, int maxLength)
{
    // Trimming serves this test alone. Five thousand spaces without attachments are therefore
    // empty, not too long, while 3999 letters plus two spaces count as 4001 below and exceed 4000.
    if (text.trimmed().isEmpty() && !hasAttachments)
        return Problem::empty;
    if (text.size() > maxLength)
        return Problem::tooLong;
    return std::nullopt;
}

std::optional<Problem> checkEdit(const QString &text, bool keepsAttachments)
{
    if (text.trimmed().isEmpty() && !keepsAttachments)
        return Problem::emptyEdit;
    return std::nullopt;
}

QString refusalText(Problem problem)
{
    switch (problem) {
    case Problem::empty:
        return QStringLiteral("Message must contain either text or attachments");
    case Problem::tooLong:
        return QStringLiteral("Message text is too long (max %1 characters)").arg(kMaxLength);
    case Problem::emptyEdit:
        return QStringLiteral("Сообщение должно содержать текст или вложения");
    }
    // Reached only by a value outside the enum, since each Problem returns above.
    return QString();
}

QString composerNotice(Problem problem, qsizetype length, int maxLength)
{
    switch (problem) {
    case Problem::empty:
        // The composer sends nothing and says nothing.
        return QString();
    case Problem::tooLong:
        return QStringLiteral("Сообщение слишком длинное (%1/%2 символов)").arg(length).arg(maxLength);
    case Problem::emptyEdit:
        return QStringLiteral("Сообщение должно содержать текст или вложения");
    }
    return QString();
}

} // namespace MessageChecks
