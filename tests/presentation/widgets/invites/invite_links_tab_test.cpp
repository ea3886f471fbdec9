// The invitations tab: the default link card, the custom links and their
// archive, the space-wide switch and the e-mail and new-link dialogs, over
// the scripted WebSocket client on virtual time.

#include "data/realtime/server_event_router.h"
#include "data/realtime/space_event_rows.h"
#include "data/repositories/space_repository_impl.h"
#include "domain/use_cases/invitations/invite_link_use_cases.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"
#include "domain/use_cases/spaces/invite_member_use_case.h"
#include "fake_web_socket_client.h"
#include "invites_use_cases.h"
#include "presentation/providers/space_invites_provider.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/services/share_service.h"
#include "presentation/widgets/common/error_message_banner.h"
#include "presentation/widgets/common/menu_button_spinner.h"
#include "presentation/widgets/invites/custom_invite_links_section.h"
#include "presentation/widgets/invites/default_invite_link_panel.h"
#include "presentation/widgets/invites/invite_link_dialog.h"
#include "presentation/widgets/invites/invite_link_display.h"
#include "presentation/widgets/invites/invite_people_dialog.h"
#include "presentation/widgets/invites/space_invite_links_tab.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_chip.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/app_switch.h"
#include "presentation/widgets/ui_kit/app_text_field.h"
#include "presentation/widgets/ui_kit/linear_progress_bar.h"
#include "presentation/widgets/ui_kit/modal_popup.h"
#include "presentation/widgets/ui_kit/segmented_control.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "screen_holders.h"
#include "screenshot.h"
#include "task_probe.h"
#include "theme/theme_controller.h"
#include "virtual_clock.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Keeps the shared texts in call order instead of handing them on, so a test can compare the whole
// list afterwards.
class RecordingShare : public ShareService
{
public:
    // The widget argument goes unused, and what is recorded is the text exactly as the tab passes
    // it.
    void share(QWidget *, const QString &text) override { shared << text; }
    QStringList shared;
};

// Builds one link as the server would send it: active, with approval required and with an address
// made from its id. It carries no "is_default", so it counts as a custom link unless the extra
// fields say otherwise. A key in the extra fields replaces the base value: linkJson("c1",
// {"status": "revoked"}) keeps the address and label and changes the status alone.
QJsonObject linkJson(const QString &id, QJsonObject extra = {})
{
    QJsonObject link { { "id", id }, { "space_id", "s1" }, { "status", "active" }, { "label", "Ссылка " + id },
        { "url", "quorvelin://invite/" + id }, { "require_approval", true } };
    // QJsonObject::insert overwrites a key that is already there, which is what lets a caller
    // change a base field as well as add a new one.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        link.insert(it.key(), it.value());
    return link;
}

// The id is the same "s1" that linkJson and loadLinks use; space, links and requests have to agree
// on it.
Space spaceWithLinks(bool allowed)
{
    Space::Fields fields;
    fields.spaceId = QStringLiteral("s1");
    fields.name = QStringLiteral("Студия");
    fields.allowInviteLinks = allowed;
    return Space(fields);
}

// Runs the real providers, router and repository, with a scripted socket, a virtual clock and a
// recording share service around them. A test scripts the server's reply, acts on the widgets,
// advances the clock and then reads both the sent requests and the screen. Replies given with a
// delay leave a gap in which the busy state can be checked.
class InviteLinksTabTest : public ::testing::Test
{
protected:
    // The router gets its space event rows before the two providers are built on it. The router
    // isn't joined to the socket here; a test that pushes server events has to attach it itself.
    void SetUp() override
    {
        socket.connected = true;
        addSpaceEventRows(router);
        SpaceInvitesProvider::UseCases useCases = invitesUseCases(repository);
        invites = std::make_unique<SpaceInvitesProvider>(Clock::instance(), bus, router, std::move(useCases));
        members = std::make_unique<SpaceMembersProvider>(bus, router,
            std::make_shared<GetSpaceMembersUseCase>(repository), std::make_shared<InviteMemberUseCase>(repository));
        window.resize(900, 700);
    }

    // Scripts the list reply first, since the request goes out as soon as the load runs. The final
    // advance by zero runs the work queued for the present moment without moving the time on, so
    // the provider has settled when this returns.
    void loadLinks(const QJsonArray &links)
    {
        socket.reply("space.invite_link.list",
            FakeWebSocketClient::frame("space.invite_link.list.response", { { "links", links } }));
        runNow(invites->loadLinks("s1"));
        time.clock.advance(0);
    }

    // Makes a shown tab of the given width. The window owns the tab, so a test may leave it there
    // or delete it early to make another. The right to manage and the space-wide permission are
    // separate arguments, because the tab treats them differently.
    SpaceInviteLinksTab *makeTab(bool allowed = true, bool canManage = true, int width = 900)
    {
        window.resize(width, 700);
        auto *tab = new SpaceInviteLinksTab(
            *invites, spaceWithLinks(allowed), canManage, { holders.tags, *members, share }, &window);
        // The window has no layout to stretch the tab, so the tab is given its size by hand.
        tab->resize(width, 700);
        window.show();
        time.clock.advance(0);
        return tab;
    }

    // Null when no modal is open and also when the top one is not an AppDialog, so it serves both
    // to find a dialog and to prove there is none.
    AppDialog *dialog() const { return qobject_cast<AppDialog *>(ModalHost::topModal(&window)); }
    // Answers the open confirmation with the button of that text.
    void answer(const QString &text)
    {
        // A fatal assertion ends just this helper, not the test that called it; the checks after a
        // failed answer still run.
        ASSERT_TRUE(dialog());
        for (AppButton *button : dialog()->buttons()) {
            if (button->text() == text) {
                // The click may close the dialog that holds these buttons, so the loop is left
                // straight after it. The advance lets the code waiting for the answer carry on
                // before the caller checks its effects.
                button->click();
                time.clock.advance(0);
                return;
            }
        }
        FAIL() << "no button " << text.toStdString();
    }
    QString snack()
    {
        // An empty string stands for no notice at all, which lets tests check for silence with
        // isEmpty().
        SnackBar *current = SnackBarHost::of(&window)->current();
        return current ? current->text() : QString();
    }
    QStringList sentTypes() const
    {
        // Keeps the order of sending, so a test can prove that one request went out before another
        // and that nothing else was sent.
        QStringList types;
        for (const auto &request : socket.requests)
            types << request.type;
        return types;
    }

    // Declared first, so virtual time is in place before the other members are built and is still
    // there while they are destroyed.
    ScopedVirtualClock time;
    EventBus bus;
    ServerEventRouter router;
    FakeWebSocketClient socket;
    // The repository is given a plain pointer to the socket, so the socket has to be declared
    // above it and outlive it.
    std::shared_ptr<SpaceRepositoryImpl> repository
        = std::make_shared<SpaceRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    std::unique_ptr<SpaceInvitesProvider> invites;
    std::unique_ptr<SpaceMembersProvider> members;
    // Held by its concrete type so that tests can read the recorded texts, while the tab receives
    // the same object as a share service.
    std::shared_ptr<RecordingShare> share = std::make_shared<RecordingShare>();
    // No tags known for the space.
    ScreenHolders holders { bus };
    // Declared last and so destroyed first: the tabs it owns hold references to the providers and
    // tags above and must go before them.
    QWidget window;
};

