// The participant sheet over a real call state hub whose moderation goes over
// the wire to the fake server (the rest of the call is scripted, the media
// client is the fake): the rows a moderator gets, a refused mute that keeps
// the sheet, the removal confirmation that sends one request for two taps and
// closes both dialogs whatever the answer, the guest sheet for a call guest,
// and screenshots.
#include "data/repositories/rtc_repository_impl.h"
#include "presentation/screens/calls/guest_participant_sheet.h"
#include "presentation/widgets/calls/participant_info_sheet.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "theme/theme_controller.h"

#include "call_page_holders.h"
#include "loopback_client_test.h"
#include "qstring_printer.h"
#include "screenshot.h"
#include "voice_hub_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace voice_test;

namespace {

// The scripted call whose roster has a member and a guest, with moderation
// sent for real.
class ModeratedRepository : public VoiceRepository
{
public:
    // The repository that talks to the fake server. It is null until SetUp fills it, and
    // applyModeration uses it without a check, so it must be set before a moderation is sent.
    std::shared_ptr<RtcRepositoryImpl> wire;

    // Answers with the same two people each time, whoever was removed meanwhile. Just g_1 carries
    // is_guest, which is what makes the guest sheet open for Гена and not for Анна.
    QCoro::Task<QList<QJsonObject>> listParticipants(QString) override
    {
        co_return QList<QJsonObject> {
            QJsonObject { { "user_id", "u-anna" }, { "username", "anna" }, { "first_name", "Анна" } },
            QJsonObject { { "user_id", "g_1" }, { "username", "Гена" }, { "is_guest", true } },
        };
    }
    // Passes the request to the wire repository and hands its answer back unchanged, so scripted
    // refusals and recorded requests work as in a real call. The strings are taken by value
    // because a coroutine keeps its parameters across suspension, while references could outlive
    // the caller's strings.
    QCoro::Task<QJsonObject> applyModeration(QString roomId, QString userId, QString action) override
    {
        co_return co_await wire->applyModeration(roomId, userId, action);
    }
};

// Each test starts in an active call in voice-1 with the scripted roster of two and a shown
// window. Joining is scripted and moderation reaches the loopback server, so tests wait on virtual
// time for the first and with waitUntil for the second.
class ParticipantInfoSheetTest : public VirtualTimeLoopbackClientTest
{
protected:
    void SetUp() override
    {
        VirtualTimeLoopbackClientTest::SetUp();
        // The base set-up comes first because the repository is made from what it prepares, and
        // the wire is filled before the hub gets the repository.
        repository->wire = makeRepository<RtcRepositoryImpl>();
        calls.emplace(bus, repository);
        hub = calls->hub.get();
        // The channel is announced and settled before the join, so the hub already knows voice-1
        // when it is asked to enter it.
        calls->announceChannels("s1", { voiceChannel("voice-1", "Созвон") });
        time.clock.settle();
        auto join = startTask(hub->joinVoiceChannelRoom("voice-1"));
        // Virtual time is moved by 5 s to carry the join through. The assertions below stop a test
        // early if the call did not become active, rather than letting it fail later on a missing
        // sheet.
        time.clock.advance(5000);
        ASSERT_EQ(hub->state().status(), RtcCallStatus::active);
        ASSERT_EQ(hub->participants().size(), 2);
        window.resize(800, 600);
        window.show();
    }
    void TearDown() override
    {
        // The sheets were given the hub by reference, so they are destroyed while it still exists.
        // Deleting them needs no further turn of the event loop, unlike a close that may finish
        // later.
        for (ModalPopup *p : ModalHost::openModals(&window))
            delete p;
        // Leaves hub pointing at a destroyed object, so nothing may use it after this. The stack
        // goes before the base tear-down because it was built on the base's bus.
        calls.reset();
        VirtualTimeLoopbackClientTest::TearDown();
    }

