// The texts of the call sheets and banners as tables: the time in the call,
// the removal confirmation and the moderation notices, the banner's duration
// and names, and the source picker's thumbnail size.
#include "data/repositories/rtc_repository_impl.h"
#include "presentation/widgets/calls/call_banner.h"
#include "presentation/widgets/calls/participant_info_sheet.h"
#include "presentation/widgets/calls/screen_source_picker.h"

#include "qstring_printer.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// The user id doubles as the username, so a text that shows the first name cannot be confused with
// one that fell back to the username.
RtcParticipant person(const QString &userId, const QString &first)
{
    RtcParticipant::Fields f;
    f.userId = userId;
    f.username = userId;
    f.firstName = first;
    return RtcParticipant(f);
}

// Pins the rounding and the units: seconds are dropped, a zero part is left out, and less than a
// minute has a wording of its own.
TEST(CallSheetTextsTest, TimeInTheCall)
{
    const QDateTime joined = QDateTime::fromString("2026-03-01T10:00:00Z", Qt::ISODate);
    // 59 * 60 + 59 is 3599 s, which is 59 whole minutes and not yet an hour. 3600 s reads as one
    // hour without "0 мин", and 7530 s gives 2 h 5 min with the last 30 s dropped. The negative
    // row stands for a join time ahead of the local clock and must not show a negative duration.
    const struct
    {
        qint64 seconds;
        QString text;
    } cases[] = {
        { 0, "В звонке только что" },
        { 59, "В звонке только что" },
        { 60, "В звонке 1 мин" },
        { 59 * 60 + 59, "В звонке 59 мин" },
        { 60 * 60, "В звонке 1 ч" },
        { 61 * 60, "В звонке 1 ч 1 мин" },
        { 2 * 3600 + 5 * 60 + 30, "В звонке 2 ч 5 мин" },
        { -30, "В звонке только что" },
    };
    // The trace names the seconds of the row, since several rows share the same text.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(participant_sheet::inCallText(joined, joined.addSecs(c.seconds)), c.text);
    }
}

// The flag of `kickMessage` adds the sentence about blocked re-entry for a guest; for a member the
// question ends after the removal.
TEST(CallSheetTextsTest, KickAndMuteTexts)
{
    EXPECT_EQ(participant_sheet::kickMessage("Гена", true),
        "Гость \"Гена\" будет удалён из звонка. Повторный вход будет заблокирован.");
    EXPECT_EQ(participant_sheet::kickMessage("Анна", false), "\"Анна\" будет удалён из звонка.");
    EXPECT_EQ(participant_sheet::muteDoneText(ModerationAction::muteAudio, "Анна"), "Микрофон Анна отключён");
    EXPECT_EQ(participant_sheet::muteDoneText(ModerationAction::muteVideo, "Анна"), "Камера Анна отключена");
    EXPECT_EQ(participant_sheet::muteDoneText(ModerationAction::muteScreen, "Анна"), "Демонстрация Анна остановлена");
    EXPECT_EQ(participant_sheet::kickDoneText("Анна"), "Анна удалён(а) из звонка");
    // The notices are picked by a word inside the error text. Muting tells a missing permission, a
    // participant who has left and any other error apart, while kicking singles out only
    // `NOT_FOUND`, so a refused permission and a timeout give the same kick text.
    const struct
    {
        const char *error;
        QString mute;
        QString kick;
    } failures[] = {
        { "PermissionException: no (code: PERMISSION_DENIED)", "Нет прав для модерации",
            "Не удалось удалить участника" },
        { "UnknownApiException: gone (code: NOT_FOUND)", "Участник покинул звонок", "Участник уже покинул звонок" },
        { "NetworkException: timeout", "Не удалось выполнить действие", "Не удалось удалить участника" },
    };
    for (const auto &f : failures) {
        SCOPED_TRACE(f.error);
        EXPECT_EQ(participant_sheet::muteFailedText(f.error), f.mute);
        EXPECT_EQ(participant_sheet::kickFailedText(f.error), f.kick);
    }
}

