// The conversation pane's header and banners over the real stores: a direct
// chat's companion, presence and call button, and the composer's slot.
#include "core/time/clock.h"
#include "data/repositories/presence_repository_impl.h"
#include "domain/use_cases/presence/get_multiple_presences_use_case.h"
#include "presentation/providers/attachment_provider.h"
#include "presentation/providers/presence_provider.h"
#include "presentation/providers/rtc_provider.h"
#include "presentation/providers/search_ui_provider.h"
#include "presentation/widgets/auth/verification_banner.h"
#include "presentation/widgets/calls/call_banner.h"
#include "presentation/widgets/messages/deleted_companion_banner.h"
#include "presentation/widgets/messages/messages_panel.h"
#include "presentation/widgets/notifications/notification_bell_button.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/elided_label.h"
#include "presentation/widgets/users/user_avatar_with_status.h"
#include "theme/theme_controller.h"

#include "conversation_store_stack.h"
#include "fake_session.h"
#include "fake_web_socket_client.h"
#include "notification_stack.h"
#include "screenshot.h"
#include "signed_out_auth.h"
#include "task_probe.h"
#include "../calls/voice_hub_fixture.h"

#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QRegularExpression>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The call engine's state as a test sets it.
class PaneScriptedRtc : public RtcProvider
{
public:
    using RtcProvider::RtcProvider;
    // Plain fields a test sets before building a pane or calling announce(); writing to them emits
    // nothing by itself.
    RtcStatus callStatus = RtcStatus::idle;
    std::optional<QString> callConversation;
    // The room of the user's own call. The next field stands for a room running in a chat the user
    // has not joined.
    std::optional<QString> callRoom;
    std::optional<QString> otherRoom;
    MediaActivityType running = MediaActivityType::none;
    QStringList started;

    RtcStatus status() const override { return callStatus; }
    std::optional<QString> roomId() const override { return callRoom; }
    std::optional<QString> conversationId() const override { return callConversation; }
    // Gives the same room for any conversation asked about, so a test has to set it with the
    // pane's own chat in mind.
    std::optional<QString> activeRoomForConversation(const QString &) const override { return otherRoom; }
    MediaActivityType currentMediaActivityType() const override { return running; }
    // Records the request instead of starting a call, as "id|image|name" with an empty part for a
    // missing value. The last two arguments are not recorded.
    void startCall(std::optional<QString> conversationId, std::optional<QString> imageUrl, QString displayName,
        std::optional<QString>, std::optional<QString>) override
    {
        started << conversationId.value_or(QString()) + QLatin1Char('|') + imageUrl.value_or(QString())
                + QLatin1Char('|') + displayName;
    }
    // Tells listeners that something changed. What they then read comes from the fields above, so
    // those have to be set first.
    void announce(CallChanges what = CallChange::status) { emit changed(what); }
};

// Shares its id "d-1" with paneChat, which is how the pane finds the companion of this
// conversation.
Conversation paneDirect()
{
    Conversation::Fields f;
    f.id = QStringLiteral("d-1");
    f.spaceId = QStringLiteral("s-1");
    f.name = QStringLiteral("Анна");
    f.isDirect = true;
    return Conversation(std::move(f));
}

Conversation paneChannel(bool isPublic)
{
    Conversation::Fields f;
    f.id = QStringLiteral("c-1");
    f.spaceId = QStringLiteral("s-1");
    f.name = QStringLiteral("general");
    f.isPublic = isPublic;
    return Conversation(std::move(f));
}

// The companion's full name differs from the conversation's name "Анна", so the tests can tell
// which of the two the title and the avatar use.
DirectChat paneChat(bool deleted)
{
    DirectChatCompanion::Fields c;
    c.id = QStringLiteral("u-anna");
    c.nickname = QStringLiteral("anna");
    c.fullName = QStringLiteral("Анна Петрова");
    c.avatarUrl = QStringLiteral("https://example.com/anna.png");
    c.isDeleted = deleted;
    DirectChat::Fields f;
    f.id = QStringLiteral("d-1");
    f.spaceId = QStringLiteral("s-1");
    f.companion = DirectChatCompanion(std::move(c));
    return DirectChat(std::move(f));
}