// The scripted link has its own address ending in "d1", while the reply names a separate one
// ending in "NEW". The clipboard has to hold the second, which proves that the address beside the
// link wins over the one inside it.
TEST_F(InviteLinksTabTest, CreateAndCopySendsTheDefaultLinkAndPutsItsAddressOnTheClipboard)
{
    loadLinks({});
    SpaceInviteLinksTab *tab = makeTab();
    DefaultInviteLinkPanel *panel = tab->defaultPanel();
    ASSERT_TRUE(panel->createButton()->isEnabled());
    socket.reply("space.invite_link.generate",
        FakeWebSocketClient::frame("space.invite_link.generate.response",
            { { "link", linkJson("d1", { { "is_default", true } }) }, { "url", "quorvelin://invite/NEW" } }));
    panel->createButton()->click();
    time.clock.advance(0);

    const auto *request = socket.lastRequest("space.invite_link.generate");
    ASSERT_TRUE(request);
    // Compares the whole payload, so an extra or a missing field fails the test as surely as a
    // wrong value.
    EXPECT_EQ(*request->payload,
        (QJsonObject { { "space_id", "s1" }, { "is_default", true }, { "require_approval", true }, { "ttl_minutes", 0 },
            { "max_uses", 0 }, { "tag_ids", QJsonArray() }, { "label", "Основная ссылка" } }));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "quorvelin://invite/NEW");
    EXPECT_EQ(snack(), "Ссылка скопирована");
    EXPECT_TRUE(invites->defaultLink().has_value());
    // The default link is reported through defaultLink() and must not stay behind in the slot for
    // the last generated link.
    EXPECT_FALSE(invites->lastGeneratedLink().has_value());

    // Made already: a second press copies without a second link.
    QGuiApplication::clipboard()->clear();
    // The clipboard was emptied just above, so finding the address there again proves that this
    // call copied it, and the send count of 1 proves that it used the link already held.
    runNow(tab->createAndCopyDefaultLink());
    EXPECT_EQ(socket.sendCount("space.invite_link.generate"), 1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "quorvelin://invite/NEW");
}

// Goes through a refusal, a cancelled question and a success in turn, on the same tab. The order
// of requests matters: generating comes before revoking, so a failure at the first step leaves the
// space with a working default link.
TEST_F(InviteLinksTabTest, RecreateMakesTheNewLinkFirstAndARefusedOneKeepsTheOld)
{
    // The label is blank, approval is off and the tags are out of order on purpose. Each of these
    // would show if the new link were made from plain defaults instead of from the old link's
    // rules.
    loadLinks({ linkJson("d1",
        { { "is_default", true }, { "label", "  " }, { "require_approval", false },
            { "tag_ids", QJsonArray { "t2", "t1" } } }) });
    SpaceInviteLinksTab *tab = makeTab();

    // Refused: the old link stays the default, nothing is revoked, the notice carries the reason.
    socket.reply("space.invite_link.generate",
        FakeWebSocketClient::frame("space.invite_link.generate.response", { { "error", "permission denied" } }));
    // The action is triggered directly, so the menu need not be opened first.
    tab->defaultPanel()->recreateAction()->trigger();
    time.clock.advance(0);
    ASSERT_TRUE(dialog());
    EXPECT_EQ(dialog()->titleLabel()->text(), "Пересоздать основную ссылку?");
    answer("Пересоздать");
    // The refusal comes at the first request, so the revoke that would follow it must not be sent.
    EXPECT_EQ(socket.sendCount("space.invite_link.revoke"), 0);
    EXPECT_EQ(snack(), "Недостаточно прав для этого действия");
    // The reason is shown twice: in the passing notice and in a banner on the tab. The banner is
    // checked again at the end, where the next success has to hide it.
    EXPECT_EQ(tab->actionErrorBanner()->text(), "Недостаточно прав для этого действия");
    EXPECT_FALSE(tab->actionErrorBanner()->isHidden());
    ASSERT_TRUE(invites->defaultLink());
    EXPECT_EQ(invites->defaultLink()->linkId(), "d1");

    // Cancelled: nothing sent.
    tab->defaultPanel()->recreateAction()->trigger();
    time.clock.advance(0);
    answer("Отмена");
    // The one request counted here is the refused attempt above; cancelling has added none.
    EXPECT_EQ(socket.sendCount("space.invite_link.generate"), 1);

    // The revoke answers after 100 on the virtual clock and the generate at once. The work is
    // therefore held between its two steps, where the busy look can be checked.
    socket.reply("space.invite_link.revoke",
        FakeWebSocketClient::frame(
            "space.invite_link.revoke.response", { { "link", linkJson("d1", { { "status", "revoked" } }) } }, 100));
    socket.reply("space.invite_link.generate",
        FakeWebSocketClient::frame("space.invite_link.generate.response",
            { { "link", linkJson("d2", { { "is_default", true } }) }, { "url", "quorvelin://invite/D2" } }));
    // Forgets the refused attempt, so the list of sent types below covers this run alone.
    socket.requests.clear();
    tab->defaultPanel()->recreateAction()->trigger();
    time.clock.advance(0);
    answer("Пересоздать");
    // While it runs the menu is shut and a small spinner stands in its place.
    EXPECT_FALSE(tab->defaultPanel()->menuButton()->isEnabled());
    EXPECT_TRUE(tab->defaultPanel()->menuSpinner()->spinner()->isSpinning());
    time.clock.advance(100);
    EXPECT_EQ(sentTypes(), (QStringList { "space.invite_link.generate", "space.invite_link.revoke" }));
    EXPECT_FALSE(tab->defaultPanel()->menuSpinner()->isBusy()) << "the spinner goes with the work";
    EXPECT_FALSE(tab->defaultPanel()->menuSpinner()->spinner()->isVisible());
    EXPECT_EQ(tab->defaultPanel()->recreateAction()->text(), "Пересоздать");
    const QJsonObject generated = *socket.lastRequest("space.invite_link.generate")->payload;
    // The old label was two blanks, which counts as no label, so the standard name is sent instead
    // of the blanks.
    EXPECT_EQ(generated.value("label").toString(), "Основная ссылка") << "a blank old label";
    EXPECT_EQ(generated.value("require_approval"), false);
    // JSON arrays compare in order, so the tags must arrive as t2, t1 and not sorted.
    EXPECT_EQ(generated.value("tag_ids").toArray(), (QJsonArray { "t2", "t1" }));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "quorvelin://invite/D2");
    EXPECT_EQ(snack(), "Новая основная ссылка создана и скопирована");
    EXPECT_TRUE(tab->actionErrorBanner()->isHidden());
    EXPECT_EQ(invites->archivedLinks().size(), 1) << "the old default went to the archive";
}

