// The bell of a conversation's header and the popup it opens, over the
// notification holder on a scripted server.
#include "presentation/widgets/notifications/channel_notification_popup.h"
#include "presentation/widgets/notifications/mute_indicator.h"
#include "presentation/widgets/notifications/notification_bell_button.h"

#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_switch.h"
#include "theme/theme_controller.h"

#include "notification_stack.h"
#include "qstring_printer.h"
#include "screenshot.h"
#include "task_probe.h"
#include "widget_input.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kConversation = QStringLiteral("c-1");
const QString kSpace = QStringLiteral("s-1");
// Request types. The scripted answers use the same names with ".response" or ".error" added.
const QString kGet = QStringLiteral("notify.settings.get");
const QString kUpdate = QStringLiteral("notify.settings.update");
const QString kMuteSet = QStringLiteral("notify.mute.set");
const QString kMuteClear = QStringLiteral("notify.mute.clear");

// The tests script the server's answer first, then act on the bell or the popup, then move the
// virtual clock. What was sent is read back from the socket's request list.
class ChannelNotificationPopupTest : public ::testing::Test
{
protected:
    // Declared before the window, so the window and the bell inside it are destroyed while the
    // provider still exists.
    NotificationStack stack;
    QWidget window;
    NotificationBellButton *bell = nullptr;

    void SetUp() override
    {
        window.resize(800, 600);
        // The window owns the bell. It is created before show(), because a child added to a window
        // already shown would stay hidden until shown itself.
        bell = new NotificationBellButton(kConversation, kSpace, QStringLiteral("general"), *stack.provider, &window);
        window.show();
    }

    static QJsonObject mute(bool suppress, std::optional<QDateTime> until = std::nullopt)
    {
        // The mute as the server reports it. No end becomes a JSON null, which stands for a mute
        // that lasts until it is turned off. An end is written in UTC: 09:05 local time at UTC+3
        // goes out as 06:05.
        return { { "scope", "CONVERSATION" }, { "scope_id", kConversation }, { "muted", true },
            { "muted_until", until ? QJsonValue(until->toUTC().toString(Qt::ISODateWithMs)) : QJsonValue() },
            { "suppress_mentions_when_muted", suppress } };
    }
    void muteFirst(bool suppress, std::optional<QDateTime> until = std::nullopt)
    {
        stack.socket.reply(
            kMuteSet, FakeWebSocketClient::frame(kMuteSet + ".response", { { "mute", mute(suppress, until) } }));
        // The request names 3600 seconds for any end, but the end the bell shows comes from the
        // scripted answer, so a test can choose any time. A failed ASSERT here leaves only this
        // helper, not the calling test.
        ASSERT_TRUE(runNow(stack.provider->muteConversation(kConversation, until ? 3600 : 0, suppress)));
        stack.time.clock.settle();
        // Forgets the mute request itself, so sent() afterwards lists only what the test does.
        stack.socket.requests.clear();
    }
    // Opens the popup; the settings answer comes 100 ms later.
    ChannelNotificationPopup *openPopup(std::optional<QJsonObject> settings)
    {
        // The answer has to be scripted before the click, since the click sends the request.
        if (settings)
            stack.socket.reply(
                kGet, FakeWebSocketClient::frame(kGet + ".response", { { "settings", *settings } }, 100));
        else
            stack.socket.reply(kGet, FakeWebSocketClient::frame(kGet + ".error", { { "error", "refused" } }, 100));
        bell->click();
        stack.time.clock.settle();
        // The popup is still loading here; callers advance the clock by 100 ms to get the filled
        // form. On a muted bell the click would unmute and open nothing, so the bell must be
        // unmuted first.
        return bell->popup();
    }
    // The changes sent, in order.
    QStringList sent() const
    {
        QStringList types;
        for (const auto &request : stack.socket.requests) {
            // Leaves out the settings request, so opening a popup does not count as a change.
            if (request.type == kUpdate || request.type == kMuteSet || request.type == kMuteClear)
                types << request.type;
        }
        return types;
    }
};

