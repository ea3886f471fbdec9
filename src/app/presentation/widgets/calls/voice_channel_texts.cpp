/*
 * Builds the Russian strings of the voice channel views from plain values and guest invite links,
 * and checks a typed channel name. The functions keep no state, and the current time is passed in,
 * so a result can be reproduced from its arguments, apart from the dates, which follow the
 * machine's time zone. The invite texts are layered: the summary joins the lifetime and limit
 * texts, and a link's row embeds its use counter and a Russian date.
 */
#include "presentation/widgets/calls/voice_channel_texts.h"

#include "core/utils/russian_plural.h"
#include "domain/entities/rtc_room.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

namespace voice_texts {

namespace {

constexpr int kShownPreviews = 3;
// Shared by usesLimitText and linkUsesText, so both switch to the unlimited wording at the same
// count: 99 is a limit, 100 is not.
constexpr int kUnlimitedUses = 100;

// Dates in Russian whatever the system's locale.
QString russianDate(const QDateTime &time, const QString &pattern)
{
    // Shown in the machine's time zone, so an expiry late in the UTC evening can fall on the next
    // day here.
    return QLocale(QLocale::Russian, QLocale::Russia).toString(time.toLocalTime(), pattern);
}

} // namespace

QString participantPlural(int count)
{
    return russian_plural::countWith(
        count, QStringLiteral("участник"), QStringLiteral("участника"), QStringLiteral("участников"));
}

QString formatDuration(qint64 seconds)
{
    // A negative duration counts as zero and shows as 00:00.
    const qint64 total = std::max<qint64>(0, seconds);
    const qint64 hours = total / 3600;
    // Minutes and seconds are padded to two digits, hours are not: 3725 seconds give 1, 02 and 05,
    // shown as 1:02:05. Hours don't roll over into days, so 90000 seconds read 25:00:00.
    const QString minutes = QStringLiteral("%1").arg((total / 60) % 60, 2, 10, QLatin1Char('0'));
    const QString secs = QStringLiteral("%1").arg(total % 60, 2, 10, QLatin1Char('0'));
    if (hours == 0)
        return minutes + QLatin1Char(':') + secs;
    return QString::number(hours) + QLatin1Char(':') + minutes + QLatin1Char(':') + secs;
}

int hiddenParticipants(int participantsCount)
{
    return std::max(0, participantsCount - kShownPreviews);
}

std::optional<QString> validateChannelName(const QString &text)
{
    // The lower bound is checked on the trimmed text, so spaces alone count as a missing name and
    // " a " as too short.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("Название канала обязательно");
    if (trimmed.size() < 2)
        return QStringLiteral("Название канала должно содержать не менее 2 символов");
    // As typed: surrounding spaces count towards the limit.
    if (text.size() > 100)
        return QStringLiteral("Название канала должно быть не более 100 символов");
    return std::nullopt;
}

QString guestInitials(const QString &displayName)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Splitting an empty string yields one empty part rather than an empty list, hence the second
    // check below for blank names.
    const QStringList parts = displayName.trimmed().split(blanks);
    if (parts.isEmpty() || parts.first().isEmpty())
        return QStringLiteral("?");
    if (parts.size() == 1)
        return parts.first().left(1).toUpper();
    // Words in between are skipped: "Анна Мария Петрова" gives "АП".
    return (parts.first().left(1) + parts.last().left(1)).toUpper();
}

QString formatWaitTime(const QDateTime &since, const QDateTime &now)
{
    // A start later than `now` gives a negative number and reads as "только что". Divisions round
    // down: 3599 seconds are 59 minutes, 7199 are 1 hour.
    const qint64 seconds = since.secsTo(now);
    if (seconds < 60)
        return QStringLiteral("только что");
    if (seconds < 3600)
        return QString::number(seconds / 60) + QStringLiteral(" мин назад");
    return QString::number(seconds / 3600) + QStringLiteral(" ч назад");
}

QString lifetimeText(int ttlMinutes)
{
    // Matched exactly, in minutes: 1440 is 24 × 60 and 10080 is 7 × 1440. Any other value gets the
    // 30-day text.
    if (ttlMinutes == 1440)
        return QStringLiteral("24ч");
    if (ttlMinutes == 10080)
        return QStringLiteral("7 дн.");
    return QStringLiteral("30 дн.");
}

QString usesLimitText(int maxUses)
{
    return maxUses < kUnlimitedUses
        ? russian_plural::countWith(maxUses, QStringLiteral("раз"), QStringLiteral("раза"), QStringLiteral("раз"))
        : QStringLiteral("без лимита");
}

QString inviteSummary(int ttlMinutes, int maxUses)
{
    return lifetimeText(ttlMinutes) + QStringLiteral(" · ") + usesLimitText(maxUses);
}

QString linkUsesText(int usesCount, int maxUses)
{
    if (maxUses < kUnlimitedUses)
        return QString::number(usesCount) + QLatin1Char('/') + QString::number(maxUses);
    return QString::number(usesCount) + QStringLiteral("/∞");
}

QString linkRowText(const GuestInviteLinkEntity &link)
{
    // A missing label and an empty one are treated alike.
    const QString label = link.label().value_or(QString());
    return (label.isEmpty() ? QStringLiteral("Ссылка") : label) + QStringLiteral(" · ")
        + linkUsesText(link.usesCount(), link.maxUses()) + QStringLiteral(" · до ")
        + russianDate(link.expiresAt(), QStringLiteral("d MMM"));
}

QString invitationText(const GuestInviteLinkEntity &link, const std::optional<QString> &spaceName)
{
    // Optional lines are left out before joining, so no blank line remains in their place.
    QStringList lines;
    if (link.label() && !link.label()->isEmpty())
        lines << *link.label();
    if (spaceName)
        lines << QStringLiteral("Вас приглашают на звонок в «") + *spaceName + QStringLiteral("».");
    lines << QStringLiteral("Перейдите по ссылке: ") + link.joinUrl();
    lines << QStringLiteral("Ссылка действительна до ") + russianDate(link.expiresAt(), QStringLiteral("d MMM, HH:mm"))
            + QLatin1Char('.');
    return lines.join(QLatin1Char('\n'));
}

QString micControlTooltip(bool muted, bool unavailable)
{
    // Checked first: without a working microphone the muted state doesn't matter.
    if (unavailable)
        return QStringLiteral("Микрофон недоступен: вы только слушаете. Нажмите, чтобы включить его снова");
    return muted ? QStringLiteral("Включить микрофон") : QStringLiteral("Выключить микрофон");
}

} // namespace voice_texts
