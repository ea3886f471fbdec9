// The rules of the voice channel views' texts, as tables.
#include "domain/entities/rtc_room.h"
#include "presentation/widgets/calls/voice_channel_texts.h"

#include "qstring_printer.h"

#include <gtest/gtest.h>

using namespace voice_texts;

TEST(VoiceChannelTexts, TheParticipantNounFollowsTheRussianPluralRule)
{
    // The last digit decides, but 11 to 14 are exceptions in every hundred: 21 and 101 end in 1
    // and take the singular, while 11 does not, and 112 goes with 12 although it ends in 2.
    for (int n : { 1, 21, 101 })
        EXPECT_EQ(participantPlural(n), QString::number(n) + " участник") << n;
    for (int n : { 2, 3, 4, 22, 104 })
        EXPECT_EQ(participantPlural(n), QString::number(n) + " участника") << n;
    for (int n : { 0, 5, 11, 12, 14, 25, 112 })
        EXPECT_EQ(participantPlural(n), QString::number(n) + " участников") << n;
}

TEST(VoiceChannelTexts, DurationsShowHoursOnlyFromTheFirstHour)
{
    // 3725 s is 3600 + 2 * 60 + 5, so 1:02:05. Minutes are padded to two digits in both forms,
    // hours are not; 3599 and 3600 sit on either side of the switch.
    const std::pair<qint64, QString> cases[] = { { 0, "00:00" }, { 65, "01:05" }, { 3599, "59:59" },
        { 3600, "1:00:00" }, { 3725, "1:02:05" }, { 36000, "10:00:00" } };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(formatDuration(seconds), text) << seconds;
}

TEST(VoiceChannelTexts, TheHiddenCountComesFromTheParticipantCount)
{
    // Three participants are shown, so 7 - 3 = 4 are hidden. Below three the result stays at 0 and
    // does not go negative.
    EXPECT_EQ(hiddenParticipants(7), 4);
    EXPECT_EQ(hiddenParticipants(5), 2);
    EXPECT_EQ(hiddenParticipants(3), 0);
    EXPECT_EQ(hiddenParticipants(0), 0);
}

TEST(VoiceChannelTexts, TheNameRuleTrimsForTheMinimumButNotForTheMaximum)
{
    const QString minimum = "Название канала должно содержать не менее 2 символов";
    const QString maximum = "Название канала должно быть не более 100 символов";
    // Blank text counts as empty and gets the "required" message, not the one about the minimum. "
    // a " trims to one character and is too short, while 99 characters with two trailing spaces
    // count as 101 and are too long.
    const std::pair<QString, std::optional<QString>> cases[] = {
        { "", QString("Название канала обязательно") },
        { "   ", QString("Название канала обязательно") },
        { "a", minimum },
        { " a ", minimum },
        { "ab", std::nullopt },
        { QString(100, 'x'), std::nullopt },
        { QString(101, 'x'), maximum },
        { QString(99, 'x') + "  ", maximum },
    };
    for (const auto &[text, refusal] : cases)
        EXPECT_EQ(validateChannelName(text), refusal) << text.size();
}

TEST(VoiceChannelTexts, InitialsTakeTheFirstAndLastWords)
{
    // Middle words are skipped, a single word gives one letter, and extra spaces do not count as
    // words. With no word at all the result is "?".
    const std::pair<QString, QString> cases[] = { { "  анна   петрова ", "АП" }, { "", "?" }, { "   ", "?" },
        { "борис", "Б" }, { "иван сергеевич орлов", "ИО" } };
    for (const auto &[name, initials] : cases)
        EXPECT_EQ(guestInitials(name), initials) << name.toStdString();
}

TEST(VoiceChannelTexts, WaitingTimesRoundDownToMinutesThenHours)
{
    // The current time is passed in, so the results do not depend on the real clock. 61 minutes
    // round down to 1 hour, 59 seconds to no minute at all.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000);
    const std::pair<qint64, QString> cases[]
        = { { 59, "только что" }, { 59 * 60, "59 мин назад" }, { 61 * 60, "1 ч назад" } };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(formatWaitTime(now.addSecs(-seconds), now), text) << seconds;
}

namespace {

// The expiry is fixed at 5 March, 14:07: the row shows its date only, the invitation the time as
// well.
GuestInviteLinkEntity link(int uses, int maxUses, std::optional<QString> label = std::nullopt)
{
    GuestInviteLinkEntity::Fields f;
    f.inviteToken = "tok";
    f.joinUrl = "https://example.test/g/tok";
    f.expiresAt = QDateTime(QDate(2026, 3, 5), QTime(14, 7));
    f.maxUses = maxUses;
    f.usesCount = uses;
    f.label = std::move(label);
    return GuestInviteLinkEntity(f);
}

} // namespace

TEST(VoiceChannelTexts, LinkSummariesAndRows)
{
    // The first argument is in minutes: 1440 is 24 hours, 43200 / 1440 = 30 days and 10080 / 1440
    // = 7 days. A maximum of 100 uses reads as unlimited, here and as "∞" in the rows.
    EXPECT_EQ(inviteSummary(1440, 1), "24ч · 1 раз");
    EXPECT_EQ(inviteSummary(43200, 100), "30 дн. · без лимита");
    EXPECT_EQ(inviteSummary(10080, 100), "7 дн. · без лимита");
    EXPECT_EQ(linkUsesText(0, 1), "0/1");
    EXPECT_EQ(linkUsesText(3, 100), "3/∞");
    EXPECT_EQ(linkRowText(link(0, 1)), "Ссылка · 0/1 · до 5 мар.");
    EXPECT_EQ(linkRowText(link(2, 100, QString("Собеседование"))), "Собеседование · 2/∞ · до 5 мар.");
    // A label that is set but empty falls back to the same word as no label.
    EXPECT_EQ(linkRowText(link(2, 100, QString())), "Ссылка · 2/∞ · до 5 мар.");
}

TEST(VoiceChannelTexts, TheInvitationNamesTheSpaceOnlyWhenThereIsOne)
{
    // The label and the space each add a line before the link. With neither, as in the second
    // case, the text starts at the link and leaves no blank lines.
    EXPECT_EQ(invitationText(link(0, 1, QString("Собеседование")), QString("Команда")),
        "Собеседование\nВас приглашают на звонок в «Команда».\nПерейдите по ссылке: https://example.test/g/tok\n"
        "Ссылка действительна до 5 мар., 14:07.");
    EXPECT_EQ(invitationText(link(0, 1), std::nullopt),
        "Перейдите по ссылке: https://example.test/g/tok\nСсылка действительна до 5 мар., 14:07.");
}