TEST_F(ChannelNotificationPopupTest, LoadsTheConversationsSettingsIntoTheForm)
{
    ChannelNotificationPopup *popup = openPopup(QJsonObject {
        { "effective_level", "MENTIONS_ONLY" }, { "conversation", QJsonObject { { "level", "MENTIONS_ONLY" } } } });
    ASSERT_NE(popup, nullptr);
    // Settling does not reach the answer due in 100 ms, so this is the loading state, in which the
    // done button is hidden.
    EXPECT_TRUE(popup->isLoading());
    EXPECT_FALSE(popup->doneButton()->isVisible());
    EXPECT_EQ(stack.socket.lastRequest(kGet)->payload,
        (QJsonObject { { "space_id", kSpace }, { "conversation_id", kConversation } }));

    stack.time.clock.advance(100);
    EXPECT_FALSE(popup->isLoading());
    EXPECT_LE(popup->width(), ChannelNotificationPopup::kMaxWidth);
    EXPECT_TRUE(popup->levelRow(NotificationLevel::mentionsOnly)->isChecked());
    EXPECT_EQ(popup->spaceLevelSubtitle()->text(), QStringLiteral("Сейчас: Только упоминания"));
    EXPECT_TRUE(popup->mentionsCheck()->isChecked());
    EXPECT_FALSE(popup->muteSwitch()->isChecked());
    EXPECT_FALSE(popup->durationList()->isVisible());

    // Back to the space's level: the conversation's own one is cleared.
    popup->levelRow(std::nullopt)->click();
    popup->doneButton()->click();
    stack.time.clock.settle();
    EXPECT_EQ(sent(), QStringList { kUpdate });
    // value() gives Undefined for a missing key, which differs from Null. So this proves that the
    // level was sent as an explicit null and not left out.
    EXPECT_EQ(stack.socket.lastRequest(kUpdate)->payload->value("level"), QJsonValue(QJsonValue::Null));
    // The closed popup is deleted later, through the event loop; the bell's pointer is checked
    // only once that deletion has run.
    flushDeletes();
    EXPECT_EQ(bell->popup(), nullptr);
}

TEST_F(ChannelNotificationPopupTest, AFailedLoadStillOpensOnTheSpacesLevelAndALateAnswerAfterClosingChangesNothing)
{
    muteFirst(true);
    ChannelNotificationPopup *popup = nullptr;
    // Muted: the bell unmutes instead of opening. Unmute it and open.
    stack.socket.reply(kMuteClear, FakeWebSocketClient::frame(kMuteClear + ".response", {}));
    bell->click();
    stack.time.clock.settle();
    EXPECT_EQ(bell->popup(), nullptr);
    EXPECT_EQ(sent(), QStringList { kMuteClear });
    EXPECT_FALSE(bell->showsMuted());

    // Besides muting again, this empties the request list, so the clear sent above does not count
    // in the checks below.
    muteFirst(true);
    // The mute is on again but a tap would unmute; open the popup directly.
    stack.socket.reply(kGet, FakeWebSocketClient::frame(kGet + ".error", { { "error", "refused" } }, 100));
    popup = new ChannelNotificationPopup(*stack.provider, kConversation, kSpace, QStringLiteral("general"));
    popup->open(&window);
    stack.time.clock.advance(100);
    EXPECT_FALSE(popup->isLoading());
    // With no settings to go by, the form falls back to the space's row and names all messages as
    // the level.
    EXPECT_TRUE(popup->levelRow(std::nullopt)->isChecked());
    EXPECT_EQ(popup->spaceLevelSubtitle()->text(), QStringLiteral("Сейчас: Все сообщения"));
    // The mute fields come from what the holder keeps.
    EXPECT_TRUE(popup->muteSwitch()->isChecked());
    // The checkbox is the reverse of the suppression flag: muted with suppression on, it is
    // unchecked.
    EXPECT_FALSE(popup->mentionsCheck()->isChecked());
    EXPECT_TRUE(popup->durationList()->isVisible());
    // Nothing changed: "Готово" sends nothing and closes.
    popup->doneButton()->click();
    stack.time.clock.settle();
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_TRUE(popup->isFinished());

    // Closed by the cross before the settings arrive.
    stack.socket.reply(kGet, FakeWebSocketClient::frame(kGet + ".response", { { "effective_level", "NOTHING" } }, 100));
    auto *late = new ChannelNotificationPopup(*stack.provider, kConversation, kSpace, QStringLiteral("general"));
    // The popup may be deleted while closing, so it is looked at only through a pointer that turns
    // null with it.
    QPointer<ChannelNotificationPopup> watch(late);
    late->open(&window);
    late->closeButton()->click();
    stack.time.clock.advance(100);
    if (watch) {
        // If it still exists, it must still count as loading, which shows that the answer arriving
        // after the close was not applied.
        EXPECT_TRUE(watch->isLoading());
    }
    EXPECT_TRUE(sent().isEmpty());
}

