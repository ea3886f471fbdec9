// The guest invite sheet over the fake server on virtual time: the list
// loads once it opens, the form makes a link with the chosen lifetime, limit,
// label and permissions and shows it, copies, revocation from a row's menu,
// active links first and the rest dimmed, and its looks.
#include "presentation/widgets/calls/call_sheet_card.h"
#include "presentation/widgets/calls/guest_invite_sheet.h"
#include "presentation/widgets/calls/voice_channel_texts.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_chip.h"
#include "presentation/widgets/ui_kit/app_text_field.h"
#include "presentation/widgets/ui_kit/elided_label.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/text_theme.h"

#include "guest_sheets_fixture.h"
#include "qstring_printer.h"

#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Each test scripts the server's answer before it triggers the request, waits until that request
// has arrived, and only then moves the virtual clock by the answer's delay. That keeps the state
// before an answer and the state after it apart, so both can be checked. The helpers turn rows and
// menus into string lists, so that one comparison covers both the texts and their order.
class GuestInviteSheetTest : public GuestSheetsTest
{
protected:
    // The content is found by its type inside the popup and stays the popup's child, so the
    // returned pointer lasts only as long as the sheet. Script the list reply before calling this,
    // because opening the sheet sends the request.
    GuestInviteContent *open()
    {
        ModalPopup *sheet = showGuestInviteSheet(&window, *invites, holders.spaces, "room-1");
        return sheet->findChild<GuestInviteContent *>();
    }
    // The expiry lies three days ahead of the virtual clock for every status. A link given as
    // "expired" is therefore expired by its status field alone, not by its date.
    QJsonObject linkJson(
        const QString &token, const QString &status, int uses, int maxUses, const QString &label = QString()) const
    {
        QJsonObject link { { "invite_token", token }, { "join_url", "http://127.0.0.1/guest/" + token },
            { "expires_at", time.clock.now().addDays(3).toUTC().toString(Qt::ISODate) }, { "max_uses", maxUses },
            { "uses_count", uses }, { "status", status } };
        // An unlabelled link comes without the key rather than with an empty string, which is the
        // case where a row has to find a title of its own.
        if (!label.isEmpty())
            link.insert("label", label);
        return link;
    }
    // A generate request answered with the link it asked for, after `afterMs`.
    void scriptGenerate(qint64 afterMs = 0)
    {
        // The reply is built when the request is handled, since the limit and the label are copied
        // from it. A request without a label reads as an empty string here, and linkJson() then
        // leaves the key out again. The asked lifetime is not echoed.
        server.script("voice.invite.generate",
            FakeServer::Reply::handler([this](const QJsonObject &request) -> std::optional<QJsonObject> {
                const QJsonObject asked = request.value("payload").toObject();
                QJsonObject link
                    = linkJson("new", "active", 0, asked.value("max_uses").toInt(), asked.value("label").toString());
                return QJsonObject { { "type", "voice.invite.generate.response" }, { "payload", link } };
            }).after(afterMs));
    }
    static QStringList rowTexts(GuestInviteContent *content)
    {
        QStringList texts;
        for (GuestInviteLinkRow *row : content->rows())
            texts << row->textLabel()->text();
        return texts;
    }
    // makeMenu() builds a new menu on each call and the caller deletes it, so the texts show the
    // row's state at this moment. They are copied out before the menu goes.
    static QStringList menuTexts(GuestInviteLinkRow *row)
    {
        QStringList texts;
        QMenu *menu = row->makeMenu();
        for (QAction *action : menu->actions())
            texts << action->text();
        delete menu;
        return texts;
    }
};

