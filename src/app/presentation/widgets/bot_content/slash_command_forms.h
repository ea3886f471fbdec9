#pragma once

#include "domain/entities/mention_detail.h"
#include "domain/entities/mention_target.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class MessagesProvider;
class QWidget;

// What a built-in command form closes with: the command text to send and the
// mentions it carries.
struct SlashCommandFormResult
{
    QString text;
    std::optional<QList<MentionDetail>> mentionDetails;
    friend bool operator==(const SlashCommandFormResult &, const SlashCommandFormResult &) = default;
};

// The texts the forms produce, apart from their views.
namespace slash_command_form {

enum class RemindTarget { me, user };
enum class RemindTimeMode { relative, at };

inline constexpr qint64 kMemberSearchDebounceMs = 300;
inline constexpr int kMaxMemberResults = 5;
inline constexpr int kDialogMaxWidth = 520;

// A form's submit: the result, or the error text it shows.
struct Outcome
{
    std::optional<SlashCommandFormResult> result;
    QString error;
};

// One argument in double quotes: trimmed, backslashes doubled, quotes
// escaped, line feeds turned into spaces.
QString quoteArg(const QString &argument);
// "/poll" with the question and the non-empty options (2 to 10).
Outcome pollOutcome(bool hasAttachments, const QString &question, const QStringList &options);
// "/remind me" or "/remind @member" with the text and "in <amount><unit>" or
// "at HH:MM"; a member goes along as one user mention.
Outcome remindOutcome(bool hasAttachments, const QString &text, RemindTimeMode mode, const QString &amount,
    const QString &unit, const QString &time, RemindTarget target = RemindTarget::me,
    const std::optional<MentionTarget> &member = std::nullopt);
// The member field's text as a search query: trimmed, one leading "@" dropped.
QString memberQuery(const QString &fieldText);

} // namespace slash_command_form

enum class SlashCommandFormKind { poll, remind };

// Stands in for the dialogs in tests: called instead of showing a form, its
// answer is the form's result (none: dismissed).
using SlashCommandFormHook = std::function<std::optional<SlashCommandFormResult>(
    SlashCommandFormKind kind, bool hasAttachments, const QString &spaceId)>;
void setSlashCommandFormHookForTesting(SlashCommandFormHook hook);

// The poll form over the window of `context`; completes with its result, or
// none when it is closed without one.
[[nodiscard]] QCoro::Task<std::optional<SlashCommandFormResult>> showPollCommandForm(
    QWidget *context, bool hasAttachments);
// The reminder form, the same way; `messages` searches the members to remind.
[[nodiscard]] QCoro::Task<std::optional<SlashCommandFormResult>> showRemindCommandForm(
    QWidget *context, bool hasAttachments, QString spaceId, MessagesProvider *messages = nullptr);
