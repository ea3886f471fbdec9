#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

class GuestInviteLinkEntity;

// The words and numbers of the voice channel views, kept apart from the views
// so that each rule is one function.
namespace voice_texts {

// "1 участник", "2 участника", "5 участников".
QString participantPlural(int count);
// 00:00 and 59:59 below an hour, then 1:00:00.
QString formatDuration(qint64 seconds);
// How many participants a row leaves out: the count beyond the first three, 0 for none.
int hiddenParticipants(int participantsCount);

// The refusal of a channel name, none for a valid one.
std::optional<QString> validateChannelName(const QString &text);

// The microphone control's tooltip; a call without a working microphone
// says it only listens.
QString micControlTooltip(bool muted, bool unavailable);

// A guest's initials: the first letters of the first and last words, "?" for none.
QString guestInitials(const QString &displayName);
// "только что", "5 мин назад", "2 ч назад".
QString formatWaitTime(const QDateTime &since, const QDateTime &now);

// "24ч", "7 дн." or "30 дн." for a lifetime in minutes.
QString lifetimeText(int ttlMinutes);
// "1 раз" below the limit of 100, "без лимита" at it.
QString usesLimitText(int maxUses);
// "30 дн. · без лимита".
QString inviteSummary(int ttlMinutes, int maxUses);
// "0/1" below 100 uses, "3/∞" otherwise.
QString linkUsesText(int usesCount, int maxUses);
// The row of a link: its label (or "Ссылка"), its uses and its expiry date.
QString linkRowText(const GuestInviteLinkEntity &link);
// What "Скопировать" puts on the clipboard.
QString invitationText(const GuestInviteLinkEntity &link, const std::optional<QString> &spaceName);

} // namespace voice_texts
