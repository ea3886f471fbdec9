// The waiting-guests dialog over the fake server on virtual time: one list
// request when it opens, the cards with their wait times and plain names, the
// per-guest and all-at-once admissions, an error that stays, and its looks.
#include "domain/events/voice_server_events.h"
#include "presentation/widgets/calls/guest_lobby_sheet.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/elided_label.h"
#include "presentation/widgets/ui_kit/spinner.h"

#include "guest_sheets_fixture.h"
#include "qstring_printer.h"

#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The dialog is a view of the lobby holder: a test changes the holder through a scripted reply, a
// button or a bus event, lets virtual time pass, and reads the title, cards and buttons. The cards
// are rebuilt when the holder changes, so they are taken from the content again after each step.
class GuestLobbySheetTest : public GuestSheetsTest
{
protected:
    // The content is the popup's child and goes with it. The guest list has to be scripted before
    // the call, since opening sends the request.
    GuestLobbyContent *open(const QString &roomId = "room-1")
    {
        ModalPopup *sheet = showGuestLobbySheet(&window, *lobby, roomId);
        return sheet->findChild<GuestLobbyContent *>();
    }
    // A delay above zero keeps the dialog in its loading state until deliverAfter() reaches it.
    void scriptGuests(const QJsonArray &guests, qint64 afterMs = 0)
    {
        server.script("voice.guest.list", FakeServer::Reply::response({ { "guests", guests } }).after(afterMs));
    }
    // The waits sit at the edges of the wording, 59 seconds, 59 minutes and 61 minutes, and are
    // exact because they count back from the virtual clock. Only the second guest has a link
    // label; the third name is both markup and too long for its line.
    QJsonArray threeGuests() const
    {
        const QDateTime now = time.clock.now();
        return { guestJson("g_1", "Анна Петрова", now.addSecs(-59)),
            guestJson("g_2", "Иван Сергеевич Орлов", now.addSecs(-59 * 60), "Собеседование Backend"),
            guestJson("g_3", "<b>Гость</b> с очень-очень длинным именем, которое не помещается в строку",
                now.addSecs(-61 * 60)) };
    }
    QStringList detailTexts(GuestLobbyContent *content) const
    {
        QStringList texts;
        for (WaitingGuestCard *card : content->cards())
            texts << card->detailLabel()->text();
        return texts;
    }
};