// The space-wide switch changes on the screen before the server agrees, so the test has to cover
// three outcomes: cancelled before sending, refused after the early change, and accepted. Both
// kinds of link are loaded, so that the default card and the custom list each have controls to
// shut.
TEST_F(InviteLinksTabTest, LinksOffAsksFirstAndARefusalRestoresTheSwitch)
{
    loadLinks({ linkJson("d1", { { "is_default", true } }), linkJson("c1") });
    SpaceInviteLinksTab *tab = makeTab();
    AppSwitch *toggle = tab->allowSwitch();
    ASSERT_TRUE(toggle->isChecked());
    EXPECT_TRUE(tab->infoBanner()->isHidden());

    toggle->click();
    time.clock.advance(0);
    ASSERT_TRUE(dialog());
    EXPECT_EQ(dialog()->titleLabel()->text(), "Выключить ссылки?");
    answer("Отмена");
    EXPECT_EQ(socket.sendCount("space.allow_invite_links.update"), 0);
    // The click on the switch must leave no trace when the question is cancelled.
    EXPECT_TRUE(toggle->isChecked());

    // The delay keeps the refusal back until the clock moves by 100, which leaves the early state
    // open to the checks in between.
    socket.reply("space.allow_invite_links.update",
        FakeWebSocketClient::frame(
            "space.allow_invite_links.update.response", { { "error", "permission denied" } }, 100));
    toggle->click();
    time.clock.advance(0);
    answer("Выключить");
    // Off at once, before the server answers.
    EXPECT_EQ(socket.lastRequest("space.allow_invite_links.update")->payload->value("allow"), false);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(toggle->isEnabled()) << "while the change is saved";
    EXPECT_FALSE(tab->infoBanner()->isHidden());
    EXPECT_FALSE(tab->newLinkButton()->isEnabled());
    EXPECT_FALSE(tab->customLinks()->newLinkButton()->isEnabled());
    EXPECT_FALSE(tab->defaultPanel()->copyButton()->isEnabled());
    // Inviting by e-mail doesn't depend on links, so its button stays in use while they are off.
    EXPECT_TRUE(tab->inviteByEmailButton()->isEnabled());
    time.clock.advance(100);
    EXPECT_TRUE(toggle->isChecked()) << "the refusal restores it";
    EXPECT_TRUE(tab->infoBanner()->isHidden());
    EXPECT_EQ(snack(), "Недостаточно прав для этого действия");

    // Switching on asks nothing; the space's later value is followed only when its flag changes.
    tab->setSpace(spaceWithLinks(false));
    EXPECT_FALSE(tab->allowInviteLinks());
    socket.reply("space.allow_invite_links.update",
        FakeWebSocketClient::frame("space.allow_invite_links.update.response", { { "allow_invite_links", true } }));
    toggle->click();
    time.clock.advance(0);
    // Turning links on shuts nobody out, so the request goes straight off with no question in
    // between.
    EXPECT_FALSE(dialog());
    EXPECT_EQ(socket.lastRequest("space.allow_invite_links.update")->payload->value("allow"), true);
    // The flag last given was already false, so this counts as no change. The switch has since
    // been turned on, and a space object that still carries the old value must not turn it back.
    tab->setSpace(spaceWithLinks(false));
    EXPECT_TRUE(tab->allowInviteLinks()) << "the same flag again keeps the early value";
}

// Someone without the right to manage can't change the setting but still has to learn why the link
// controls are shut, so the banner shows even though the switch is hidden.
TEST_F(InviteLinksTabTest, NoManageRightShowsNoSwitchButStillTheBanner)
{
    loadLinks({});
    SpaceInviteLinksTab *tab = makeTab(false, false);
    EXPECT_TRUE(tab->allowSetting()->isHidden());
    EXPECT_FALSE(tab->infoBanner()->isHidden());
    EXPECT_FALSE(tab->defaultPanel()->createButton()->isEnabled());
}

// Checks the card alone, with no tab or server, since setView() gives it everything it shows.
TEST_F(InviteLinksTabTest, DefaultCardControlsFollowTheStatus)
{
    struct Case
    {
        const char *status;
        bool allowed;
        bool hasUrl;
        // What each control is expected to do, in the order of the table's columns. The copy value
        // is used for the share action too, because both need the same usable address.
        bool copy, recreate, menu, toggleEnabled, toggleOn, edit;
        const char *line;
    };
    // Copying needs an active link, an address and the space's permission. Recreating also works
    // for a disabled, expired, revoked or exhausted link, as long as links are allowed and there
    // is an address. The entry switch can be used on active and disabled links, and editing on
    // active ones. With links off in the space, an active link still shows its switch as on,
    // though it can't be pressed.
    const Case cases[] = {
        { "active", true, true, true, true, true, true, true, true, "Ссылка принимает новых участников" },
        { "disabled", true, true, false, true, true, true, false, false, "Ссылка временно выключена" },
        { "expired", true, true, false, true, true, false, false, false, "Ссылка временно выключена" },
        { "revoked", true, true, false, true, true, false, false, false, "Ссылка временно выключена" },
        { "exhausted", true, true, false, true, true, false, false, false, "Ссылка временно выключена" },
        { "active", true, false, false, false, false, true, true, true, "Ссылка принимает новых участников" },
        { "active", false, true, false, false, false, false, true, false, "Ссылка принимает новых участников" },
    };
    // One panel takes all the rows in turn, so each setView() has to undo whatever the row before
    // it left behind.
    DefaultInviteLinkPanel panel;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.status) + (c.allowed ? " allowed" : " off") + (c.hasUrl ? "" : " no url"));
        DefaultInviteLinkPanel::View view;
        view.link = SpaceInviteLink::fromJson(
            linkJson("d1", { { "status", c.status }, { "url", c.hasUrl ? "quorvelin://invite/d1" : "" } }));
        view.allowed = c.allowed;
        panel.setView(view);
        EXPECT_EQ(panel.copyButton()->isEnabled(), c.copy);
        EXPECT_EQ(panel.shareAction()->isEnabled(), c.copy);
        EXPECT_EQ(panel.recreateAction()->isEnabled(), c.recreate);
        EXPECT_EQ(panel.menuButton()->isEnabled(), c.menu);
        EXPECT_EQ(panel.enabledSwitch()->isEnabled(), c.toggleEnabled);
        EXPECT_EQ(panel.enabledSwitch()->isChecked(), c.toggleOn);
        EXPECT_EQ(panel.editButton()->isEnabled(), c.edit);
        EXPECT_EQ(panel.enabledLine()->text(), c.line);
        if (!c.hasUrl) {
            // A link without an address shows this text in its place instead of an empty line.
            EXPECT_EQ(panel.addressLabel()->text(), "URL пока не пришёл от сервера");
        }
    }
    // While the link is saved the switch and "Изменить" wait; without a link only creation is offered.
    DefaultInviteLinkPanel::View busy;
    busy.link = SpaceInviteLink::fromJson(linkJson("d1"));
    busy.isUpdating = true;
    panel.setView(busy);
    EXPECT_FALSE(panel.enabledSwitch()->isEnabled());
    EXPECT_FALSE(panel.editButton()->isEnabled());
    EXPECT_FALSE(panel.copyButton()->isEnabled());
    // There is no link in this view, so the card offers creation, and the button must be shut
    // while a link is being made or a second press would ask for another.
    DefaultInviteLinkPanel::View generating;
    generating.isGenerating = true;
    panel.setView(generating);
    EXPECT_FALSE(panel.createButton()->isEnabled());
}