TEST_F(ChannelNotificationPopupTest, MuteChoicesAreSentInOrderAndTheBellFollows)
{
    struct Case
    {
        const char *name;
        bool clearMentions;
        int durationRow; // -1: the default
        QStringList sent;
        qint64 seconds;
        bool suppress;
    };
    // A duration of 0 seconds means no end, and row 1 is one hour. Clearing the mentions adds a
    // settings update, which has to go out before the mute.
    const std::vector<Case> cases {
        { "default duration: until turned back on", false, -1, { kMuteSet }, 0, false },
        { "no mentions, one hour: suppression first", true, 1, { kUpdate, kMuteSet }, 3600, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The stack serves all the cases, so the unmute request from the pass before is dropped
        // here.
        stack.socket.requests.clear();
        ChannelNotificationPopup *popup = openPopup(QJsonObject { { "effective_level", "ALL_MESSAGES" } });
        ASSERT_NE(popup, nullptr);
        stack.time.clock.advance(100);
        if (c.clearMentions)
            popup->mentionsCheck()->click();
        popup->muteSwitch()->click();
        EXPECT_TRUE(popup->durationList()->isVisible());
        EXPECT_EQ(popup->durationList()->currentText(), QStringLiteral("Пока не включу обратно"));
        if (c.durationRow >= 0) {
            // setCurrentIndex() alone does not emit activated(), which Qt keeps for a choice made
            // by the user, so the signal is emitted by hand.
            popup->durationList()->setCurrentIndex(c.durationRow);
            emit popup->durationList()->activated(c.durationRow);
        }
        // Counted from the virtual clock, so the scripted answer and the expected tooltip hold
        // exactly the same end.
        const std::optional<QDateTime> end
            = c.seconds ? std::optional<QDateTime>(stack.time.clock.now().addSecs(c.seconds)) : std::nullopt;
        stack.socket.reply(
            kMuteSet, FakeWebSocketClient::frame(kMuteSet + ".response", { { "mute", mute(c.suppress, end) } }));
        popup->doneButton()->click();
        stack.time.clock.settle();
        EXPECT_EQ(sent(), c.sent);
        const QJsonObject payload = *stack.socket.lastRequest(kMuteSet)->payload;
        EXPECT_EQ(payload.value("duration_seconds").toInteger(), c.seconds);
        EXPECT_EQ(payload.value("suppress_mentions_when_muted").toBool(), c.suppress);
        if (c.clearMentions) {
            // Suppression goes out twice: in the settings update and again inside the mute request
            // checked above.
            EXPECT_EQ(stack.socket.lastRequest(kUpdate)->payload->value("suppress_mentions_when_muted"), true);
        }
        EXPECT_TRUE(popup->isFinished());

        EXPECT_TRUE(bell->showsMuted());
        // Only a mute with an end shows a time; the text for it comes from the same function the
        // mute indicator offers.
        EXPECT_EQ(bell->toolTip(),
            end ? QStringLiteral("Включить уведомления (до ") + MuteIndicator::clockText(*end) + ")"
                : QStringLiteral("Включить уведомления"));
        // A tap unmutes at once and opens nothing.
        stack.socket.reply(kMuteClear, FakeWebSocketClient::frame(kMuteClear + ".response", {}));
        bell->click();
        stack.time.clock.settle();
        // Deletes the finished popup, so the null check below holds and the next pass starts with
        // an unmuted bell and no popup.
        flushDeletes();
        EXPECT_FALSE(bell->showsMuted());
        EXPECT_EQ(bell->toolTip(), QStringLiteral("Настройки уведомлений"));
        EXPECT_EQ(bell->popup(), nullptr);
    }
}

// The popup is 320 px wide: every level's name is shown whole, wrapped when
// it needs to, and a click on the name chooses the level.
TEST_F(ChannelNotificationPopupTest, EveryLevelNameIsShownWholeAtThePopupsWidth)
{
    ChannelNotificationPopup *popup = openPopup(QJsonObject { { "effective_level", "ALL_MESSAGES" } });
    ASSERT_NE(popup, nullptr);
    stack.time.clock.advance(100);
    // The label checks depend on this width, so the test stops here if it differs.
    ASSERT_EQ(popup->width(), ChannelNotificationPopup::kMaxWidth);
    // Lets the layout give the labels their final sizes before they are measured.
    QApplication::processEvents();
    // The empty value is the row that follows the space's setting.
    const std::optional<NotificationLevel> levels[]
        = { std::nullopt, NotificationLevel::allMessages, NotificationLevel::mentionsOnly, NotificationLevel::nothing };
    for (const std::optional<NotificationLevel> &level : levels) {
        QLabel *name = popup->levelLabel(level);
        SCOPED_TRACE(name->text().toStdString());
        const QRect inPopup(name->mapTo(popup, QPoint(0, 0)), name->size());
        EXPECT_TRUE(popup->rect().contains(inPopup)) << inPopup.x() << "+" << inPopup.width();
        // Wraps the text at the label's real width in a box too tall to limit it. A single word
        // that cannot be wrapped shows up as excess width, a cut line as excess height: two lines
        // of 17 px would need 34 px.
        const QRect needed = name->fontMetrics().boundingRect(
            QRect(0, 0, name->contentsRect().width(), 10000), Qt::TextWordWrap, name->text());
        EXPECT_LE(needed.width(), name->contentsRect().width());
        EXPECT_LE(needed.height(), name->contentsRect().height());
    }
    EXPECT_EQ(popup->levelLabel(std::nullopt)->text(), QStringLiteral("Использовать настройки пространства"));

    QLabel *nothing = popup->levelLabel(NotificationLevel::nothing);
    // The click lands on the label, not on the radio button, and must both check the row and
    // change the choice that would be saved.
    QTest::mouseClick(nothing, Qt::LeftButton, {}, nothing->rect().center());
    EXPECT_TRUE(popup->levelRow(NotificationLevel::nothing)->isChecked());
    EXPECT_EQ(popup->choices().selectedLevel, NotificationLevel::nothing);
}

TEST_F(ChannelNotificationPopupTest, BellTooltipNamesTheLocalEndTime)
{
    // Built from the local date, since the tooltip shows local time while the mute travels in UTC.
    const QDateTime nineOhFive = QDateTime(stack.time.clock.now().toLocalTime().date(), QTime(9, 5), Qt::LocalTime);
    // Today and tomorrow give the same text, because the tooltip names the time and not the day.
    for (const QDateTime &end : { nineOhFive, nineOhFive.addDays(1) }) {
        muteFirst(false, end);
        EXPECT_EQ(bell->toolTip(), QStringLiteral("Включить уведомления (до 09:05)"));
    }
}

TEST_F(ChannelNotificationPopupTest, Screenshots)
{
    const QDateTime end = QDateTime(stack.time.clock.now().toLocalTime().date(), QTime(9, 5), Qt::LocalTime);
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        // The theme is shared by the whole process, so the last line of the test puts the light
        // one back for the tests that follow.
        ThemeController::instance().setBrightness(brightness, false);
        const QString suffix = brightness == Brightness::dark ? QStringLiteral("_dark") : QStringLiteral("_light");
        const auto shot = [&](QWidget *widget, const QString &name) { saveScreenshot(widget, name + suffix); };

        shot(bell, QStringLiteral("notification_bell_unmuted"));
        // The effective level and the conversation's own level differ on purpose, so the picture
        // shows a conversation that departs from its space.
        ChannelNotificationPopup *popup = openPopup(QJsonObject {
            { "effective_level", "ALL_MESSAGES" }, { "conversation", QJsonObject { { "level", "MENTIONS_ONLY" } } } });
        ASSERT_NE(popup, nullptr);
        // Has to be taken before the clock moves, since the answer at 100 ms ends the loading
        // state.
        shot(&window, QStringLiteral("notification_popup_loading"));
        stack.time.clock.advance(100);
        shot(&window, QStringLiteral("notification_popup_own_level"));
        popup->muteSwitch()->click();
        shot(&window, QStringLiteral("notification_popup_muted_durations"));
        popup->dismiss();
        stack.time.clock.settle();
        // Removes the dismissed popup before the bell is muted and pictured.
        flushDeletes();

        muteFirst(false, end);
        shot(bell, QStringLiteral("notification_bell_muted"));
        MuteIndicator indicator(end);
        // The indicator has no parent and so is a window of its own; this keeps a window
        // background out of its picture.
        indicator.setAttribute(Qt::WA_TranslucentBackground);
        shot(&indicator, QStringLiteral("notification_mute_indicator"));
        stack.socket.reply(kMuteClear, FakeWebSocketClient::frame(kMuteClear + ".response", {}));
        // The dark pass opens the popup through the bell again, and a bell still muted would
        // unmute on that click instead.
        runNow(stack.provider->unmuteConversation(kConversation));
        stack.time.clock.settle();
    }
    ThemeController::instance().setBrightness(Brightness::light, false);
}

} // namespace
