#pragma once

#include <QString>

#include <optional>

// The checks a message passes before it leaves, in one place for the
// composer and the send and edit use cases. Each side words a refusal its
// own way: the use cases with the refusal text, the composer with its notice.
namespace MessageChecks {

// UTF-16 code units, as the server counts them.
inline constexpr int kMaxLength = 4000;

enum class Problem {
    empty, // neither text nor attachments
    tooLong, // more than the maximum length
    emptyEdit, // an edit that would leave neither text nor attachments
};

// A new message. The composer passes its trimmed text; the send use case the
// text as given, so spaces count towards its length.
std::optional<Problem> checkSend(const QString &text, bool hasAttachments, int maxLength = kMaxLength);
// An edit; `keepsAttachments`: attachments stay on the message after it.
std::optional<Problem> checkEdit(const QString &text, bool keepsAttachments);

// The use cases' refusal messages.
QString refusalText(Problem problem);
// The composer's notice; `length` is the refused text's length.
QString composerNotice(Problem problem, qsizetype length = 0, int maxLength = kMaxLength);

} // namespace MessageChecks