TEST_F(GuestLobbySheetTest, OpensWithOneRequestAndShowsTheGuestsAsPlainText)
{
    scriptGuests(threeGuests(), 300);
    GuestLobbyContent *content = open();
    waitForRequests("voice.guest.list", 1);
    EXPECT_EQ(server.requests("voice.guest.list").first().payload().value("room_id").toString(), "room-1");
    EXPECT_TRUE(content->progress()->isVisible());
    EXPECT_TRUE(content->cards().isEmpty());
    // Until the answer is in, the dialog must not claim that nobody is waiting.
    EXPECT_FALSE(content->emptyLabel()->isVisible());

    deliverAfter(300, [&] { return !lobby->isLoading(); });
    EXPECT_FALSE(content->progress()->isVisible());
    EXPECT_EQ(content->titleLabel()->text(), "Ожидающие гости (3)");
    ASSERT_EQ(content->cards().size(), 3);
    // 59 s is still "только что", 59 * 60 s gives 59 minutes, and 61 minutes drop the odd minute
    // and read as one hour. A link label follows after a dot, and without one there is no dot.
    EXPECT_EQ(
        detailTexts(content), (QStringList { "только что", "59 мин назад · Собеседование Backend", "1 ч назад" }));
    WaitingGuestCard *last = content->cards().last();
    // The initials are the first characters of the first and last words in upper case. Here that
    // is "<" from the tag, as markup is not stripped, and "С" from "строку"; "Иван Сергеевич
    // Орлов" gives "ИО", passing over the middle name.
    EXPECT_EQ(last->initialsBadge()->text(), "<С");
    EXPECT_EQ(last->nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(last->nameLabel()->displayedText().endsWith(QChar(0x2026))) << "a long name is cut";
    EXPECT_TRUE(last->nameLabel()->displayedText().startsWith("<b>")) << "markup stays text";
    EXPECT_EQ(content->cards().at(1)->initialsBadge()->text(), "ИО");
    EXPECT_TRUE(content->admitAllButton()->isVisible());

    // Changes of the holder rebuild the view without asking again.
    bus.emitEvent(GuestWaitingEvent { "room-1", "g_4", "Вера", std::nullopt });
    time.clock.settle();
    EXPECT_EQ(content->cards().size(), 4);
    EXPECT_EQ(content->titleLabel()->text(), "Ожидающие гости (4)");
    EXPECT_EQ(server.requests("voice.guest.list").size(), 1);
}

TEST_F(GuestLobbySheetTest, AdmitAllSendsBothAtOnceAndStaysDisabledUntilBothEnd)
{
    const QDateTime now = time.clock.now();
    scriptGuests({ guestJson("g_1", "Анна", now), guestJson("g_2", "Борис", now) });
    GuestLobbyContent *content = open();
    waitForRequests("voice.guest.list", 1);
    deliverAfter(0, [&] { return !lobby->isLoading() && lobby->waitingCount() == 2; });
    ASSERT_EQ(content->cards().size(), 2);

    // The first answer comes after 100 ms, the second after 300 ms.
    server.script("voice.guest.admit", FakeServer::Reply::response({ { "guest_id", "g_1" } }).after(100));
    // The replies are used up in the order they were scripted, so g_1 gets the quick one and g_2
    // the slow one.
    server.script("voice.guest.admit", FakeServer::Reply::response({ { "guest_id", "g_2" } }).after(300));
    content->admitAllButton()->click();
    waitForRequests("voice.guest.admit", 2);
    QStringList admitted;
    for (const FakeServer::Frame &frame : server.requests("voice.guest.admit"))
        admitted << frame.payload().value("guest_id").toString();
    EXPECT_EQ(admitted, (QStringList { "g_1", "g_2" })) << "both go out before either answers";
    EXPECT_FALSE(content->admitAllButton()->isEnabled());
    EXPECT_EQ(content->admitAllButton()->text(), "") << "a spinner stands in for the label";
    for (WaitingGuestCard *card : content->cards())
        EXPECT_FALSE(card->admitButton()->isEnabled());

    deliverAfter(100, [&] { return lobby->waitingCount() == 1; });
    ASSERT_EQ(content->cards().size(), 1);
    // Two separate rules meet here: the button is enabled by no admission running, and visible by
    // more than one guest waiting.
    EXPECT_FALSE(content->admitAllButton()->isEnabled()) << "one admission still runs";
    EXPECT_FALSE(content->admitAllButton()->isVisible()) << "one guest left: no button for all";

    // 100 ms have already passed, so 200 more reach the second reply at 300 ms.
    deliverAfter(200, [&] { return lobby->waitingCount() == 0; });
    EXPECT_TRUE(content->admitAllButton()->isEnabled());
    EXPECT_TRUE(content->emptyLabel()->isVisible());
    // With nobody waiting the title drops the number instead of showing a zero.
    EXPECT_EQ(content->titleLabel()->text(), "Ожидающие гости");
    EXPECT_EQ(server.requests("voice.guest.admit").size(), 2);
}

TEST_F(GuestLobbySheetTest, OneAdmissionDisablesItsOwnButtonAndAFailureStaysAboveTheList)
{
    const QDateTime now = time.clock.now();
    scriptGuests({ guestJson("g_1", "Анна", now), guestJson("g_2", "Борис", now), guestJson("g_3", "Вера", now) });
    GuestLobbyContent *content = open();
    waitForRequests("voice.guest.list", 1);
    deliverAfter(0, [&] { return lobby->waitingCount() == 3; });

    // The delay leaves one admission running while the buttons of all the cards are compared.
    server.script("voice.guest.admit", FakeServer::Reply::response({ { "error", "boom" } }).after(200));
    content->cards().first()->admitButton()->click();
    waitForRequests("voice.guest.admit", 1);
    ASSERT_EQ(content->cards().size(), 3);
    EXPECT_FALSE(content->cards().at(0)->admitButton()->isEnabled());
    // A running admission blocks its own card's admit button and the one for everybody. Rejecting
    // the same guest and admitting the others stay possible.
    EXPECT_TRUE(content->cards().at(0)->rejectButton()->isEnabled());
    EXPECT_TRUE(content->cards().at(1)->admitButton()->isEnabled());
    EXPECT_FALSE(content->admitAllButton()->isEnabled());

    // A failed admission leaves the guest in the list, so the count cannot tell when it is over.
    deliverAfter(200, [&] { return !lobby->isAnyAdmitting(); });
    EXPECT_TRUE(content->errorLabel()->isVisible());
    EXPECT_EQ(content->errorLabel()->text(), "Не удалось допустить гостя");
    EXPECT_EQ(content->cards().size(), 3) << "the error shows together with the list";
    EXPECT_TRUE(content->cards().at(0)->admitButton()->isEnabled());
    EXPECT_FALSE(content->emptyLabel()->isVisible());

    // The next request clears it: a rejection that succeeds.
    server.script("voice.guest.reject", FakeServer::Reply::response({}).after(50));
    content->cards().at(2)->rejectButton()->click();
    waitForRequests("voice.guest.reject", 1);
    // The error goes when the request starts, not when it succeeds: the reply is still 50 ms away.
    EXPECT_FALSE(content->errorLabel()->isVisible());
    EXPECT_FALSE(content->cards().at(2)->rejectButton()->isEnabled());
    deliverAfter(50, [&] { return lobby->waitingCount() == 2; });
    EXPECT_EQ(server.requests("voice.guest.reject").first().payload().value("guest_id").toString(), "g_3");
}

TEST_F(GuestLobbySheetTest, Screenshots)
{
    scriptGuests({});
    ModalPopup *sheet = showGuestLobbySheet(&window, *lobby, "room-1");
    waitForRequests("voice.guest.list", 1);
    deliverAfter(0, [&] { return !lobby->isLoading(); });
    shoot("guest_lobby_empty");
    // Each dialog is closed and settled before the next opens. Every opening asks for the list
    // once, and requests are counted over the whole test, so the waits run 1, 2, 3.
    sheet->done(ModalPopup::Rejected);
    time.clock.settle();

    scriptGuests(threeGuests());
    sheet = showGuestLobbySheet(&window, *lobby, "room-1");
    waitForRequests("voice.guest.list", 2);
    deliverAfter(0, [&] { return lobby->waitingCount() == 3; });
    shoot("guest_lobby_three");
    sheet->done(ModalPopup::Rejected);
    time.clock.settle();

    server.script("voice.guest.list", FakeServer::Reply::response({ { "error", "boom" } }));
    // The holder is shared by all three openings, so its room is cleared to keep the three guests
    // of the previous picture out of the error picture.
    lobby->clearRoom();
    showGuestLobbySheet(&window, *lobby, "room-1");
    waitForRequests("voice.guest.list", 3);
    deliverAfter(0, [&] { return !lobby->isLoading(); });
    shoot("guest_lobby_error");
}

} // namespace