    // The starting point that tests vary: a moderator's view of a member whose camera is on and
    // who shares the screen, so the camera and screen rows can be pressed.
    static ParticipantSheetInfo anna()
    {
        ParticipantSheetInfo info;
        info.name = "Анна";
        info.userId = "u-anna";
        info.canModerate = true;
        info.isCameraOff = false;
        info.isScreenSharing = true;
        return info;
    }
    // Returns the content inside the sheet just opened, or null when no modal is open, which
    // callers assert on. The sheet owns the content, so the pointer is good only as long as the
    // sheet lives.
    ParticipantInfoContent *openSheet(const ParticipantSheetInfo &info)
    {
        showParticipantInfoSheet(&window, *hub, info);
        ModalPopup *sheet = ModalHost::topModal(&window);
        return sheet ? sheet->findChild<ParticipantInfoContent *>() : nullptr;
    }
    // Gives the text of the notice on show, or an empty string when there is none, so that
    // waitUntil can poll it. A notice left from an earlier step counts too.
    QString notice()
    {
        SnackBar *bar = SnackBarHost::of(&window)->current();
        return bar ? bar->text() : QString();
    }
    // A refusal with its code; its text repeats the code unless given.
    void refuse(const QString &code, const QString &text = QString())
    {
        // For example, refuse("PERMISSION_DENIED") scripts the error text "PERMISSION_DENIED:
        // refused" with the code PERMISSION_DENIED, while a given text is sent as it is and the
        // code appears in its own field alone.
        server.script("voice.moderation.apply",
            FakeServer::Reply::error(
                QJsonObject { { "error", text.isEmpty() ? code + ": refused" : text }, { "code", code } }));
    }