// One sheet is walked through loading, choosing, creating and coming back, so the later checks
// rely on the chips clicked earlier.
TEST_F(GuestInviteSheetTest, MakesALinkWithTheChosenLifetimeAndLimitAndShowsIt)
{
    // The 200 ms delay holds the loading state open long enough to look at it; deliverAfter()
    // below has to use the same number.
    server.script("voice.invite.list", FakeServer::Reply::response({ { "invites", QJsonArray() } }).after(200));
    GuestInviteContent *content = open();
    waitForRequests("voice.invite.list", 1);
    EXPECT_TRUE(content->progress()->isVisible());
    EXPECT_FALSE(content->form()->isVisible()) << "nothing but progress while the list loads";
    deliverAfter(200, [&] { return !invites->isLoading(); });
    ASSERT_TRUE(content->form()->isVisible());
    // An empty list hides the whole section, and the create button has its first-link wording. It
    // changes to "Создать ещё одну" once there is a link, as the end of this test shows.
    EXPECT_FALSE(content->linksSection()->isVisible());
    EXPECT_EQ(content->summaryLabel()->text(), "30 дн. · без лимита");
    EXPECT_EQ(content->createButton()->text(), "Создать ссылку");
    EXPECT_FALSE(content->advancedSection()->isVisible());

    // The advanced section fades in over 200 ms.
    content->advancedToggle()->click();
    // 100 ms is half of the fade. The wide bounds of 0.2 and 0.8 prove that it is under way
    // without fixing the easing curve.
    time.clock.advance(100);
    auto *fading = qobject_cast<QGraphicsOpacityEffect *>(content->advancedSection()->graphicsEffect());
    ASSERT_NE(fading, nullptr);
    EXPECT_GT(fading->opacity(), 0.2);
    EXPECT_LT(fading->opacity(), 0.8);
    // 100 + 120 = 220 ms is past the end of the fade, and by then the opacity effect must have
    // been taken off the section again.
    time.clock.advance(120);
    EXPECT_TRUE(content->advancedSection()->isVisible());
    EXPECT_EQ(content->advancedSection()->graphicsEffect(), nullptr);

    // The first lifetime chip is 24 hours, which the request carries as 24 * 60 = 1440 minutes;
    // the first limit chip is a single use; the third permission chip is screen sharing, which
    // starts checked, so the click turns it off.
    content->lifetimeChips().at(0)->click();
    content->usesChips().at(0)->click();
    content->permissionChips().at(2)->click();
    EXPECT_EQ(content->summaryLabel()->text(), "24ч · 1 раз");
    EXPECT_FALSE(content->permissionChips().at(2)->isChecked());
    // Lifetime chips are a choice of one, while each permission chip switches by itself: the other
    // three permissions are still true in the request.
    EXPECT_TRUE(content->lifetimeChips().at(0)->isChecked());
    EXPECT_FALSE(content->lifetimeChips().at(2)->isChecked());

    // A label of blanks is no label; Enter creates.
    scriptGenerate(150);
    content->labelField()->lineEdit()->setText("   ");
    QTest::keyClick(content->labelField()->lineEdit(), Qt::Key_Return);
    waitForRequests("voice.invite.generate", 1);
    EXPECT_EQ(content->createButton()->text(), "") << "a spinner while it is made";
    // A second press during the request. Settling gives a wrongly sent request the chance to
    // arrive, without which the count of one further down would prove little.
    content->createButton()->click();
    time.clock.settle();
    const QJsonObject sent = server.requests("voice.invite.generate").first().payload();
    EXPECT_EQ(sent.value("room_id").toString(), "room-1");
    EXPECT_EQ(sent.value("ttl_minutes").toInt(), 1440);
    EXPECT_EQ(sent.value("max_uses").toInt(), 1);
    EXPECT_FALSE(sent.contains("label"));
    // All four permissions are sent every time; the one switched off goes as false and is not left
    // out.
    EXPECT_EQ(sent.value("permissions").toObject(),
        (QJsonObject {
            { "can_audio", true }, { "can_video", true }, { "can_screen_share", false }, { "can_chat", true } }));

    deliverAfter(150, [&] { return !invites->isGenerating(); });
    EXPECT_EQ(server.requests("voice.invite.generate").size(), 1) << "a press while making one sends nothing";
    // This has to stop the test on failure, because the optional is dereferenced for the clipboard
    // check below.
    ASSERT_TRUE(content->createdLink());
    EXPECT_TRUE(content->successPanel()->isVisible());
    EXPECT_FALSE(content->form()->isVisible());
    EXPECT_EQ(content->createdAddressLabel()->text(), "http://127.0.0.1/guest/new");
    EXPECT_EQ(rowTexts(content).size(), 1);
    // "Ссылка" stands in for the missing label, and 0/1 is the uses so far over the limit that
    // scriptGenerate() copied from the request. The date after "до " is left unchecked.
    EXPECT_TRUE(rowTexts(content).first().startsWith("Ссылка · 0/1 · до ")) << rowTexts(content).first().toStdString();

    content->copyCreatedButton()->click();
    // The expected text comes from the same helper that words invitations, so this checks what
    // reaches the clipboard and not the wording itself.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), voice_texts::invitationText(*content->createdLink(), std::nullopt));
    ASSERT_NE(SnackBarHost::of(&window)->current(), nullptr);
    EXPECT_EQ(SnackBarHost::of(&window)->current()->text(), "Приглашение скопировано");
    // The bare address replaces the invitation on the clipboard, and the new message replaces the
    // one still showing.
    content->copyCreatedAddressButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "http://127.0.0.1/guest/new");
    EXPECT_EQ(SnackBarHost::of(&window)->current()->text(), "Ссылка скопирована");

    // "Создать ещё" brings the form back with the choices kept.
    content->createAnotherButton()->click();
    EXPECT_TRUE(content->form()->isVisible());
    EXPECT_EQ(content->summaryLabel()->text(), "24ч · 1 раз");
    EXPECT_EQ(content->createButton()->text(), "Создать ещё одну");
}