// Light and dark.
void paneScreenshots(QWidget *pane, const QString &name)
{
    // The theme is shared by the whole program, so it is put back to light at the end; otherwise
    // later colour checks would run in the dark theme.
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        ThemeController::instance().setBrightness(brightness, false);
        // Lets the pane restyle itself before the picture is taken.
        QApplication::processEvents();
        saveScreenshot(
            pane, name + (brightness == Brightness::dark ? QStringLiteral("_dark") : QStringLiteral("_light")));
    }
    ThemeController::instance().setBrightness(Brightness::light, false);
}

// Puts a pane over real stores whose edges are faked: the socket, the repository and the call
// engine. Members are built from top to bottom, and later ones use earlier ones, so their order
// matters.
class MessagesPanelHeaderTest : public ::testing::Test
{
protected:
    SessionStack session;
    VirtualClock &clock = session.clock;
    // The last argument leaves the e-mail unverified, which is why panes made with this account
    // show the verification banner.
    AuthProvider *auth = &session.signedInAs(
        User(QStringLiteral("u-me"), QStringLiteral("me"), QStringLiteral("me@example.com"), false));
    ConversationStoreStack stack { session.bus, auth };
    // The account of the panes without a verification banner.
    SignedOutAuth signedOut;
    FakeWebSocketClient socket;
    std::unique_ptr<PresenceProvider> presence;
    voice_test::HubServices hubServices;
    PaneScriptedRtc rtc { Clock::instance(), hubServices.alone() };
    SearchUiProvider searchUi { Clock::instance() };
    std::unique_ptr<NotificationProvider> notifications = NotificationStack::makeProvider(session.bus, socket, {});
    // Declared last so that it is destroyed first: a pane still parented to it goes while the
    // stores it reads are alive.
    QWidget window;

    void SetUp() override
    {
        // Connected before the presence provider is built, so its requests can be answered from
        // the start.
        socket.connected = true;
        auto repository = std::make_shared<PresenceRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
        presence = std::make_unique<PresenceProvider>(
            Clock::instance(), session.bus, std::make_shared<GetMultiplePresencesUseCase>(repository));
        window.resize(900, 600);
    }

    // Puts the direct chat into the store, so the pane can look up the companion. A failed ASSERT
    // here leaves only this helper, and the calling test goes on.
    void loadChats(bool deleted)
    {
        stack.repository->directChats = { paneChat(deleted) };
        auto load = startTask(stack.store->loadConversations(QStringLiteral("s-1"), true));
        clock.advance(1000);
        ASSERT_TRUE(load.done());
    }

    // Makes the companion's presence known through the same request the program would send. When
    // offline, the last visit is 300 seconds before the virtual now, which the header shows as "5
    // мин назад".
    void knowPresence(bool online)
    {
        const QString batch = QStringLiteral("presence.get_multiple");
        QJsonObject entry { { "user_id", "u-anna" }, { "online", online } };
        if (!online)
            entry.insert("last_seen", clock.now().addSecs(-300).toUTC().toString(Qt::ISODate));
        // The answer is prepared before the request goes out, since the fake socket replies from
        // what it has been given.
        socket.reply(
            batch, FakeWebSocketClient::frame(batch + ".response", { { "presences", QJsonArray { entry } } }, 0));
        auto fetch = presence->fetchPresences({ QStringLiteral("u-anna") });
        Q_UNUSED(fetch)
        clock.settle();
    }