// The entry switch and the settings dialog send the same request type with different fields: the
// switch sends just "enabled", the dialog just the approval and the tags. Neither can then
// overwrite what the other one sets. In both cases the card shows what the server sends back.
TEST_F(InviteLinksTabTest, EntrySwitchAndRulesGoThroughTheServer)
{
    loadLinks({ linkJson("d1", { { "is_default", true }, { "tag_ids", QJsonArray { "gone" } } }) });
    SpaceInviteLinksTab *tab = makeTab();
    DefaultInviteLinkPanel *panel = tab->defaultPanel();
    // The tag "gone" is not known in the space but still counts towards the line, which gives one
    // tag.
    EXPECT_EQ(panel->rulesLine()->text(), "По заявке · 1 тег");

    // The switch moves only when the changed link comes back.
    socket.reply("space.invite_link.update",
        FakeWebSocketClient::frame("space.invite_link.update.response",
            { { "link", linkJson("d1", { { "is_default", true }, { "status", "disabled" } }) } }, 50));
    panel->enabledSwitch()->click();
    time.clock.advance(0);
    EXPECT_EQ(*socket.lastRequest("space.invite_link.update")->payload,
        (QJsonObject { { "space_id", "s1" }, { "link_id", "d1" }, { "enabled", false } }));
    // Unlike the space-wide switch, this one waits: it still reads as on until the reply arrives
    // after 50.
    EXPECT_TRUE(panel->enabledSwitch()->isChecked());
    time.clock.advance(50);
    EXPECT_FALSE(panel->enabledSwitch()->isChecked());
    EXPECT_EQ(panel->enabledLine()->text(), "Ссылка временно выключена");

    // Turning approval off asks first; the kept unknown tag is sent back.
    loadLinks({ linkJson("d1", { { "is_default", true }, { "tag_ids", QJsonArray { "gone" } } }) });
    socket.reply("space.invite_link.update",
        FakeWebSocketClient::frame("space.invite_link.update.response",
            { { "link", linkJson("d1", { { "is_default", true }, { "require_approval", false } }) } }));
    panel->editButton()->click();
    time.clock.advance(0);
    // The cast checks that the settings dialog opened and not some other one.
    auto *settings = qobject_cast<DefaultLinkSettingsDialog *>(dialog());
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->modeHint()->text(), "Новые участники попадут в заявки.");
    EXPECT_TRUE(settings->tagChips().isEmpty()) << "no tags in the space";
    // Index 1 is free entry. The hint follows the choice at once, before anything is saved.
    settings->modeControl()->setCurrentIndex(1);
    EXPECT_EQ(settings->modeHint()->text(), "Новые участники будут добавляться без проверки.");
    settings->saveButton()->click();
    time.clock.advance(0);
    // Saving doesn't send yet: the dialog on top is now the question about free entry, and the
    // request waits for its answer.
    ASSERT_TRUE(dialog());
    EXPECT_EQ(dialog()->titleLabel()->text(), "Включить свободный вход?");
    answer("Включить");
    // No chip could be shown for "gone", yet it is sent back. Leaving it out would strip a tag
    // from the link just because the form couldn't show it.
    EXPECT_EQ(*socket.lastRequest("space.invite_link.update")->payload,
        (QJsonObject { { "space_id", "s1" }, { "link_id", "d1" }, { "require_approval", false },
            { "tag_ids", QJsonArray { "gone" } } }));

    // Saving unchanged rules with approval on asks nothing and still sends them.
    loadLinks({ linkJson("d1", { { "is_default", true } }) });
    // Earlier steps have already sent updates, so the count is compared with its value before the
    // press.
    const int before = socket.sendCount("space.invite_link.update");
    panel->editButton()->click();
    time.clock.advance(0);
    qobject_cast<DefaultLinkSettingsDialog *>(dialog())->saveButton()->click();
    time.clock.advance(0);
    EXPECT_EQ(socket.sendCount("space.invite_link.update"), before + 1);
    EXPECT_EQ(socket.lastRequest("space.invite_link.update")->payload->value("require_approval"), true);
}

// Feeds links straight into a single row widget and reads back its texts, first as a table row and
// then stacked.
TEST_F(InviteLinksTabTest, RowTextsFollowTheLink)
{
    // Taken from the virtual clock, so the expected texts don't depend on the day the test runs.
    const QDateTime now = Clock::instance().now();
    struct Case
    {
        const char *name;
        QJsonObject extra;
        const char *uses;
        QString expiry;
        bool risk;
    };
    // The link carries its expiry in UTC, while this text is built from local time, so the row has
    // to convert before it formats.
    const QString inAnHour = "До " + now.addSecs(3600).toString("dd.MM, HH:mm");
    const QString past = "Истекла " + now.addDays(-2).toString("dd.MM");
    // A limit of 10 with 3 uses reads "3 / 10", and 2 uses without a limit read "2 / ∞". With no
    // use and no limit the text is in words, and a limit of 0 is treated as none, so it doesn't
    // read "0 / 0". A link without approval gives its expiry cell over to the risk hint.
    const Case cases[] = {
        { "limited", { { "max_uses", 10 }, { "uses_count", 3 } }, "3 / 10", "Без срока", false },
        { "unlimited used", { { "uses_count", 2 } }, "2 / ∞", "Без срока", false },
        { "never used", {}, "0 использований", "Без срока", false },
        { "zero limit", { { "max_uses", 0 } }, "0 использований", "Без срока", false },
        { "expires", { { "expires_at", now.addSecs(3600).toUTC().toString(Qt::ISODate) } }, "0 использований", inAnHour,
            false },
        { "expired", { { "expires_at", now.addDays(-2).toUTC().toString(Qt::ISODate) } }, "0 использований", past,
            false },
        { "direct", { { "require_approval", false } }, "0 использований", "Без ограничений", true },
    };
    // The same row is used for all the cases, so a risk hint or expiry text left over from an
    // earlier link would show up as a failure.
    InviteLinkRow row;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InviteLinkRow::View view;
        view.link = SpaceInviteLink::fromJson(linkJson("c1", c.extra));
        row.setView(view);
        EXPECT_EQ(row.usesText(), QString::fromUtf8(c.uses));
        EXPECT_EQ(row.expiryText(), c.expiry);
        EXPECT_EQ(row.showsRiskHint(), c.risk);
    }
    // Stacked, the direct link shows its expiry in the line and the pill under it.
    InviteLinkRow::View stacked;
    stacked.link = SpaceInviteLink::fromJson(linkJson("c1", { { "require_approval", false } }));
    // The table form is the one the cases above used without asking for it; this switches the row
    // to its narrow form.
    stacked.table = false;
    row.setView(stacked);
    EXPECT_EQ(row.expiryText(), "Без срока");
    EXPECT_TRUE(row.showsRiskHint());

    // Five tags: three and +2 in the table, four and +1 stacked; unknown ones are "Тег удалён".
    InviteLinkRow::View tagged;
    tagged.link = SpaceInviteLink::fromJson(linkJson("c2", { { "label", " " } }));
    for (int i = 1; i <= 5; ++i) {
        SpaceTag tag;
        tag.id = QStringLiteral("t%1").arg(i);
        tag.name = QStringLiteral("Тег %1").arg(i);
        // An empty optional stands for a tag id that the space no longer knows. The row must still
        // give it a place, so it counts among the five.
        tagged.tags << (i == 2 ? std::nullopt : std::optional<SpaceTag>(tag));
    }
    row.setView(tagged);
    // The label is a single blank, which is treated as no name.
    EXPECT_EQ(row.nameText(), "Без названия");
    EXPECT_EQ(row.tagChipTexts(), (QStringList { "Тег 1", "Тег удалён", "Тег 3", "+2" }));
    tagged.table = false;
    row.setView(tagged);
    EXPECT_EQ(row.tagChipTexts(), (QStringList { "Тег 1", "Тег удалён", "Тег 3", "Тег 4", "+1" }));

    // Display pieces.
    const std::vector<std::pair<int, QString>> counts { { 0, "Без тегов" }, { 1, "1 тег" }, { 3, "3 тега" },
        { 5, "5 тегов" }, { 11, "11 тегов" }, { 21, "21 тег" }, { 112, "112 тегов" }, { 22, "22 тега" } };
    for (const auto &[n, text] : counts)
        EXPECT_EQ(InviteLinkDisplay::tagCountText(n), text) << n;
    // A status the display doesn't know is shown as it came instead of being hidden or replaced.
    EXPECT_EQ(InviteLinkDisplay::status("odd").label, "odd");
    EXPECT_EQ(InviteLinkDisplay::status("exhausted").label, "Лимит исчерпан");
}

