// The conversation information panel and page over the real member use case
// on the fake repository, the tag store and virtual time.
#include "conversation_views_fixture.h"
#include "fake_server_events.h"

#include "domain/entities/space_member.h"
#include "presentation/providers/conversation_members_provider.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/screens/conversations/conversation_info_screen.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/users/user_avatar_with_status.h"

#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

using namespace conversation_views_test;

namespace {

// Checks what the conversation information panel shows and loads, both on its own and inside its
// page. The record helpers build members and conversations, panel() puts a new panel on the
// navigator over the fake repository, and the cases then compare its labels, its rows and the
// calls the repository recorded. Member replies can be delayed on the virtual clock, so a case can
// switch conversations while a reply is still on its way. Closing and tapping a row are wired to
// the fixture's own state, where the cases read the effect.
ConversationMember memberRecord(const QString &id, const QString &username, const QString &first = {},
    const QString &last = {}, const QString &type = QStringLiteral("user"))
{
    ConversationMember::Fields fields;
    fields.userId = id;
    fields.username = username;
    // An empty argument leaves the field unset instead of storing an empty string, so the record
    // truly has no first name and the panel falls back to the user name.
    if (!first.isEmpty())
        fields.firstName = first;
    if (!last.isEmpty())
        fields.lastName = last;
    fields.memberType = type;
    return ConversationMember(fields);
}

// Builds on chatRecord() and overrides only what the panel shows. The fixed creation date makes
// the subtitle predictable.
Conversation infoRecord(
    const QString &id, bool isPublic, ConversationType type = ConversationType::channel, const QString &name = {})
{
    return chatRecord(id, [&](Conversation::Fields &f) {
        f.isPublic = isPublic;
        f.type = type;
        f.createdAt = QDateTime(QDate(2024, 3, 7), QTime(10, 0));
        // Without a name the one from chatRecord() stays, for example "Chat c-1" for the id "c-1".
        if (!name.isEmpty())
            f.name = name;
    });
}

// Adds a way to open the panel, a reader for its member rows and a record of tapped members to the
// shared conversation views fixture.
class ConversationInfoPanelTest : public ConversationViewsTest
{
protected:
    // Pushes a new panel with its own members provider, so nothing loaded by an earlier panel is
    // carried over. Earlier panels stay below it in the navigator and their pointers remain
    // usable, which the cases with several panels rely on. The header flag is handed to the panel
    // unchanged.
    ConversationInfoPanel *panel(const Conversation &conversation, bool header = true)
    {
        ConversationInfoPanel::Dependencies deps {
            .members = std::make_shared<ConversationMembersProvider>(
                std::make_shared<GetConversationMembersUseCase>(stack.repository)),
            .tags = *tags,
            .presence = holders.presence,
            .images = holders.images,
        };
        ConversationInfoPanel::Actions actions;
        // Stands in for the owner of the panel: closing goes to the info state, and a tap only
        // notes the member's id.
        actions.onClose = [this] { info.close(); };
        actions.onMember = [this](const ConversationMember &member) { tapped << member.userId(); };
        auto *view = new ConversationInfoPanel(deps, conversation, actions, header);
        navigator->push(view);
        show();
        return view;
    }

    // Turns each member row into one string, name first and then the handle. A row without a
    // handle label gives the name alone, so "Анна Ли @ann" and "bob" tell the two layouts apart.
    static QStringList rowNames(ConversationInfoPanel *view)
    {
        QStringList names;
        for (QWidget *row : view->memberRows()) {
            QStringList parts;
            // These are Qt object names; renaming them in the row widget would leave the strings
            // here empty.
            for (const char *name : { "memberName", "memberHandle" }) {
                if (auto *label = row->findChild<QLabel *>(QString::fromLatin1(name)))
                    parts << label->text();
            }
            names << parts.join(QLatin1Char(' '));
        }
        return names;
    }

    // User ids of the tapped rows, in the order of the taps.
    QStringList tapped;
};

} // namespace