// A refused moderation, from the server's reply to the notice: the notice is
// chosen by the error's text form, and the voice requests attach no code to
// their errors, so a "NOT_FOUND" that is only the reply's code reads as a
// plain failure (the reply's text must carry the word).
TEST(CallSheetTextsTest, ModerationRefusalsFromTheReplyToTheNotice)
{
    // Each row is a raw reply with the two notices it must lead to. The code may come as `code` or
    // `grpc_code`, and `" permission_denied "` in lower case with spaces around it counts like
    // `PERMISSION_DENIED`. `FORBIDDEN` is not one of the recognised words and ends in the general
    // failure.
    const struct
    {
        QJsonObject reply;
        QString mute;
        QString kick;
    } cases[] = {
        // The code decides, whatever the server's prose says.
        { { { "error", "target is not in the room" }, { "code", "NOT_FOUND" } }, "Участник покинул звонок",
            "Участник уже покинул звонок" },
        { { { "error", "target is not in the room" }, { "code", "INTERNAL" } }, "Не удалось выполнить действие",
            "Не удалось удалить участника" },
        { { { "error", "NOT_FOUND: target is gone" }, { "code", "NOT_FOUND" } }, "Участник покинул звонок",
            "Участник уже покинул звонок" },
        { { { "grpc_code", "NOT_FOUND" } }, "Участник покинул звонок", "Участник уже покинул звонок" },
        { { { "error", "voice:moderate is required" }, { "code", " permission_denied " } }, "Нет прав для модерации",
            "Не удалось удалить участника" },
        { { { "grpc_code", "FORBIDDEN" }, { "grpc_error", "no" } }, "Не удалось выполнить действие",
            "Не удалось удалить участника" },
        { { { "grpc_code", "PERMISSION_DENIED" }, { "grpc_error", "no" } }, "Нет прав для модерации",
            "Не удалось удалить участника" },
    };
    for (const auto &c : cases) {
        // The compact JSON names the row in a failure message, as the replies have no titles.
        const QString reply = QString::fromUtf8(QJsonDocument(c.reply).toJson(QJsonDocument::Compact));
        SCOPED_TRACE(reply.toStdString());
        QString textForm;
        // The returned payload is of no interest: the row is about the exception, whose text form
        // is what the sheet functions read. Only `ApiException` is caught, so another type of
        // exception fails the test instead of being compared.
        try {
            RtcRepositoryImpl::checkedPayload(c.reply);
        } catch (const ApiException &e) {
            textForm = e.toString();
        }
        // Stays empty when the reply was accepted. Without this stop the notice for an empty error
        // would be compared, and a row expecting the general failure could pass although nothing
        // was refused.
        ASSERT_FALSE(textForm.isEmpty()) << "a refusal";
        EXPECT_EQ(participant_sheet::muteFailedText(textForm), c.mute) << textForm.toStdString();
        EXPECT_EQ(participant_sheet::kickFailedText(textForm), c.kick);
    }
}

// Covers three texts: the running time, the name shown during a call, and the line shown while it
// rings.
TEST(CallSheetTextsTest, BannerDurationAndNames)
{
    // Milliseconds are cut to whole seconds, so 5999 ms is 00:05. Minutes do not roll over into
    // hours: 3665 s is shown as 61:05.
    const struct
    {
        qint64 ms;
        QString text;
    } durations[] = {
        { 0, "00:00" },
        { 5'999, "00:05" },
        { (61 * 60 + 5) * 1000, "61:05" },
        { 75 * 60 * 1000, "75:00" },
    };
    for (const auto &d : durations)
        EXPECT_EQ(CallBanner::durationText(d.ms), d.text) << d.ms;

    // The user's own entry comes first, so a function that simply took the first participant would
    // answer "Мира" where "Борис" is expected.
    const QList<RtcParticipant> meAndBoris { person("me", "Мира"), person("b", "Борис") };
    const QList<RtcParticipant> onlyMe { person("me", "Мира") };
    // The rows run down the order of preference: the given caller, then somebody other than "me",
    // then the user, then a general word when the list is empty.
    const struct
    {
        const char *name;
        std::optional<QString> caller;
        QList<RtcParticipant> participants;
        QString text;
    } names[] = {
        { "the caller's name wins", QString("Анна"), meAndBoris, "Анна" },
        { "the other participant", std::nullopt, meAndBoris, "Борис" },
        { "only the user", std::nullopt, onlyMe, "Мира" },
        { "nobody", std::nullopt, {}, "Звонок" },
    };
    for (const auto &n : names) {
        SCOPED_TRACE(n.name);
        EXPECT_EQ(CallBanner::activeCallerName(n.caller, n.participants, QString("me")), n.text);
    }

    // Incoming and outgoing calls have different wordings, and each has a form without a name, so
    // that the text never starts with a blank or trails off after "Вызов". The pending banner
    // follows the incoming wording.
    EXPECT_EQ(CallBanner::ringingText(RtcStatus::incoming, QString("Анна")), "Анна звонит...");
    EXPECT_EQ(CallBanner::ringingText(RtcStatus::incoming, QString("")), "Входящий звонок...");
    EXPECT_EQ(CallBanner::ringingText(RtcStatus::outgoing, QString("Анна")), "Вызов Анна...");
    EXPECT_EQ(CallBanner::ringingText(RtcStatus::outgoing, std::nullopt), "Вызов...");
    EXPECT_EQ(PendingInteractionBanner::textFor(QString("Анна")), "Анна звонит...");
    EXPECT_EQ(PendingInteractionBanner::textFor(QString()), "Входящий звонок...");
}

// The base size is 240 by 160, multiplied by the ratio: 1.25 gives 300 by 200. A ratio of 0 would
// multiply to an empty size, so it falls back to the base.
TEST(CallSheetTextsTest, ThumbnailSizeFollowsThePixelRatio)
{
    EXPECT_EQ(ScreenSourcePickerDialog::thumbnailSize(2.0), QSize(480, 320));
    EXPECT_EQ(ScreenSourcePickerDialog::thumbnailSize(1.0), QSize(240, 160));
    EXPECT_EQ(ScreenSourcePickerDialog::thumbnailSize(1.25), QSize(300, 200));
    EXPECT_EQ(ScreenSourcePickerDialog::thumbnailSize(0.0), QSize(240, 160)) << "unknown ratio counts as 1";
}

} // namespace