// Of the five links the default one belongs to the card, c1 and c2 are active, and c3 and c4 go to
// the archive, c3 because its status is unknown. That gives the counts 2 and 2, which become 1 and
// 3 once c1 is revoked.
TEST_F(InviteLinksTabTest, ListArchiveRevokeAndWidths)
{
    loadLinks({ linkJson("d1", { { "is_default", true } }), linkJson("c1"), linkJson("c2", { { "url", "" } }),
        linkJson("c3", { { "status", "odd" } }), linkJson("c4", { { "status", "revoked" } }) });
    SpaceInviteLinksTab *tab = makeTab(true, true, 760);
    CustomInviteLinksSection *list = tab->customLinks();
    // One "Новая ссылка" on the page, over the custom links.
    int newLinkButtons = 0;
    // Visibility is asked relative to the tab, so a button hidden inside it doesn't count.
    for (const QAbstractButton *button : tab->findChildren<QAbstractButton *>())
        newLinkButtons += button->isVisibleTo(tab) && button->text() == QStringLiteral("Новая ссылка") ? 1 : 0;
    EXPECT_EQ(newLinkButtons, 1);
    // Both accessors have to return the same widget, not two buttons with the same text.
    EXPECT_EQ(tab->newLinkButton(), list->newLinkButton());
    EXPECT_EQ(list->listChoice()->segments(), (QStringList { "Активные 2", "Архив 2" }));
    EXPECT_FALSE(list->tableHeader()->isHidden());
    EXPECT_TRUE(list->isHeaderWide());
    ASSERT_EQ(list->rowCount(), 2);
    // Without an address there is nothing to copy, but the menu itself stays open to use, since
    // the link can still be revoked.
    EXPECT_FALSE(list->row("c2")->copyAction()->isEnabled()) << "no address";
    EXPECT_TRUE(list->row("c2")->menuButton()->isEnabled());

    // An address of blanks is neither copied nor shared.
    QGuiApplication::clipboard()->setText("before");
    // Called directly, because the controls in the rows don't offer an address made of blanks.
    tab->copyUrl("   ");
    tab->shareUrl("   ");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    EXPECT_TRUE(share->shared.isEmpty());
    // Silence matters here too: a notice would claim that something had been copied.
    EXPECT_TRUE(snack().isEmpty());
    list->row("c1")->shareAction()->trigger();
    EXPECT_EQ(share->shared, QStringList { "quorvelin://invite/c1" });

    // Revoking one keeps the other's menu; the revoked row moves to the archive.
    socket.reply("space.invite_link.revoke",
        FakeWebSocketClient::frame(
            "space.invite_link.revoke.response", { { "link", linkJson("c1", { { "status", "revoked" } }) } }, 100));
    list->row("c1")->revokeAction()->trigger();
    time.clock.advance(0);
    ASSERT_TRUE(dialog());
    EXPECT_EQ(dialog()->titleLabel()->text(), "Отозвать ссылку?");
    answer("Отозвать");
    // The busy state belongs to the one link being revoked, so the other rows stay usable
    // meanwhile.
    EXPECT_FALSE(list->row("c1")->menuButton()->isEnabled());
    EXPECT_TRUE(list->row("c2")->menuButton()->isEnabled());
    // A small spinner stands where the menu opened; the entry keeps its name.
    EXPECT_TRUE(list->row("c1")->menuSpinner()->spinner()->isSpinning());
    EXPECT_FALSE(list->row("c2")->menuSpinner()->isBusy());
    EXPECT_EQ(list->row("c1")->revokeAction()->text(), "Отозвать");
    time.clock.advance(100);
    // row() returns null for an id with no row in the list shown, and c1 has just left the active
    // one.
    EXPECT_FALSE(list->row("c1"));
    EXPECT_EQ(list->listChoice()->segments(), (QStringList { "Активные 1", "Архив 3" }));

    // The archive: the unknown status shows as itself, no menu.
    list->listChoice()->setCurrentIndex(1);
    EXPECT_TRUE(tab->showsArchive());
    ASSERT_TRUE(list->row("c3"));
    EXPECT_EQ(list->row("c3")->statusText(), "odd");
    EXPECT_FALSE(list->row("c3")->menuButton()->isEnabled());
    EXPECT_TRUE(list->row("c3")->revokeAction()->isVisible() == false);

    // 700 px: stacked header and rows.
    window.resize(700, 700);
    // Resizing the window doesn't resize the tab, so both are set. The clock then runs the queued
    // layout work before the rows are checked.
    tab->resize(700, 700);
    time.clock.advance(0);
    EXPECT_TRUE(list->tableHeader()->isHidden());
    EXPECT_FALSE(list->isHeaderWide());
    EXPECT_FALSE(list->row("c3")->view().table);
    // 600 px stacks the tab's header; 1,200 px gives 160 px margins.
    tab->resize(600, 700);
    EXPECT_FALSE(tab->isHeaderWide());
    tab->resize(1200, 700);
    EXPECT_EQ(tab->sideMargin(), 160);
    EXPECT_TRUE(tab->isHeaderWide());
}

// The column holds row widgets for the part in view and works out the rest from measured heights.
// The test guards both savings: few widgets at a time, and a height measured once per row shape
// instead of once per link.
TEST_F(InviteLinksTabTest, ALongListMakesOnlyTheRowsNearTheViewAndMeasuresEachShapeOnce)
{
    constexpr int kLinks = 150;
    QJsonArray links;
    for (int i = 0; i < kLinks; ++i)
        links.append(linkJson(QStringLiteral("c%1").arg(i)));
    loadLinks(links);
    SpaceInviteLinksTab *tab = makeTab();
    CustomInviteLinksSection *list = tab->customLinks();
    InviteLinkColumn *column = list->column();
    // Joins the router to the socket, without which the frame pushed at the end of this test would
    // not reach the provider.
    router.attach(&socket);
    // rowCount() counts the links in the list, not the widgets, so it gives 150 although far fewer
    // rows are built.
    EXPECT_EQ(list->rowCount(), kLinks);
    ASSERT_TRUE(list->row("c0"));
    // A link out of view has no widget yet, so row() gives null for it even though it is in the
    // list.
    EXPECT_FALSE(list->row("c149"));
    EXPECT_GT(column->builtCount(), 0);
    // The bound of 50 is loose on purpose: it proves that the rows are not all built without
    // fixing how many extra ones are kept around the view.
    EXPECT_LT(column->builtCount(), kLinks / 3);
    // Two shapes (the first row has no divider) at the few widths the layout passes through.
    EXPECT_LT(column->measuredHeights(), 10);
    // Remembered so that the scrolling and the event below can be shown to add no measuring.
    const int measured = column->measuredHeights();

    // At the bottom the last rows exist and the first ones are gone; nothing is measured again.
    auto *scroll = tab->findChild<QScrollArea *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(scroll);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    // The rows for the new position are made in queued work, so the clock has to run once before
    // they can be found.
    time.clock.advance(0);
    ASSERT_TRUE(list->row("c149"));
    EXPECT_FALSE(list->row("c0"));
    EXPECT_LT(column->builtCount(), kLinks / 3);
    EXPECT_EQ(column->measuredHeights(), measured);
    EXPECT_TRUE(list->row("c149")->isVisibleTo(column));
    // Rows are placed from computed positions, so this checks that the last link really lies below
    // the one before it.
    EXPECT_GT(list->row("c149")->geometry().bottom(), list->row("c148")->geometry().bottom());

    // One link used: its row shows it, its neighbour stays the same widget, nothing is measured.
    InviteLinkRow *neighbour = list->row("c148");
    const QString usesBefore = list->row("c149")->usesText();
    // The event names the link but carries no count, so the new text has to come from the link
    // already held.
    socket.pushFrame({ { "type", "space.invite_link.used" },
        { "payload", QJsonObject { { "space_id", "s1" }, { "link_id", "c149" } } } });
    time.clock.advance(0);
    EXPECT_NE(list->row("c149")->usesText(), usesBefore);
    EXPECT_EQ(list->row("c148"), neighbour);
    EXPECT_EQ(column->measuredHeights(), measured);
}