// The subtitle is computed from the conversation alone, so no panel is opened. Voice has its own
// wording, and other types used here read as a channel: a private chat gives "Приватный канал".
TEST_F(ConversationInfoPanelTest, TheSubtitleNamesTheKindAndTheRussianDate)
{
    const struct
    {
        const char *name;
        bool isPublic;
        ConversationType type;
        QString subtitle;
    } cases[] = {
        { "public channel", true, ConversationType::channel, "Публичный канал · Создан 7 мар. 2024 г." },
        { "a private chat is still a channel", false, ConversationType::chat,
            "Приватный канал · Создан 7 мар. 2024 г." },
        { "public voice", true, ConversationType::voice, "Публичный голосовой · Создан 7 мар. 2024 г." },
        { "private voice", false, ConversationType::voice, "Приватный голосовой · Создан 7 мар. 2024 г." },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConversationInfoPanel::subtitle(infoRecord(QStringLiteral("c"), c.isPublic, c.type)), c.subtitle);
    }
}

// Goes through the panel's main states in turn: public, private with members, a tapped row, the
// close button and a private conversation without members. A public conversation shows a single
// line in place of a list.
TEST_F(ConversationInfoPanelTest, PublicShowsTheOpenLinePrivateListsItsMembers)
{
    repository.members
        = { memberRecord(QStringLiteral("u-1"), QStringLiteral("ann"), QStringLiteral("Анна"), QStringLiteral("Ли")),
              memberRecord(QStringLiteral("u-2"), QStringLiteral("bob")),
              memberRecord(QStringLiteral("g_3"), QStringLiteral("guest"), QStringLiteral("Гость")) };

    ConversationInfoPanel *open
        = panel(infoRecord(QStringLiteral("c-pub"), true, ConversationType::channel, QStringLiteral("<b>x</b>")));
    clock.settle();
    // Opening a public conversation must not even ask for the members, since its list is not
    // shown.
    EXPECT_TRUE(repository.calls.filter(QStringLiteral("members")).isEmpty());
    EXPECT_TRUE(open->publicLine()->isVisibleTo(open));
    EXPECT_EQ(open->publicLine()->text(), QStringLiteral("Доступен всем участникам пространства"));
    EXPECT_FALSE(open->membersHeading()->isVisibleTo(open));
    // The name contains markup and has to appear as typed.
    EXPECT_EQ(open->nameLabel()->text(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(open->nameLabel()->textFormat(), Qt::PlainText);

    ConversationInfoPanel *closed = panel(infoRecord(QStringLiteral("c-priv"), false));
    clock.settle();
    EXPECT_FALSE(closed->publicLine()->isVisibleTo(closed));
    EXPECT_EQ(closed->membersHeading()->text(), QStringLiteral("Участники (3)"));
    // The "@" line only where the display name is not the user name.
    EXPECT_EQ(rowNames(closed), (QStringList { "Анна Ли @ann", "bob", "Гость @guest" }));
    const QList<UserAvatarWithStatus *> avatars = closed->findChildren<UserAvatarWithStatus *>();
    ASSERT_EQ(avatars.size(), 3);
    // The three records share the type "user", so the guest mark on the last avatar cannot come
    // from the member type.
    EXPECT_FALSE(avatars[0]->spec().guest);
    EXPECT_TRUE(avatars[2]->spec().guest);

    // Row 1 is bob, the second record. The release of the left button inside the row is enough to
    // count as a tap, and sendEvent() delivers it before returning.
    QWidget *row = closed->memberRows().at(1);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), row->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(row, &release);
    EXPECT_EQ(tapped, QStringList { QStringLiteral("u-2") });

    // The info state is opened by hand first, so that the click on the close button has something
    // to close; without it the last check would pass even if the button did nothing.
    info.open(infoRecord(QStringLiteral("c-priv"), false));
    closed->closeButton()->click();
    EXPECT_EQ(closed->closeButton()->toolTip(), QStringLiteral("Закрыть"));
    EXPECT_FALSE(info.shownConversation());

    // With no members the heading carries no number at all, not "(0)".
    repository.members.clear();
    ConversationInfoPanel *empty = panel(infoRecord(QStringLiteral("c-empty"), false));
    clock.settle();
    EXPECT_EQ(empty->membersHeading()->text(), QStringLiteral("Участники"));
    EXPECT_TRUE(empty->memberRows().isEmpty());
}

// Loads one conversation, then switches to another whose load fails. The panel must leave its
// loading state, show the error and drop the rows of the first conversation, while the number in
// the heading stays.
TEST_F(ConversationInfoPanelTest, AFailedLoadShowsTheErrorAndKeepsTheCountOfHeldMembers)
{
    repository.membersDelayMs = 100;
    repository.membersByConversation.insert(
        QStringLiteral("c-1"), { memberRecord(QStringLiteral("u-1"), QStringLiteral("ann")) });
    ConversationInfoPanel *view = panel(infoRecord(QStringLiteral("c-1"), false));
    // The reply is due after 100 ms and the clock has not been moved that far, so the panel is
    // still waiting.
    EXPECT_TRUE(view->isLoading());
    clock.advance(100);
    clock.settle();
    EXPECT_EQ(view->membersHeading()->text(), QStringLiteral("Участники (1)"));

    // The key joins the kind of call and the conversation id, so loads for other conversations
    // still succeed.
    repository.failing.insert(QStringLiteral("members:c-2"));
    view->setConversation(infoRecord(QStringLiteral("c-2"), false));
    clock.advance(100);
    clock.settle();
    EXPECT_FALSE(view->isLoading());
    EXPECT_TRUE(view->errorLabel()->isVisibleTo(view));
    EXPECT_EQ(view->errorLabel()->text(), QStringLiteral("Не удалось загрузить участников"));
    // The 1 is still the count from c-1: a failed load brings no new number, whereas the rows
    // below are already gone.
    EXPECT_EQ(view->membersHeading()->text(), QStringLiteral("Участники (1)"));
    EXPECT_TRUE(view->memberRows().isEmpty());
}

// Replies for a conversation the panel no longer shows are dropped.
TEST_F(ConversationInfoPanelTest, AMemberReplyForAConversationNoLongerShownIsDropped)
{
    // The delay leaves a gap between request and reply in which the shown conversation can change.
    repository.membersDelayMs = 100;
    repository.membersByConversation.insert(
        QStringLiteral("c-a"), { memberRecord(QStringLiteral("u-a"), QStringLiteral("alice")) });
    repository.membersByConversation.insert(
        QStringLiteral("c-b"), { memberRecord(QStringLiteral("u-b"), QStringLiteral("bert")) });
    const struct
    {
        const char *name;
        Conversation next;
        QStringList rows;
    } cases[] = {
        { "switched to another private one", infoRecord(QStringLiteral("c-b"), false), { "bert" } },
        { "switched to a public one", infoRecord(QStringLiteral("c-pub"), true), {} },
    };
    // The request for c-a goes out at 0 ms, the panel switches at 50, and c-a's reply falls at
    // 100. A reply for c-b is due at 150, so the checks at 100 and 200 tell the two apart.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ConversationInfoPanel *view = panel(infoRecord(QStringLiteral("c-a"), false));
        clock.advance(50);
        view->setConversation(c.next);
        clock.advance(50); // c-a's reply arrives here
        clock.settle();
        // No rows in either case: c-a's reply has been dropped, and c-b's has not come yet.
        EXPECT_EQ(rowNames(view), QStringList {});
        clock.advance(100);
        clock.settle();
        // After 200 ms the private conversation lists its own member, and the public one stays
        // without rows. Neither may still be loading, or the dropped reply would have left the
        // panel waiting.
        EXPECT_EQ(rowNames(view), c.rows);
        EXPECT_FALSE(view->isLoading());
    }

    // The same conversation again (a rename) reloads nothing.
    ConversationInfoPanel *view = panel(infoRecord(QStringLiteral("c-b"), false));
    clock.advance(100);
    // Taken after the first load is done, so a further call in the list could only come from
    // setConversation() below.
    const qsizetype loads = repository.calls.size();
    view->setConversation(infoRecord(QStringLiteral("c-b"), false, ConversationType::channel, QStringLiteral("Новое")));
    EXPECT_EQ(repository.calls.size(), loads);
    EXPECT_EQ(view->nameLabel()->text(), QStringLiteral("Новое"));
}