// The statuses arrive mixed, so the order of the rows can only come from sorting on the client.
TEST_F(GuestInviteSheetTest, ActiveLinksComeFirstTheRestDimmedAndRevocationRunsFromTheMenu)
{
    server.script("voice.invite.list",
        FakeServer::Reply::response({ { "invites",
            QJsonArray { linkJson("used", "used", 1, 1, "Разовая"), linkJson("a1", "active", 2, 100, "Команда"),
                linkJson("gone", "revoked", 0, 5), linkJson("a2", "active", 0, 1),
                linkJson("old", "expired", 0, 100) } } }));
    GuestInviteContent *content = open();
    waitForRequests("voice.invite.list", 1);
    // The reply was scripted without a delay, so no virtual time has to pass.
    deliverAfter(0, [&] { return !invites->isLoading(); });
    ASSERT_EQ(content->rows().size(), 5);
    QStringList tokens;
    for (GuestInviteLinkRow *row : content->rows())
        tokens << row->link().inviteToken();
    // Received as used, a1, gone, a2, old. The two active links move to the front, and within each
    // group the received order is kept.
    EXPECT_EQ(tokens, (QStringList { "a1", "a2", "used", "gone", "old" }));
    // A limit of 100 is drawn as no limit, so 2 uses of 100 read "2/∞", whereas a limit of 1 is
    // written out as a number.
    EXPECT_TRUE(rowTexts(content).at(0).startsWith("Команда · 2/∞ · до "));
    for (GuestInviteLinkRow *row : content->rows()) {
        SCOPED_TRACE(row->link().inviteToken().toStdString());
        const bool active = row->link().status() == "active";
        // On a link that is no longer active the buttons do not exist at all, so the accessors
        // return null and have to be checked before use.
        EXPECT_EQ(row->copyButton() != nullptr, active);
        EXPECT_EQ(row->menuButton() != nullptr, active);
        EXPECT_EQ(row->isDimmed(), !active);
        // Dimming halves the alpha of the text colour. QColor keeps alpha as an integer, so one
        // half is not exact and needs the tolerance.
        EXPECT_NEAR(row->textColor().alphaF(), active ? 1.0 : 0.5, 0.01);
    }
    EXPECT_EQ(content->createButton()->text(), "Создать ещё одну");

    // Revoking: the menu button spins and offers only the bare copy; the link goes on success.
    EXPECT_EQ(menuTexts(content->rows().first()), (QStringList { "Только ссылку", "Отозвать" }));
    // The 100 ms delay keeps the revocation running while the row's spinner and its shortened menu
    // are checked.
    server.script("voice.invite.revoke", FakeServer::Reply::response({}).after(100));
    QMenu *menu = content->rows().first()->makeMenu();
    // Revoking is the last action and is triggered without showing the menu. The menu is deleted
    // right after, so the request must not depend on it.
    menu->actions().last()->trigger();
    delete menu;
    waitForRequests("voice.invite.revoke", 1);
    EXPECT_EQ(server.requests("voice.invite.revoke").first().payload().value("invite_token").toString(), "a1");
    // The row is fetched again instead of being kept from before the request, since a change of
    // state may replace the rows.
    GuestInviteLinkRow *revoking = content->rows().first();
    ASSERT_NE(revoking->revokeProgress(), nullptr);
    EXPECT_EQ(menuTexts(revoking), QStringList { "Только ссылку" });
    // Success takes the list from five links to four, which moves a2 to the front and makes it the
    // target of the next attempt.
    deliverAfter(100, [&] { return invites->links().size() == 4; });
    EXPECT_EQ(content->rows().first()->link().inviteToken(), "a2");
    EXPECT_EQ(content->rows().first()->revokeProgress(), nullptr);

    // A failed revocation shows the holder's text in the error box; the form stays usable.
    server.script("voice.invite.revoke", FakeServer::Reply::response({ { "error", "boom" } }));
    menu = content->rows().first()->makeMenu();
    menu->actions().last()->trigger();
    delete menu;
    // Requests are counted over the whole test, so this one is the second.
    waitForRequests("voice.invite.revoke", 2);
    // The link count does not change on a failure, so the end of this link's own revocation is
    // what to wait for.
    deliverAfter(0, [&] { return !invites->isRevoking("a2"); });
    EXPECT_EQ(content->errorLabel()->text(), "Не удалось отозвать ссылку");
    EXPECT_TRUE(content->form()->isVisible());
    EXPECT_EQ(invites->links().size(), 4);

    // The list folds away and back.
    content->linksToggle()->click();
    time.clock.advance(250);
    EXPECT_FALSE(content->linksList()->isVisible());
    content->linksToggle()->click();
    time.clock.advance(250);
    EXPECT_TRUE(content->linksList()->isVisible());
}