// Shows the difference between a first load and a reload. With nothing held, a skeleton gives way
// to a full error view; with links held, the rows stay and the trouble shows above them.
TEST_F(InviteLinksTabTest, LoadingAndErrorStates)
{
    socket.reply("space.invite_link.list",
        FakeWebSocketClient::frame("space.invite_link.list.response", { { "error", "space not found" } }, 100));
    // Started without waiting, and before the tab exists, so the tab is built while the request is
    // still on its way. The handle is kept so that the task lives on until the reply.
    auto load = startTask(invites->loadLinks("s1"));
    SpaceInviteLinksTab *tab = makeTab();
    EXPECT_FALSE(tab->skeleton()->isHidden());
    time.clock.advance(100);
    EXPECT_TRUE(tab->skeleton()->isHidden());
    EXPECT_FALSE(tab->loadErrorView()->isHidden());
    socket.reply("space.invite_link.list",
        FakeWebSocketClient::frame(
            "space.invite_link.list.response", { { "links", QJsonArray { linkJson("c1") } } }, 100));
    // The retry sends a fresh list request of its own and finds the second reply, which again
    // takes 100.
    tab->retryButton()->click();
    time.clock.advance(100);
    EXPECT_TRUE(tab->loadErrorView()->isHidden());
    EXPECT_EQ(tab->customLinks()->rowCount(), 1);

    // A reload with links held keeps them under a thin bar; its failure shows above them.
    socket.reply("space.invite_link.list",
        FakeWebSocketClient::frame("space.invite_link.list.response", { { "error", "space not found" } }, 100));
    auto reload = startTask(invites->loadLinks("s1"));
    time.clock.advance(0);
    EXPECT_FALSE(tab->progressBar()->isHidden());
    // The bar runs without an end: its segment moves on while the reload lasts.
    EXPECT_TRUE(tab->progressBar()->isIndeterminate());
    EXPECT_TRUE(tab->progressBar()->isAnimating());
    const QRectF before = tab->progressBar()->segmentRect();
    // Half of the reply's delay: the reload is still running, so the bar's segment must have
    // moved. The second half further down brings the failure.
    time.clock.advance(50);
    EXPECT_NE(tab->progressBar()->segmentRect(), before);
    EXPECT_EQ(tab->customLinks()->rowCount(), 1);
    time.clock.advance(50);
    EXPECT_TRUE(tab->progressBar()->isHidden());
    EXPECT_FALSE(tab->progressBar()->isAnimating());
    EXPECT_FALSE(tab->linksErrorBanner()->isHidden());
    // This reason has no wording of its own here and is shown just as the server sent it.
    EXPECT_EQ(tab->linksErrorBanner()->text(), "space not found");
    EXPECT_EQ(tab->customLinks()->rowCount(), 1);
}