// One panel stays open through all the cases, so the button has to follow a change of permissions
// and not just the state at opening. Any one of the three editing codes is enough, while the right
// to pin threads does not count.
TEST_F(ConversationInfoPanelTest, TheSettingsButtonFollowsTheEditingPermissions)
{
    ConversationInfoPanel *view = panel(infoRecord(QStringLiteral("c-1"), true));
    // Hidden at first, before a permission has been granted.
    EXPECT_FALSE(view->settingsButton()->isVisibleTo(view));
    const struct
    {
        const char *code;
        bool shown;
    } cases[] = {
        { "space:pin_thread", false },
        { "space:rename_chat", true },
        { "space:delete_chat", true },
        { "space:manage_chat_access", true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        grant({ QString::fromLatin1(c.code) });
        EXPECT_EQ(view->settingsButton()->isVisibleTo(view), c.shown);
        EXPECT_EQ(view->settingsButton()->text(), QStringLiteral("Настройки"));
    }
}

// Covers the profile built from a conversation member who is not found among the space members,
// and then the page that opens such a profile when a row is tapped.
TEST_F(ConversationInfoPanelTest, ThePageBuildsAProfileFromTheSpaceMemberElseFromTheMember)
{
    FakeServerEvents serverEvents;
    // It has null use cases and nothing is loaded into it, so the lookup of u-bot finds no one and
    // the profile must come from the member record itself.
    SpaceMembersProvider spaceMembers(session.bus, serverEvents, nullptr, nullptr);
    const ConversationMember bot = memberRecord(
        QStringLiteral("u-bot"), QStringLiteral("helper"), QStringLiteral("Бот"), {}, QStringLiteral("bot"));
    MemberProfileData data = ConversationInfoScreen::profileFor(bot, &spaceMembers);
    EXPECT_EQ(data.userId, QStringLiteral("u-bot"));
    EXPECT_EQ(data.displayName, QStringLiteral("Бот"));
    EXPECT_EQ(data.username, QStringLiteral("helper"));
    EXPECT_EQ(data.firstName, QStringLiteral("Бот"));
    // What the member record does not hold stays unset, so the profile can tell unknown from
    // empty.
    EXPECT_FALSE(data.lastName);
    EXPECT_FALSE(data.imageUrl);
    EXPECT_FALSE(data.timezone);
    // Follows from the member type "bot" passed to the record above.
    EXPECT_TRUE(data.isBot);
    EXPECT_FALSE(data.role);
    EXPECT_FALSE(data.joinedAt);

    ConversationInfoScreen::Dependencies deps {
        .panel = { .members = std::make_shared<ConversationMembersProvider>(
                       std::make_shared<GetConversationMembersUseCase>(stack.repository)),
            .tags = *tags,
            .presence = holders.presence,
            .images = holders.images },
        .spaceMembers = holders.members,
    };
    QList<MemberProfileData> shown;
    // Takes the place of the real profile view and keeps the data it would have been shown.
    deps.showProfile = [&shown](QWidget *, const MemberProfileData &profile) { shown << profile; };
    repository.members = { bot };
    auto *page = new ConversationInfoScreen(deps, infoRecord(QStringLiteral("c-1"), false));
    navigator->push(page);
    show();
    EXPECT_EQ(page->title(), QStringLiteral("Chat c-1"));
    // The page has its own title, so the panel inside it is built without the header and has no
    // close button to return.
    EXPECT_EQ(page->panel()->closeButton(), nullptr);
    // Guards the call to first() below, which must not be made on an empty list.
    ASSERT_EQ(page->panel()->memberRows().size(), 1);
    QWidget *row = page->panel()->memberRows().first();
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), row->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(row, &release);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().isBot);
}