// Neither failure may lock the user out: after a failed load a link can still be made, and after a
// failed creation the form can be sent again as it stands.
TEST_F(GuestInviteSheetTest, AFailedLoadShowsTheErrorAndTheFormWithoutAList)
{
    server.script("voice.invite.list", FakeServer::Reply::response({ { "error", "boom" } }));
    GuestInviteContent *content = open();
    waitForRequests("voice.invite.list", 1);
    deliverAfter(0, [&] { return !invites->isLoading(); });
    EXPECT_EQ(content->errorLabel()->text(), "Не удалось загрузить ссылки");
    EXPECT_TRUE(content->errorLabel()->isVisible());
    EXPECT_TRUE(content->form()->isVisible());
    EXPECT_FALSE(content->linksSection()->isVisible());

    // A failed creation keeps the form and its input.
    server.script("voice.invite.generate", FakeServer::Reply::response({ { "error", "boom" } }));
    // The label is typed before the failing request so that the last check can show it was not
    // cleared.
    content->labelField()->setText("Созвон");
    content->createButton()->click();
    waitForRequests("voice.invite.generate", 1);
    deliverAfter(0, [&] { return !invites->isGenerating(); });
    EXPECT_EQ(content->errorLabel()->text(), "Не удалось создать ссылку");
    EXPECT_FALSE(content->createdLink());
    EXPECT_TRUE(content->form()->isVisible());
    EXPECT_EQ(content->labelField()->text(), "Созвон");
}

TEST_F(GuestInviteSheetTest, Screenshots)
{
    server.script("voice.invite.list", FakeServer::Reply::response({ { "invites", QJsonArray() } }));
    GuestInviteContent *content = open();
    waitForRequests("voice.invite.list", 1);
    deliverAfter(0, [&] { return !invites->isLoading(); });
    shoot("guest_invite_form");
    content->advancedToggle()->click();
    // 250 ms is past the 200 ms fade, so the picture shows the section fully opaque.
    time.clock.advance(250);
    shoot("guest_invite_advanced");

    scriptGenerate();
    content->labelField()->setText("Собеседование Backend");
    content->createButton()->click();
    waitForRequests("voice.invite.generate", 1);
    deliverAfter(0, [&] { return content->createdLink().has_value(); });
    shoot("guest_invite_success");

    // The first sheet is closed and settled before the next one opens. The second opening asks for
    // the list again, hence the wait for two requests.
    ModalHost::topModal(&window)->done(ModalPopup::Rejected);
    time.clock.settle();
    server.script("voice.invite.list",
        FakeServer::Reply::response({ { "invites",
            QJsonArray { linkJson("a1", "active", 2, 100, "Команда"), linkJson("a2", "active", 0, 1),
                linkJson("used", "used", 1, 1, "Разовая"), linkJson("gone", "revoked", 0, 5),
                linkJson("old", "expired", 0, 100) } } }));
    open();
    waitForRequests("voice.invite.list", 2);
    deliverAfter(0, [&] { return !invites->isLoading(); });
    shoot("guest_invite_links");
}

// The function works on plain text and a font, so the test needs neither the fixture nor a server.
TEST(GuestSheetTexts, LongTextsKeepToTheirLinesAndBreakInsideLongWords)
{
    const QFont font = appFont(13);
    // 23 characters of prefix and 16 * 8 = 128 more without a space: no word boundary is there to
    // break at, so the line has to break inside the word.
    const QString address = "http://127.0.0.1/guest/" + QString("abcdef0123456789").repeated(8);
    const QStringList cut = call_sheet::elideToLines(address, font, 200, 2).split('\n');
    ASSERT_EQ(cut.size(), 2);
    // The first line must be an exact beginning of the text, so the break neither drops nor adds a
    // character; only the last line ends in an ellipsis.
    EXPECT_TRUE(address.startsWith(cut.first()));
    EXPECT_TRUE(cut.last().endsWith(QChar(0x2026)));
    const QFontMetrics metrics(font);
    // Each line is measured with the font it was cut for, and the ellipsis counts towards the 200
    // pixels.
    for (const QString &line : cut)
        EXPECT_LE(metrics.horizontalAdvance(line), 200) << line.toStdString();
    // A text that fits, the empty one included, comes back unchanged, without an ellipsis or a
    // line break.
    EXPECT_EQ(call_sheet::elideToLines("Анна", font, 200, 2), "Анна");
    EXPECT_EQ(call_sheet::elideToLines("", font, 200, 2), "");
}

} // namespace