    // Makes a shown pane inside the window. The window owns it, but tests that loop delete it
    // after each case so that lookups in the window find one pane's widgets.
    MessagesPanel *makePane(const Conversation &conversation, bool narrow = false)
    {
        MessagesPanel::Inputs inputs;
        inputs.narrow = narrow;
        inputs.conversation = conversation;
        inputs.messages = stack.messages.get();
        inputs.presence = presence.get();
        inputs.searchUi = &searchUi;
        inputs.showSearchButton = true;
        inputs.onHeaderTitle = [] {};
        inputs.composer = [](const QString &id, AttachmentProvider &, MessagesPanel *) {
            // Stands in for the real composer. Its name and text carry the conversation id, so a
            // test can see which conversation it was made for.
            auto *slot = new QLabel(QStringLiteral("composer of ") + id);
            slot->setObjectName(QStringLiteral("composer_") + id);
            return slot;
        };
        // The call banner over the scripted call, as the program makes it over the whole holder.
        inputs.callBanner = [this](const QString &id, QWidget *parent) {
            return new CallBanner(CallBanner::Sources { rtc, *stack.store, session.bus, nullptr }, id, parent);
        };
        auto *pane
            = new MessagesPanel(*stack.store, rtc, session.bus, *notifications, *auth, std::move(inputs), &window);
        // No layout places the pane, so it takes the window's size by hand; a test that wants
        // another width resizes the window first.
        pane->resize(window.size());
        // A pane made after the window was shown needs its own show to lay out.
        pane->show();
        window.show();
        QApplication::processEvents();
        return pane;
    }
};