    // Held by its own type rather than as a VoiceRepository, because SetUp has to reach the wire
    // field.
    std::shared_ptr<ModeratedRepository> repository = std::make_shared<ModeratedRepository>();
    // Optional so that the stack can be built after the base set-up and destroyed before the base
    // tear-down, instead of following the fixture's own lifetime.
    std::optional<VoiceHubStack> calls;
    // Not owned: points into calls and is valid from SetUp until calls is reset.
    RtcProvider *hub = nullptr;
    // The viewer's rights: none.
    EventBus holdersBus;
    // Uses a bus of its own, apart from the one the call stack listens to. That bus must stay
    // declared above, since members are built in order of declaration.
    CallPageHolders holders { holdersBus };
    QWidget window;
};

TEST_F(ParticipantInfoSheetTest, RowsFollowTheMediaAndTheRight)
{
    const struct
    {
        const char *name;
        bool canModerate, micMuted, cameraOff, sharing;
        QStringList rows; // text, "+" enabled or "-" disabled
    } cases[] = {
        { "all media on", true, false, false, true,
            { "Заглушить микрофон +", "Выключить камеру +", "Остановить демонстрацию +", "Удалить из звонка +" } },
        { "all media off", true, true, true, false,
            { "Микрофон выключен -", "Камера выключена -", "Не транслирует экран -", "Удалить из звонка +" } },
        { "no right", false, false, false, true, {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ParticipantSheetInfo info = anna();
        info.canModerate = c.canModerate;
        info.isMicMuted = c.micMuted;
        info.isCameraOff = c.cameraOff;
        info.isScreenSharing = c.sharing;
        ParticipantInfoContent *content = openSheet(info);
        ASSERT_TRUE(content);
        EXPECT_EQ(content->nameLabel()->text(), "Анна");
        EXPECT_FALSE(content->guestBadge());
        EXPECT_TRUE(content->closeButton());
        QStringList rows;
        // Without the right to moderate there is no actions block at all, so rows stays empty and
        // matches the empty list of the "no right" case.
        if (ParticipantModeratorActions *a = content->actions()) {
            for (QPushButton *row : { a->micRow(), a->cameraRow(), a->screenRow(), a->kickRow() })
                rows << row->text() + (row->isEnabled() ? " +" : " -");
        }
        EXPECT_EQ(rows, c.rows);
        // Each case closes its own sheet and checks that none is left, so the next case cannot
        // pick up an old one.
        content->closeButton()->click();
        time.clock.settle();
        EXPECT_FALSE(ModalHost::topModal(&window));
    }
}

// Uses one sheet for two requests: the refused mute leaves it open and usable, and the accepted
// camera switch-off then closes it.
TEST_F(ParticipantInfoSheetTest, AMuteClosesTheSheetOrKeepsItWhenRefused)
{
    refuse("PERMISSION_DENIED");
    ParticipantInfoContent *content = openSheet(anna());
    ASSERT_TRUE(content);
    content->actions()->micRow()->click();
    // Checked straight after the click, before the event loop can bring the server's answer, so
    // the waiting state is still there to see.
    EXPECT_TRUE(content->actions()->isBusy());
    EXPECT_FALSE(content->actions()->kickRow()->isEnabled()) << "every row waits";
    ASSERT_TRUE(waitUntil([&] { return !notice().isEmpty(); }));
    EXPECT_EQ(notice(), "Нет прав для модерации");
    ASSERT_TRUE(ModalHost::topModal(&window)) << "the sheet stays";
    EXPECT_FALSE(content->actions()->isBusy());
    // Reads the request as the server got it. The room is named room-voice-1, not by the channel
    // id voice-1 that was joined.
    const QJsonObject sent = server.requests("voice.moderation.apply").last().json->value("payload").toObject();
    EXPECT_EQ(sent.value("action").toString(), "mute_audio");
    EXPECT_EQ(sent.value("target_user_id").toString(), "u-anna");
    EXPECT_EQ(sent.value("room_id").toString(), "room-voice-1");

    server.script("voice.moderation.apply", FakeServer::Reply::success(QJsonObject { { "room_id", "room-voice-1" } }));
    content->actions()->cameraRow()->click();
    // Waits for the exact text, because the refusal's notice may still be showing and a mere
    // non-empty check could pass at once.
    ASSERT_TRUE(waitUntil([&] { return notice() == "Камера Анна отключена"; }));
    EXPECT_FALSE(ModalHost::topModal(&window));
}

TEST_F(ParticipantInfoSheetTest, TwoRemoveTapsSendOneRequestAndCloseBothDialogs)
{
    // The answer is scripted before the first tap, so it is ready whenever the request arrives.
    server.script("voice.moderation.apply", FakeServer::Reply::success(QJsonObject { { "room_id", "room-voice-1" } }));
    ParticipantInfoContent *content = openSheet(anna());
    ASSERT_TRUE(content);
    content->actions()->kickRow()->click();
    // The confirmation opens above the sheet, so it is now the top modal and two modals are open.
    auto *confirm = qobject_cast<AppDialog *>(ModalHost::topModal(&window));
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->title(), "Удалить из звонка?");
    EXPECT_EQ(confirm->message(), "\"Анна\" будет удалён из звонка.");
    AppButton *remove = confirm->buttons().at(1);
    remove->click();
    EXPECT_FALSE(confirm->buttons().at(0)->isEnabled()) << "Отмена waits too";
    // Both taps come in the same turn of the event loop, before an answer can arrive. The count
    // below is taken after the success notice, when a second request would have had its chance to
    // be recorded.
    remove->click();
    ASSERT_TRUE(waitUntil([&] { return notice() == "Анна удалён(а) из звонка"; }));
    EXPECT_EQ(server.requests("voice.moderation.apply").size(), 1);
    EXPECT_TRUE(ModalHost::openModals(&window).isEmpty()) << "the confirmation and the sheet both close";
    EXPECT_EQ(
        server.requests("voice.moderation.apply").first().json->value("payload").toObject().value("action"), "kick");
    // The roster goes from two to one, leaving the guest.
    EXPECT_EQ(hub->participants().size(), 1) << "the removed participant leaves the roster";
}

TEST_F(ParticipantInfoSheetTest, ARefusedRemovalStillClosesBothDialogs)
{
    const struct
    {
        QString code;
        QString text;
    } cases[]
        = { { "PERMISSION_DENIED", "Не удалось удалить участника" }, { "NOT_FOUND", "Участник уже покинул звонок" } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        // Removes the notice of the case before, so the wait below ends on this case's own text.
        SnackBarHost::of(&window)->dismiss();
        refuse(c.code);
        ParticipantInfoContent *content = openSheet(anna());
        ASSERT_TRUE(content);
        content->actions()->kickRow()->click();
        auto *confirm = qobject_cast<AppDialog *>(ModalHost::topModal(&window));
        ASSERT_TRUE(confirm);
        confirm->buttons().at(1)->click();
        ASSERT_TRUE(waitUntil([&] { return notice() == c.text; }));
        EXPECT_TRUE(ModalHost::openModals(&window).isEmpty());
    }
}

// The same code leads to different outcomes by action: a mute reports it and keeps the sheet,
// while a removal reports it in other words and closes both dialogs.
TEST_F(ParticipantInfoSheetTest, SomeoneWhoJustLeftIsToldByTheRefusalsCodeNotItsText)
{
    // The server's prose does not name the code.
    const QString prose = "target is not in the room";
    refuse("NOT_FOUND", prose);
    ParticipantInfoContent *content = openSheet(anna());
    ASSERT_TRUE(content);
    content->actions()->micRow()->click();
    ASSERT_TRUE(waitUntil([&] { return !notice().isEmpty(); }));
    EXPECT_EQ(notice(), "Участник покинул звонок");
    ASSERT_TRUE(ModalHost::topModal(&window)) << "the sheet stays";

    // Needed because the next wait accepts any non-empty notice, and the one from the mute would
    // end it before the removal was answered.
    SnackBarHost::of(&window)->dismiss();
    refuse("NOT_FOUND", prose);
    content->actions()->kickRow()->click();
    auto *confirm = qobject_cast<AppDialog *>(ModalHost::topModal(&window));
    ASSERT_TRUE(confirm);
    confirm->buttons().at(1)->click();
    ASSERT_TRUE(waitUntil([&] { return !notice().isEmpty(); }));
    EXPECT_EQ(notice(), "Участник уже покинул звонок");
    EXPECT_TRUE(ModalHost::openModals(&window).isEmpty());
}

TEST_F(ParticipantInfoSheetTest, CallGuestsGetTheGuestSheet)
{
    // Both a known member and an id missing from the roster give false, and no sheet is opened for
    // either, which lets a caller fall back to another sheet.
    EXPECT_FALSE(tryShowGuestParticipantSheet(&window, *hub, holders.tags, "Анна", "u-anna")) << "not a guest";
    EXPECT_FALSE(tryShowGuestParticipantSheet(&window, *hub, holders.tags, "Кто-то", "u-none"));
    EXPECT_FALSE(ModalHost::topModal(&window));

    time.clock.advance(0);
    // The name passed in differs from the roster's on purpose, to show that the roster's name
    // wins.
    ASSERT_TRUE(tryShowGuestParticipantSheet(&window, *hub, holders.tags, "Запасное имя", "g_1"));
    ModalPopup *sheet = ModalHost::topModal(&window);
    ASSERT_TRUE(sheet);
    auto *content = sheet->findChild<ParticipantInfoContent *>();
    EXPECT_EQ(content->nameLabel()->text(), "Гена") << "the participant's own name";
    EXPECT_TRUE(content->guestBadge());
    EXPECT_TRUE(content->inCallLabel());
    EXPECT_FALSE(content->actions()) << "no right to moderate without the permission";
    // The first guest sheet must be gone before the next opens, and content is not used again
    // until it points into the new one.
    sheet->dismiss();
    time.clock.settle();

    // A moderator's guest sheet knows nothing of the guest's media.
    showGuestInfoSheet(&window, *hub, QString(), true, "Гена", std::nullopt, "g_1");
    // Here the right to moderate is passed in directly, so the actions exist although the viewer's
    // own rights are still none.
    content = ModalHost::topModal(&window)->findChild<ParticipantInfoContent *>();
    ParticipantModeratorActions *a = content->actions();
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->micRow()->isEnabled());
    EXPECT_EQ(a->cameraRow()->text(), "Камера выключена");
    EXPECT_FALSE(a->cameraRow()->isEnabled());
    EXPECT_EQ(a->screenRow()->text(), "Не транслирует экран");
    EXPECT_FALSE(a->screenRow()->isEnabled());
    EXPECT_FALSE(content->inCallLabel());
    // Leaves the confirmation and the sheet open; TearDown deletes both.
    a->kickRow()->click();
    EXPECT_EQ(qobject_cast<AppDialog *>(ModalHost::topModal(&window))->message(),
        "Гость \"Гена\" будет удалён из звонка. Повторный вход будет заблокирован.");
}

TEST_F(ParticipantInfoSheetTest, Screenshots)
{
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        ThemeController::instance().setBrightness(brightness, false);
        const QString suffix = brightness == Brightness::dark ? "_dark" : "_light";
        ParticipantSheetInfo info = anna();
        // Sets the joining time 61 * 60 = 3660 s back, one hour and one minute, counted from the
        // program's clock so that the time in call is the same in each run.
        info.joinedAt = Clock::instance().now().addSecs(-61 * 60);
        openSheet(info);
        saveScreenshot(&window, "participant_sheet_moderator" + suffix);
        ModalHost::topModal(&window)->findChild<ParticipantInfoContent *>()->actions()->kickRow()->click();
        saveScreenshot(&window, "participant_kick_confirm" + suffix);
        // Two modals are open here, the sheet and the confirmation above it, and both must close
        // before the guest sheet is pictured.
        for (ModalPopup *p : ModalHost::openModals(&window))
            p->done(ModalPopup::Rejected);
        time.clock.settle();
        ASSERT_TRUE(tryShowGuestParticipantSheet(&window, *hub, holders.tags, "Гена", "g_1"));
        saveScreenshot(&window, "participant_sheet_guest" + suffix);
        ModalHost::topModal(&window)->dismiss();
        time.clock.settle();
    }
    // Puts the shared theme back to light for the tests that run after this one in the same
    // process.
    ThemeController::instance().setBrightness(Brightness::light, false);
}

} // namespace