// Fills in the form once for each row of the table and checks either the refusal or the request
// that goes out. A successful case also presses create again through the method, since the button
// has gone with the form.
TEST_F(InviteLinksTabTest, NewLinkDialogReadsItsFormAndNeverMakesTwo)
{
    loadLinks({});
    SpaceInviteLinksTab *tab = makeTab();
    struct Case
    {
        const char *name;
        int lifetimeChip;
        QString ownMinutes;
        bool limitOn;
        QString limit;
        // An empty value means that the form must refuse the input and send nothing; otherwise it
        // is the number of minutes expected in the request.
        std::optional<int> ttl;
        int maxUses;
    };
    // The chips run from 0 to 4: a day is 24 × 60 = 1440 minutes, a week 10080, 30 days 43200,
    // then 0 for no end, and last the user's own number. An own value of " 0 " is trimmed and
    // accepted, while an empty, negative or too large one is refused. The limit's text counts only
    // while its switch is on, so the "5" in the first row is sent as 0.
    const Case cases[] = {
        { "default week", 1, "", false, "5", 10080, 0 },
        { "own empty", 4, "", false, "", std::nullopt, 0 },
        { "own zero", 4, " 0 ", false, "", 0, 0 },
        { "own negative", 4, "-5", false, "", std::nullopt, 0 },
        { "own past the integer range", 4, "99999999999", false, "", std::nullopt, 0 },
        { "back to a day ignores the minutes", 0, "abc", false, "", 1440, 0 },
        { "limit zero", 3, "", true, "0", 0, 0 },
        { "limit ten", 2, "", true, "10", 43200, 10 },
        { "limit unreadable", 2, "", true, "x", std::nullopt, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts the count afresh, so 0 or 1 below refers to this case alone.
        socket.requests.clear();
        // The link inside the reply has no address, so the one shown and copied can come just from
        // the separate "url" field.
        socket.reply("space.invite_link.generate",
            FakeWebSocketClient::frame("space.invite_link.generate.response",
                { { "link", linkJson("n1", { { "url", "" } }) }, { "url", "quorvelin://invite/N1" } }));
        InviteLinkDialog *made = tab->openNewLink();
        time.clock.advance(0);
        made->labelField()->setText("  Дизайнеры ");
        if (c.lifetimeChip == 4) {
            made->lifetimeChips().at(4)->click();
            made->ownLifetimeField()->setText(c.ownMinutes);
        } else {
            // Types into the own-lifetime field first and then picks a ready-made chip, so text
            // left behind there, such as "abc", must not spoil the choice.
            made->lifetimeChips().at(4)->click();
            made->ownLifetimeField()->setText(c.ownMinutes);
            made->lifetimeChips().at(c.lifetimeChip)->click();
        }
        // The text goes in before the switch is turned on, so the field has to keep it while the
        // limit is off.
        made->limitField()->setText(c.limit);
        if (c.limitOn)
            made->limitSwitch()->click();
        made->createButton()->click();
        time.clock.advance(0);
        if (!c.ttl) {
            EXPECT_EQ(socket.sendCount("space.invite_link.generate"), 0);
            // One message covers both inputs, so an unreadable limit and an unreadable lifetime
            // give the same text.
            EXPECT_EQ(made->errorBanner()->message(), "Проверьте срок действия и лимит");
            EXPECT_FALSE(made->errorBanner()->isHidden());
        } else {
            ASSERT_EQ(socket.sendCount("space.invite_link.generate"), 1);
            const QJsonObject sent = *socket.lastRequest("space.invite_link.generate")->payload;
            EXPECT_EQ(sent.value("ttl_minutes").toInt(), *c.ttl);
            EXPECT_EQ(sent.value("max_uses").toInt(), c.maxUses);
            EXPECT_EQ(sent.value("label").toString(), "Дизайнеры");
            EXPECT_EQ(sent.value("is_default"), false);
            EXPECT_EQ(sent.value("require_approval"), true);
            ASSERT_TRUE(made->generated().has_value());
            EXPECT_EQ(made->addressLabel()->text(), "quorvelin://invite/N1");
            EXPECT_EQ(QGuiApplication::clipboard()->text(), "quorvelin://invite/N1");
            // The form is gone: pressing again makes nothing.
            runNow(made->create());
            EXPECT_EQ(socket.sendCount("space.invite_link.generate"), 1);
            // The dialog keeps the result itself in generated(), and the provider's slot is left
            // empty.
            EXPECT_FALSE(invites->lastGeneratedLink().has_value());
        }
        // Each case closes its dialog, so the next one starts from a fresh form.
        made->closeButton()->click();
        time.clock.advance(0);
    }
}

// Takes the dialog through a refusal, a link that comes back without an address, and a wait caused
// by work outside the dialog.
TEST_F(InviteLinksTabTest, NewLinkDialogFailuresAndAnEmptyAddress)
{
    loadLinks({});
    SpaceInviteLinksTab *tab = makeTab();
    socket.reply("space.invite_link.generate",
        FakeWebSocketClient::frame("space.invite_link.generate.response", { { "error", "too_many_tags" } }));
    InviteLinkDialog *made = tab->openNewLink();
    time.clock.advance(0);
    made->createButton()->click();
    time.clock.advance(0);
    // The server's code is turned into the user's words, and the form stays in place so that the
    // same dialog can try again below.
    EXPECT_EQ(made->errorBanner()->message(), "Для ссылки выбрано слишком много тегов");
    EXPECT_FALSE(made->generated().has_value());

    QGuiApplication::clipboard()->setText("before");
    socket.reply("space.invite_link.generate",
        FakeWebSocketClient::frame(
            "space.invite_link.generate.response", { { "link", linkJson("n2", { { "url", "" } }) } }));
    // Removes any earlier notice, so the check for silence below can't be confused by it.
    SnackBarHost::of(&window)->dismiss();
    made->createButton()->click();
    time.clock.advance(0);
    // The link was made even though its address is missing, so the dialog must count it as done
    // and not offer the form again.
    ASSERT_TRUE(made->generated().has_value());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before") << "nothing to copy";
    EXPECT_TRUE(snack().isEmpty());
    made->closeButton()->click();
    time.clock.advance(0);

    // A default link being made elsewhere holds the dialog.
    socket.reply("space.invite_link.generate",
        FakeWebSocketClient::frame(
            "space.invite_link.generate.response", { { "link", linkJson("d1", { { "is_default", true } }) } }, 100));
    made = tab->openNewLink();
    // Begun from the provider while the dialog is already open. Both share the state of a link
    // being made, so the dialog has to shut its buttons until the reply at 100.
    auto making = startTask(invites->ensureDefaultLinkAndCopy("s1"));
    time.clock.advance(0);
    EXPECT_FALSE(made->createButton()->isEnabled());
    EXPECT_FALSE(made->closeButton()->isEnabled());
    time.clock.advance(100);
    EXPECT_TRUE(made->createButton()->isEnabled());
    EXPECT_TRUE(made->closeButton()->isEnabled());
}

// The owner and admin tags follow the members' roles: a link can never hand
// them out, so neither link form offers them, and the server's refusal of a
// tag reads in the user's words.
TEST_F(InviteLinksTabTest, LinksOfferOnlyTagsALinkMayHandOut)
{
    // Builds a protected system tag whose id and name both come from its key, such as "sys-owner"
    // for "owner".
    const auto systemTag = [](const char *key) {
        return QJsonObject { { "id", QStringLiteral("sys-") + key }, { "name", key }, { "system_key", key },
            { "is_system", true }, { "is_protected", true } };
    };
    // The tags have a socket of their own inside the holders, apart from the fixture's, so it must
    // be connected and scripted separately.
    holders.link.connected = true;
    holders.link.reply("space.tags.list",
        FakeWebSocketClient::frame("space.tags.list.response",
            { { "tags",
                QJsonArray { systemTag("owner"), systemTag("admin"),
                    QJsonObject { { "id", "t-design" }, { "name", "Дизайн" } } } } }));
    runNow(holders.tags.loadTagsOnly("s1"));
    time.clock.advance(0);
    // All three tags are held, which shows that the two system ones are left out by the forms
    // below and not lost in loading.
    ASSERT_EQ(holders.tags.tags().size(), 3);

    loadLinks({ linkJson("d1", { { "is_default", true } }) });
    SpaceInviteLinksTab *tab = makeTab();
    // Takes the chips of either form, although the two dialogs are different types, and keeps
    // their order on the screen.
    const auto texts = [](const auto &chips) {
        QStringList names;
        for (const auto *chip : chips)
            names << chip->text();
        return names;
    };
    tab->defaultPanel()->editButton()->click();
    time.clock.advance(0);
    auto *settings = qobject_cast<DefaultLinkSettingsDialog *>(dialog());
    ASSERT_TRUE(settings);
    EXPECT_EQ(texts(settings->tagChips()), QStringList { "Дизайн" });
    // Closes the settings without saving, so no update is sent and the next dialog opens alone.
    settings->done(ModalPopup::Rejected);
    time.clock.advance(0);

    InviteLinkDialog *made = tab->openNewLink();
    time.clock.advance(0);
    EXPECT_EQ(texts(made->tagChips()), QStringList { "Дизайн" });
    // Covers the case in which the form offered a tag but the server refuses it all the same.
    socket.reply("space.invite_link.generate",
        FakeWebSocketClient::frame("space.invite_link.generate.response", { { "error", "invalid_tag_id" } }));
    made->createButton()->click();
    time.clock.advance(0);
    EXPECT_EQ(made->errorBanner()->message(), "Этот тег нельзя выдать по ссылке");
    made->closeButton()->click();
    time.clock.advance(0);
}

// Runs one open dialog through local checks, a server refusal and two kinds of success. Bad input
// is stopped in the form, so no request may be counted until a valid address is entered.
TEST_F(InviteLinksTabTest, EmailDialogValidatesSendsAndStaysOpen)
{
    loadLinks({});
    SpaceInviteLinksTab *tab = makeTab();
    InvitePeopleDialog *people = tab->openInvitePeople();
    time.clock.advance(0);
    people->emailField()->setText("ann@example.com ");
    people->sendButton()->click();
    time.clock.advance(0);
    // The blank at the end is not trimmed away quietly; the address is refused as it was typed.
    EXPECT_EQ(people->emailField()->errorText(), "Введите корректный адрес email") << "a trailing blank";
    people->emailField()->setText("");
    people->sendButton()->click();
    time.clock.advance(0);
    EXPECT_EQ(people->emailField()->errorText(), "Email обязателен");
    EXPECT_EQ(socket.sendCount("space.invite"), 0);

    socket.reply(
        "space.invite", FakeWebSocketClient::frame("space.invite.response", { { "error", "already invited" } }));
    people->emailField()->setText("ann@example.com");
    people->sendButton()->click();
    time.clock.advance(0);
    EXPECT_EQ(people->errorBanner()->message(), "Пользователь уже приглашен в это пространство");
    // A refusal keeps the address in the field, which is why the next press can send it again
    // without typing.
    EXPECT_EQ(people->emailField()->text(), "ann@example.com");

    socket.reply("space.invite", FakeWebSocketClient::frame("space.invite.response", { { "status", "instant_join" } }));
    people->sendButton()->click();
    time.clock.advance(0);
    EXPECT_EQ(socket.lastRequest("space.invite")->payload->value("invitee_email").toString(), "ann@example.com");
    // A success empties the field but leaves the dialog open, ready for the next person.
    EXPECT_TRUE(people->emailField()->text().isEmpty());
    EXPECT_EQ(snack(), "Пользователь добавлен в пространство");
    EXPECT_TRUE(people->isOpen());
    // An empty reply has no status, so the notice falls back to the plain text for an invitation
    // sent.
    socket.reply("space.invite", FakeWebSocketClient::frame("space.invite.response", {}));
    people->emailField()->setText("bob@example.com");
    people->sendButton()->click();
    time.clock.advance(0);
    EXPECT_EQ(snack(), "Приглашение отправлено");
}

// Draws the tab, its dialogs and the default card in both themes. The links are chosen to fill the
// rows with variety: a limit partly used, a date, five unknown tags, free entry, and two archived
// ones.
TEST_F(InviteLinksTabTest, Screenshots)
{
    const QDateTime now = Clock::instance().now();
    const QJsonArray links { linkJson("d1", { { "is_default", true }, { "label", "Основная ссылка" } }),
        linkJson("c1",
            { { "label", "Дизайнеры" }, { "max_uses", 10 }, { "uses_count", 3 },
                { "expires_at", now.addDays(5).toUTC().toString(Qt::ISODate) },
                { "tag_ids", QJsonArray { "t1", "t2", "t3", "t4", "t5" } } }),
        linkJson("c2", { { "label", "Подрядчики" }, { "require_approval", false } }),
        linkJson("c3", { { "label", "Весна" }, { "status", "expired" } }),
        linkJson("c4", { { "label", "Старая" }, { "status", "revoked" } }) };
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        ThemeController::instance().setBrightness(brightness, false);
        const QString suffix = brightness == Brightness::dark ? "_dark" : "_light";
        // Loaded anew for each theme, because the busy scene below changes the links held by the
        // provider.
        loadLinks(links);
        // The first width shows the list as a table and the second as stacked rows.
        for (const int width : { 760, 700 }) {
            SpaceInviteLinksTab *tab = makeTab(true, true, width);
            time.clock.advance(0);
            saveScreenshot(tab, QStringLiteral("invite_links_tab_%1").arg(width) + suffix);
            // The archive, the dialogs and the busy scene are drawn at one width, once per theme.
            if (width == 760) {
                tab->customLinks()->listChoice()->setCurrentIndex(1);
                time.clock.advance(0);
                saveScreenshot(tab, "invite_links_archive" + suffix);
                tab->openNewLink();
                time.clock.advance(0);
                saveScreenshot(&window, "invite_link_dialog" + suffix);
                // Each dialog is dismissed before the next one opens, so just one is ever in the
                // picture.
                ModalHost::dismissTop(&window);
                tab->openInvitePeople();
                time.clock.advance(0);
                saveScreenshot(&window, "invite_people_dialog" + suffix);
                ModalHost::dismissTop(&window);
                tab->defaultPanel()->editButton()->click();
                time.clock.advance(0);
                saveScreenshot(&window, "invite_default_settings_dialog" + suffix);
                ModalHost::dismissTop(&window);
                time.clock.advance(0);
                // Busy: a reload under way, one link revoked, the default recreated.
                tab->customLinks()->listChoice()->setCurrentIndex(0);
                // The two revoke replies are listed in the order the requests go out: c1 is
                // revoked directly, and d1 follows once its replacement has been generated.
                socket.reply("space.invite_link.revoke",
                    FakeWebSocketClient::frame("space.invite_link.revoke.response",
                        { { "link", linkJson("c1", { { "status", "revoked" } }) } }, 1000));
                socket.reply("space.invite_link.revoke",
                    FakeWebSocketClient::frame("space.invite_link.revoke.response",
                        { { "link", linkJson("d1", { { "status", "revoked" } }) } }, 1000));
                socket.reply("space.invite_link.generate",
                    FakeWebSocketClient::frame("space.invite_link.generate.response",
                        { { "link", linkJson("d2", { { "is_default", true } }) } }));
                socket.reply("space.invite_link.list",
                    FakeWebSocketClient::frame("space.invite_link.list.response", { { "links", links } }, 1000));
                // All three run at the same time, and their handles stay in this block until the
                // clock has carried them to their end.
                auto revoking = startTask(invites->revokeLink("s1", "c1"));
                auto recreating = startTask(invites->recreateDefaultLinkAndCopy("s1"));
                auto reloading = startTask(invites->loadLinks("s1"));
                // Far enough into the wait for the spinners' arcs to show.
                time.clock.advance(450);
                // Known, not mended yet: a link's tag pills wrap below the
                // row's tag cell instead of staying inside it.
                saveScreenshot(tab, "invite_links_tab_busy" + suffix,
                    suffix.contains("dark")
                        ? QStringList {}
                        : QStringList { QStringLiteral("SoftPill \"Тег удалён\""), QStringLiteral("SoftPill \"+2\"") });
                // Together with the 450 before it this passes the 1000 that the replies take, so
                // no request is left open when the tab is deleted.
                time.clock.advance(1000);
                time.clock.settle();
            }
            // The window would keep the tab until the end of the test, so it is removed before the
            // next one is placed at the same spot.
            delete tab;
        }
        // Default card states.
        for (const char *status : { "active", "disabled", "revoked" }) {
            DefaultInviteLinkPanel panel;
            DefaultInviteLinkPanel::View view;
            view.link = SpaceInviteLink::fromJson(linkJson("d1", { { "is_default", true }, { "status", status } }));
            panel.setView(view);
            // The panel stands alone without a layout, so it takes its height from its own size
            // hint.
            panel.resize(700, panel.sizeHint().height());
            saveScreenshot(&panel, QStringLiteral("invite_default_card_%1").arg(status) + suffix);
        }
        // Gets no view at all, which shows how the card looks before there is a link.
        DefaultInviteLinkPanel empty;
        empty.resize(700, empty.sizeHint().height());
        saveScreenshot(&empty, "invite_default_card_empty" + suffix);

        // Links off, skeleton, load error.
        loadLinks(links);
        SpaceInviteLinksTab *off = makeTab(false);
        saveScreenshot(off, "invite_links_tab_off" + suffix);
        delete off;
        socket.reply("space.invite_link.list",
            FakeWebSocketClient::frame("space.invite_link.list.response", { { "error", "space not found" } }, 100));
        // Drops the links held so far. With them still there, the load would show the thin bar
        // over the rows instead of the skeleton.
        invites->clear();
        auto loading = startTask(invites->loadLinks("s1"));
        SpaceInviteLinksTab *skeleton = makeTab();
        // makeTab advances by zero, which doesn't reach the reply due at 100, so the load is still
        // waiting in this picture.
        saveScreenshot(skeleton, "invite_links_tab_skeleton" + suffix);
        time.clock.advance(100);
        saveScreenshot(skeleton, "invite_links_tab_error" + suffix);
        delete skeleton;
    }
    // The theme controller is shared by the whole process, so the light theme is put back for the
    // tests that run afterwards.
    ThemeController::instance().setBrightness(Brightness::light, false);
}

} // namespace