// Saves one picture for each pairing of visibility and theme, four in all, with the settings
// button allowed by the rename permission.
TEST_F(ConversationInfoPanelTest, ScreenshotsOfThePublicAndPrivatePanels)
{
    grant({ QStringLiteral("space:rename_chat") });
    repository.members
        = { memberRecord(QStringLiteral("u-1"), QStringLiteral("ann"), QStringLiteral("Анна"), QStringLiteral("Ли")),
              memberRecord(QStringLiteral("u-2"), QStringLiteral("bob")),
              memberRecord(QStringLiteral("g_3"), QStringLiteral("guest"), QStringLiteral("Гость")) };
    window.resize(360, 560);
    for (const bool isPublic : { true, false }) {
        for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
            // Set before the panel is built, so the panel is created and drawn in the theme its
            // file is named after.
            ThemeController::instance().setBrightness(brightness, false);
            ConversationInfoPanel *view = panel(infoRecord(
                QStringLiteral("c-1"), isPublic, ConversationType::channel, QStringLiteral("Команда дизайна")));
            clock.settle();
            // The two parts give names such as "conversation_info_public_light", one for each pass
            // of the loops.
            saveScreenshot(view,
                QStringLiteral("conversation_info_%1_%2")
                    .arg(isPublic ? QStringLiteral("public") : QStringLiteral("private"),
                        brightness == Brightness::light ? QStringLiteral("light") : QStringLiteral("dark")));
        }
    }
}