TEST_F(MessagesPanelHeaderTest, ADirectChatShowsItsCompanionWithPresenceAndADeletedOneItsBanner)
{
    const struct
    {
        const char *name;
        bool deleted;
        // Unset means that no presence is fetched at all, which is not the same as offline.
        std::optional<bool> online;
        QString title;
        QString presenceLine;
        bool avatar, placeholder, banner, chevron, composer;
    } cases[] = {
        { "online", false, true, "Анна", "В сети", true, false, false, true, true },
        { "seen a while ago", false, false, "Анна", "5 мин назад", true, false, false, true, true },
        { "presence unknown", false, std::nullopt, "Анна", "", true, false, false, true, true },
        { "deleted account", true, true, MessagesPanel::kDeletedCompanionName, "", false, true, true, false, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        loadChats(c.deleted);
        // Without this the "presence unknown" case would still see the presence fetched by the
        // case before it.
        presence->clearCache();
        if (c.online)
            knowPresence(*c.online);
        MessagesPanel *pane = makePane(paneDirect(), true);
        EXPECT_EQ(pane->titleLabel()->text(), c.title);
        // Drawn whole: the header is wide enough for it.
        EXPECT_EQ(pane->titleLabel()->displayedText(), c.title);
        // Without a presence text the line is hidden rather than left blank.
        EXPECT_EQ(pane->subtitleLabel()->isVisibleTo(pane), !c.presenceLine.isEmpty());
        if (!c.presenceLine.isEmpty()) {
            EXPECT_EQ(pane->subtitleLabel()->text(), c.presenceLine);
            // The green colour goes with being online. `online` has a value here, because the only
            // cases without one expect no presence line.
            EXPECT_EQ(pane->subtitleLabel()->styleSheet().contains(QStringLiteral("#43b581")), *c.online);
        }
        EXPECT_EQ(pane->companionAvatar()->isVisibleTo(pane), c.avatar);
        EXPECT_EQ(pane->deletedAvatar()->isVisibleTo(pane), c.placeholder);
        if (c.deleted) {
            // A deleted companion gets the placeholder avatar and the muted name colour in place
            // of its own picture and name.
            EXPECT_TRUE(pane->deletedAvatar()->spec().deleted);
            EXPECT_EQ(pane->deletedAvatar()->spec().size, 24);
            EXPECT_TRUE(pane->titleLabel()->styleSheet().contains(
                user_avatar::deletedNameColor(ThemeController::instance().current().colorScheme).name()));
        }
        if (c.avatar) {
            // The avatar is built from the companion's id and full name, while the title above
            // uses the conversation's name.
            EXPECT_EQ(pane->companionAvatar()->spec().seedId, QStringLiteral("u-anna"));
            EXPECT_EQ(pane->companionAvatar()->spec().name, QStringLiteral("Анна Петрова"));
            // Unknown presence counts as not online, so there is no dot.
            EXPECT_EQ(pane->companionAvatar()->hasStatusDot(), c.online.value_or(false));
        }
        EXPECT_FALSE(pane->kindIcon()->isVisibleTo(pane));
        EXPECT_EQ(pane->deletedCompanionBanner()->isVisibleTo(pane), c.banner);
        // Checked in every case: the text is there even while the banner is hidden.
        EXPECT_EQ(pane->deletedCompanionBanner()->textLabel()->text(),
            QStringLiteral("Пользователь удалил аккаунт. Сообщения больше не доставляются."));
        EXPECT_EQ(pane->chevron()->isVisibleTo(pane), c.chevron);
        ASSERT_TRUE(pane->composer());
        // For a deleted companion the composer is still made, but disabled.
        EXPECT_EQ(pane->composer()->isEnabled(), c.composer);
        EXPECT_EQ(pane->composerEnabled(), c.composer);
        // The unverified e-mail shows its banner on top.
        EXPECT_TRUE(pane->verificationBanner()->isVisibleTo(pane));
        EXPECT_EQ(pane->bell()->conversationId(), QStringLiteral("d-1"));
        EXPECT_EQ(pane->bell()->spaceId(), QStringLiteral("s-1"));

        // Presence changes reach the header.
        if (!c.deleted && c.online == false) {
            // Turns the offline companion online under the same pane, so the new text can only
            // come from the header following the provider.
            presence->clearCache();
            knowPresence(true);
            QApplication::processEvents();
            EXPECT_EQ(pane->subtitleLabel()->text(), QStringLiteral("В сети"));
        }
        // Compared as text, since comparing the two char pointers would not be reliable.
        if (c.name == std::string_view("online") || c.deleted)
            paneScreenshots(pane, c.deleted ? "pane_deleted_companion" : "pane_direct_presence");
        delete pane;
    }
}

TEST_F(MessagesPanelHeaderTest, OtherConversationsShowTheirKindIcon)
{
    // Neither kind of channel has a companion, so its avatar, the call button and the banner about
    // a deleted account all stay hidden.
    for (const bool isPublic : { true, false }) {
        SCOPED_TRACE(isPublic ? "public" : "private");
        MessagesPanel *pane = makePane(paneChannel(isPublic));
        EXPECT_TRUE(pane->kindIcon()->isVisibleTo(pane));
        EXPECT_FALSE(pane->companionAvatar()->isVisibleTo(pane));
        EXPECT_FALSE(pane->callButton()->isVisibleTo(pane));
        EXPECT_FALSE(pane->deletedCompanionBanner()->isVisibleTo(pane));
        EXPECT_FALSE(pane->chevron()->isVisibleTo(pane)); // wide layout
        delete pane;
    }
}

TEST_F(MessagesPanelHeaderTest, TheCallButtonFollowsTheCallAndAsksBeforeLeavingAnother)
{
    // The call needs the companion's avatar address, which comes from the loaded direct chat.
    loadChats(false);
    struct Case
    {
        const char *name;
        RtcStatus status;
        std::optional<QString> callConversation;
        MediaActivityType running;
        // Null: no dialog; else how it is answered.
        std::function<void(AppDialog *)> answer;
        bool enabled;
        QString tooltip;
        // How many calls have been started by the end, after any dialog has been answered.
        int calls;
        QString dialogTitle;
    };
    // A dialog is expected only when the user is busy somewhere else: a call in this very chat
    // disables the button instead. The title depends on what is running, and a call that is still
    // connecting has to be confirmed like an active one.
    const std::vector<Case> cases {
        { "idle: calls at once", RtcStatus::idle, std::nullopt, MediaActivityType::none, {}, true, "Позвонить", 1, "" },
        { "a call in this chat", RtcStatus::active, QString("d-1"), MediaActivityType::privateCall, {}, false,
            "Вызов в процессе", 0, "" },
        { "in a voice channel, dismissed", RtcStatus::active, QString("v-1"), MediaActivityType::voiceChannel,
            [](AppDialog *d) { d->dismiss(); }, true, "Позвонить", 0, "Покинуть голосовой канал?" },
        { "in another call, cancelled", RtcStatus::active, QString("d-2"), MediaActivityType::privateCall,
            [](AppDialog *d) { d->buttons().first()->click(); }, true, "Позвонить", 0, "Завершить звонок?" },
        { "in a voice channel, confirmed", RtcStatus::connecting, QString("v-1"), MediaActivityType::voiceChannel,
            [](AppDialog *d) { d->buttons().last()->click(); }, true, "Позвонить", 1, "Покинуть голосовой канал?" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the pane is made, so the button has the right state from the beginning.
        rtc.callStatus = c.status;
        rtc.callConversation = c.callConversation;
        rtc.running = c.running;
        rtc.started.clear();
        MessagesPanel *pane = makePane(paneDirect());
        EXPECT_TRUE(pane->callButton()->isVisibleTo(pane));
        EXPECT_EQ(pane->callButton()->isEnabled(), c.enabled);
        EXPECT_EQ(pane->callButton()->toolTip(), c.tooltip);
        // In the case with the disabled button this click does nothing, which gives no dialog and
        // no call.
        pane->callButton()->click();
        QApplication::processEvents();
        auto *dialog = window.findChild<AppDialog *>(QStringLiteral("mediaSwitchConfirmation"));
        // An empty function turns into false, so each case says by its answer whether it expects a
        // dialog.
        EXPECT_EQ(dialog != nullptr, static_cast<bool>(c.answer));
        if (dialog) {
            EXPECT_EQ(dialog->title(), c.dialogTitle);
            // The call has to wait for the answer.
            EXPECT_TRUE(rtc.started.isEmpty());
            c.answer(dialog);
            clock.advance(500);
            QApplication::processEvents();
            // Removed at once, so the next case does not find this dialog under the same name.
            delete dialog;
        }
        EXPECT_EQ(rtc.started.size(), c.calls);
        if (c.calls == 1) {
            // The address comes from the companion and the name from the conversation.
            EXPECT_EQ(rtc.started.first(), QStringLiteral("d-1|https://example.com/anna.png|Анна"));
        }
        delete pane;
    }
}

TEST_F(MessagesPanelHeaderTest, TheCallBannerShowsOnlyInAWideWindowForThisConversationsRoom)
{
    const struct
    {
        const char *name;
        int windowWidth;
        RtcStatus status;
        std::optional<QString> callConversation;
        std::optional<QString> otherRoom;
        // The banner's object name holds its room and status. The user's own call uses callRoom,
        // "r-1"; a room the user has not joined uses otherRoom, "r-9", with the status idle. An
        // empty key means no banner.
        QString key;
        QString text;
    } cases[] = {
        { "no call", 900, RtcStatus::idle, std::nullopt, std::nullopt, "", "" },
        { "own call here", 900, RtcStatus::connecting, QString("d-1"), std::nullopt, "local_banner_r-1_connecting",
            "Подключение..." },
        { "own call elsewhere", 900, RtcStatus::active, QString("d-2"), std::nullopt, "", "" },
        { "a room here without the user", 900, RtcStatus::idle, std::nullopt, QString("r-9"), "local_banner_r-9_idle",
            "Активный звонок" },
        { "narrow window", 599, RtcStatus::connecting, QString("d-1"), std::nullopt, "", "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        rtc.callStatus = c.status;
        rtc.callConversation = c.callConversation;
        // Set even when there is no call or it is elsewhere, so the room alone must not bring up
        // the banner.
        rtc.callRoom = QStringLiteral("r-1");
        rtc.otherRoom = c.otherRoom;
        // Has to come before makePane, which copies the window's width to the pane. At 599 the
        // banner is left out although the call is in this chat.
        window.resize(c.windowWidth, 600);
        MessagesPanel *pane = makePane(paneDirect());
        EXPECT_EQ(pane->callBanner() != nullptr, !c.key.isEmpty());
        if (pane->callBanner()) {
            EXPECT_EQ(pane->callBanner()->objectName(), c.key);
            EXPECT_EQ(pane->callBanner()->text(), c.text);
            // A new status gives a new banner.
            rtc.callStatus = RtcStatus::active;
            rtc.announce();
            QApplication::processEvents();
            ASSERT_TRUE(pane->callBanner());
            EXPECT_TRUE(pane->callBanner()->objectName().endsWith(QStringLiteral("_active")));
        }
        delete pane;
    }
}

// The banner and the call button change with the call's state and rooms;
// its people, levels, quality and devices leave the pane alone.
TEST_F(MessagesPanelHeaderTest, TheCallBannerFollowsTheCallsStateAndRoomsOnly)
{
    window.resize(900, 600);
    MessagesPanel *pane = makePane(paneDirect());
    ASSERT_EQ(pane->callBanner(), nullptr);

    // A room starts in the chat; the pane hears of it only with the rooms.
    rtc.otherRoom = QStringLiteral("r-9");
    // The order matters: "rooms" comes last, because once the banner is up the other changes could
    // no longer show that they bring none.
    const struct
    {
        const char *name;
        CallChanges what;
        bool shown;
    } cases[] = {
        { "levels", CallChange::levels, false },
        { "quality", CallChange::quality, false },
        { "participants and producers", CallChange::participants | CallChange::producers, false },
        { "devices", CallChange::devices, false },
        { "rooms", CallChange::rooms, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        rtc.announce(c.what);
        QApplication::processEvents();
        EXPECT_EQ(pane->callBanner() != nullptr, c.shown);
    }
    ASSERT_TRUE(pane->callBanner());
    EXPECT_EQ(pane->callBanner()->objectName(), QStringLiteral("local_banner_r-9_idle"));

    // The user's own call there, heard of with its status.
    rtc.callStatus = RtcStatus::outgoing;
    rtc.callConversation = QStringLiteral("d-1");
    rtc.callRoom = QStringLiteral("r-1");
    // The call has changed already, but levels are all that is announced, so the banner still
    // names r-9 and the button stays enabled. The status change that follows updates both.
    rtc.announce(CallChange::levels);
    QApplication::processEvents();
    EXPECT_EQ(pane->callBanner()->objectName(), QStringLiteral("local_banner_r-9_idle"));
    EXPECT_TRUE(pane->callButton()->isEnabled());
    rtc.announce(CallChange::status);
    QApplication::processEvents();
    ASSERT_TRUE(pane->callBanner());
    // The user's own call takes the place of the room seen before, so the name changes from r-9 to
    // r-1.
    EXPECT_EQ(pane->callBanner()->objectName(), QStringLiteral("local_banner_r-1_outgoing"));
    EXPECT_FALSE(pane->callButton()->isEnabled());
    delete pane;
}

TEST_F(MessagesPanelHeaderTest, TheCallBannerGrowsAndShrinksOverItsAnimation)
{
    rtc.callStatus = RtcStatus::active;
    rtc.callConversation = QStringLiteral("d-1");
    rtc.callRoom = QStringLiteral("r-1");
    window.resize(900, 600);
    MessagesPanel *pane = makePane(paneDirect());
    ASSERT_TRUE(pane->callBanner());
    QWidget *slot = pane->callBannerSlot();
    // Taken from the layout, since the slot itself is still held at a height of 0.
    const int full = slot->layout()->sizeHint().height();
    ASSERT_GT(full, 0);
    EXPECT_EQ(slot->maximumHeight(), 0) << "starts closed";
    // Halfway through, the height has to be strictly between closed and full, which shows that it
    // is animated and does not jump.
    clock.advance(MessagesPanel::kCallBannerAnimationMs / 2);
    EXPECT_GT(slot->maximumHeight(), 0);
    EXPECT_LT(slot->maximumHeight(), full);
    // Goes half a duration past the end, so the animation is surely over.
    clock.advance(MessagesPanel::kCallBannerAnimationMs);
    // Once open the limit is lifted altogether, so the banner is no longer tied to the height
    // measured at the start.
    EXPECT_EQ(slot->maximumHeight(), QWIDGETSIZE_MAX);

    // The call ends: the banner stays while the slot closes, then goes.
    rtc.callStatus = RtcStatus::idle;
    rtc.callConversation.reset();
    rtc.announce();
    QApplication::processEvents();
    // The pane gives up its banner at once, while the widget itself stays in the slot until the
    // closing animation ends. That is why the children of the slot are counted separately below.
    EXPECT_EQ(pane->callBanner(), nullptr);
    EXPECT_TRUE(slot->isVisible());
    clock.advance(MessagesPanel::kCallBannerAnimationMs / 2);
    EXPECT_GT(slot->maximumHeight(), 0);
    EXPECT_LT(slot->maximumHeight(), full);
    EXPECT_EQ(slot->findChildren<CallBanner *>().size(), 1);
    clock.advance(MessagesPanel::kCallBannerAnimationMs);
    // When closed the slot is hidden and the old banner is gone, so neither takes up room in the
    // pane.
    EXPECT_FALSE(slot->isVisible());
    EXPECT_TRUE(slot->findChildren<CallBanner *>().isEmpty());
    delete pane;
}

TEST_F(MessagesPanelHeaderTest, SearchOpensTheGlobalSearchScopedToThisChat)
{
    MessagesPanel *pane = makePane(paneChannel(true));
    EXPECT_EQ(pane->searchButton()->toolTip(), QStringLiteral("Поиск в чате"));
    ASSERT_TRUE(pane->searchButton()->isVisibleTo(pane));
    // A click passes the pane's space and conversation on to the search state, which is checked
    // directly; no search window is needed.
    pane->searchButton()->click();
    EXPECT_TRUE(searchUi.isGlobalSearchOpen());
    EXPECT_EQ(searchUi.globalScope(), GlobalSearchScope::currentChat);
    EXPECT_EQ(searchUi.spaceId(), QStringLiteral("s-1"));
    EXPECT_EQ(searchUi.conversationId(), QStringLiteral("c-1"));
    delete pane;

    // Without the search state above the pane there is no button.
    MessagesPanel::Inputs inputs;
    inputs.conversation = paneChannel(true);
    inputs.showSearchButton = true;
    // The button was asked for, but there is no search state it could open, so it stays hidden.
    MessagesPanel bare(*stack.store, rtc, session.bus, *notifications, signedOut, inputs);
    EXPECT_FALSE(bare.searchButton()->isVisibleTo(&bare));
}

TEST_F(MessagesPanelHeaderTest, EachConversationGetsItsOwnTrayAndComposer)
{
    Conversation::Fields other;
    other.id = QStringLiteral("c-2");
    other.spaceId = QStringLiteral("s-1");
    // Both conversations have to be in the store, because this test switches between them by
    // selecting there.
    stack.repository->conversations = { paneChannel(true), Conversation(other) };
    auto load = startTask(stack.store->loadConversations(QStringLiteral("s-1"), true));
    clock.advance(1000);
    ASSERT_TRUE(load.done());
    stack.store->selectConversation(QStringLiteral("c-1"));
    clock.settle();
    // The conversation is left unset, so the pane follows the store's selection.
    MessagesPanel::Inputs inputs;
    // Each composer is made over its conversation's tray and goes while that tray is still there.
    QStringList composerTrays;
    QStringList traysAtComposerEnd;
    // Captures the two lists by reference, so the pane has to be deleted before they go out of
    // scope.
    inputs.composer = [&](const QString &id, AttachmentProvider &tray, MessagesPanel *) {
        auto *slot = new QLabel(id);
        slot->setObjectName(QStringLiteral("composer_") + id);
        composerTrays << tray.objectName();
        // Runs while the composer is being destroyed. The guarded pointer tells whether the tray
        // is still alive then: its name is recorded if so, and "gone" if the tray went first.
        QObject::connect(slot, &QObject::destroyed, [&traysAtComposerEnd, held = QPointer<AttachmentProvider>(&tray)] {
            traysAtComposerEnd << (held ? held->objectName() : QStringLiteral("gone"));
        });
        return slot;
    };
    auto *pane
        = new MessagesPanel(*stack.store, rtc, session.bus, *notifications, signedOut, std::move(inputs), &window);
    QApplication::processEvents();
    QPointer<AttachmentProvider> first = pane->attachmentProvider();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->objectName(), QStringLiteral("attachment_c-1"));
    EXPECT_EQ(pane->composer()->objectName(), QStringLiteral("composer_c-1"));
    EXPECT_EQ(composerTrays, QStringList { QStringLiteral("attachment_c-1") });
    PendingAttachment file;
    file.localId = QStringLiteral("a");
    // Gives the first tray some content, so the empty tray on the way back proves that a new one
    // was made.
    first->appendAttachment(file);

    stack.store->selectConversation(QStringLiteral("c-2"));
    clock.settle();
    QApplication::processEvents();
    // The guarded pointer is null, so the tray was really deleted and not just put aside for a
    // later return.
    EXPECT_FALSE(first);
    ASSERT_TRUE(pane->attachmentProvider());
    EXPECT_EQ(pane->attachmentProvider()->objectName(), QStringLiteral("attachment_c-2"));
    EXPECT_EQ(pane->composer()->objectName(), QStringLiteral("composer_c-2"));

    // Back again: a fresh, empty tray.
    stack.store->selectConversation(QStringLiteral("c-1"));
    clock.settle();
    QApplication::processEvents();
    EXPECT_FALSE(pane->attachmentProvider()->hasAttachments());
    // The composers of the earlier selections are gone, not merely hidden.
    EXPECT_EQ(window.findChildren<QLabel *>(QRegularExpression("^composer_")).size(), 1);
    // The last composer ends with the pane, so both lists are complete only after this.
    delete pane;
    EXPECT_EQ(composerTrays, (QStringList { "attachment_c-1", "attachment_c-2", "attachment_c-1" }));
    // Equal lists mean that each composer ended in the order it was made, and that its own tray
    // was still there.
    EXPECT_EQ(traysAtComposerEnd, composerTrays);
}

TEST_F(MessagesPanelHeaderTest, TheNarrowEmptyPaneInBothThemes)
{
    MessagesPanel::Inputs inputs;
    inputs.narrow = true;
    // With no conversation given and none selected, the pane falls back to its empty state; in the
    // narrow layout that includes the button to open one.
    MessagesPanel pane(*stack.store, rtc, session.bus, *notifications, signedOut, inputs);
    pane.resize(420, 640);
    EXPECT_TRUE(pane.isShowingEmptyState());
    EXPECT_TRUE(pane.emptyOpenButton()->isVisibleTo(&pane));
    paneScreenshots(&pane, "pane_narrow_empty");
}

} // namespace
