/*
 * Puts the real space and user repositories, the event router and the three providers on top of a
 * fake socket, so a test talks to a scripted server instead of a network. SetUp connects the
 * socket, loads one space and scripts default answers with full rights; a test may then script
 * other answers, call open to build the page, and read back what went out with sent. heldTags and
 * heldAssignments are copied into the replies when scriptRights runs, so a change to either takes
 * effect only after another call to it. Tag edits get no answer from SetUp: replyManage or
 * refuseManage has to supply one.
 */
#pragma once

// The members page of one space with its tag screens over the real holders
// and repositories, a scripted WebSocket client and virtual time.
#include "data/realtime/server_event_router.h"
#include "data/realtime/space_event_rows.h"
#include "data/repositories/space_repository_impl.h"
#include "data/repositories/user_repository_impl.h"
#include "domain/use_cases/spaces/create_space_use_case.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"
#include "domain/use_cases/spaces/invite_member_use_case.h"
#include "domain/use_cases/spaces/load_spaces_use_case.h"
#include "domain/use_cases/tags/space_tag_use_cases.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/screens/spaces/space_members_screen.h"
#include "presentation/screens/tags/tag_editor_screen.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/modal_popup.h"

#include "fake_connection_manager.h"
#include "fake_web_socket_client.h"
#include "in_memory_storage.h"
#include "screen_holders.h"
#include "task_probe.h"
#include "virtual_clock.h"
#include "widget_input.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTest>

namespace tag_screens_test {

inline const QString kTagSpace = QStringLiteral("s-north");

// Colour and icon are left out of the object when empty, rather than sent as empty strings, so the
// parser meets a missing key.
inline QJsonObject fixtureTag(const QString &id, const QString &name, const QStringList &codes = {},
    const QString &color = {}, const QString &icon = {}, bool isProtected = false)
{
    QJsonObject json { { "id", id }, { "name", name }, { "permissions", QJsonArray::fromStringList(codes) } };
    if (!color.isEmpty())
        json.insert("color", color);
    if (!icon.isEmpty())
        json.insert("icon", icon);
    // The three protected fields go together, and the system key repeats the name: the owner tag
    // below gets system_key "owner".
    if (isProtected) {
        json.insert("is_protected", true);
        json.insert("is_system", true);
        json.insert("system_key", name);
    }
    return json;
}

// One row holds all the tag ids of a user: u-boris with t-mod and t-design is a single row with
// two ids.
inline QJsonObject fixtureAssignment(const QString &userId, const QStringList &tagIds)
{
    return { { "user_id", userId }, { "tag_ids", QJsonArray::fromStringList(tagIds) } };
}

inline QJsonObject fixtureCatalogueEntry(const QString &code, const QString &label, const QString &group)
{
    return { { "code", code }, { "label", label }, { "group", group }, { "description", QString() } };
}

class TagScreensTest : public ::testing::Test
{
protected:
    // Declared first, so virtual time is in force before the other members are constructed and
    // until they are all destroyed.
    ScopedVirtualClock time;
    EventBus bus;
    FakeWebSocketClient socket;
    ServerEventRouter router;
    // Both repositories keep a raw pointer to the socket, so the socket must stay declared above
    // them, and they above the providers whose use cases share them.
    std::shared_ptr<SpaceRepositoryImpl> spaceRepo
        = std::make_shared<SpaceRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    std::shared_ptr<UserRepositoryImpl> userRepo
        = std::make_shared<UserRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    FakeConnectionManager connection;
    std::shared_ptr<InMemoryStorage> storage = std::make_shared<InMemoryStorage>();
    std::unique_ptr<SpacesProvider> spaces;
    std::unique_ptr<SpaceTagsProvider> tags;
    std::unique_ptr<SpaceMembersProvider> members;
    // The page's other holders, which outlive it.
    ScreenHolders holders { bus };
    std::unique_ptr<AppNavigator> window;
    // A QPointer, because the page can be deleted along with the window; it then reads as null
    // instead of dangling.
    QPointer<SpaceMembersScreen> screen;

    // The three tags differ in shape: t-owner is protected, t-mod is an ordinary tag with two
    // permissions, and t-design has neither permissions nor an icon.
    QJsonArray heldTags { fixtureTag("t-owner", "owner", { "space:manage" }, "#EAB308", "star", true),
        fixtureTag("t-mod", "Модератор", { "voice:moderate", "space:pin_thread" }, "#22C55E", "shield"),
        fixtureTag("t-design", "дизайн", {}, "#EC4899") };
    // u-igor is in the member list from SetUp but has no row here, which makes him the member
    // without tags.
    QJsonArray heldAssignments { fixtureAssignment("u-alice", { "t-owner" }),
        fixtureAssignment("u-boris", { "t-mod", "t-design" }), fixtureAssignment("u-julia", { "t-mod" }) };

    void SetUp() override
    {
        socket.connected = true;
        addSpaceEventRows(router);
        router.attach(&socket);
        connection.setPhase(ConnectionPhase::connected);
        spaces = std::make_unique<SpacesProvider>(&connection, std::make_shared<CreateSpaceUseCase>(spaceRepo), bus,
            std::make_shared<LoadSpacesUseCase>(spaceRepo), storage, router);
        // The reply must be scripted before loadSpaces runs. It carries the same id that open
        // later gives the page.
        socket.reply("space.list",
            FakeWebSocketClient::frame("space.list.response",
                { { "spaces",
                    QJsonArray { QJsonObject { { "space_id", kTagSpace }, { "name", "Северная студия" } } } } }));
        runNow(spaces->loadSpaces());
        tags = std::make_unique<SpaceTagsProvider>(std::make_shared<GetSpacePermissionsCatalogUseCase>(spaceRepo),
            std::make_shared<GetSpaceTagAssignmentsUseCase>(spaceRepo),
            std::make_shared<GetSpaceTagsUseCase>(spaceRepo), std::make_shared<GetUserSpaceTagsUseCase>(userRepo),
            std::make_shared<ManageSpaceTagUseCase>(spaceRepo), router);
        members = std::make_unique<SpaceMembersProvider>(bus, router,
            std::make_shared<GetSpaceMembersUseCase>(spaceRepo), std::make_shared<InviteMemberUseCase>(spaceRepo));
        // The username is the id without its two-character prefix, so "u-alice" becomes "alice".
        QJsonArray people;
        for (const auto &[id, first, last] :
            std::vector<std::tuple<QString, QString, QString>> { { "u-alice", "Alice", "Lindqvist" },
                { "u-boris", "Борис", "Петров" }, { "u-julia", "Юлия", "Орлова" }, { "u-igor", "Игорь", "Ким" } })
            people.append(QJsonObject {
                { "user_id", id }, { "username", id.mid(2) }, { "first_name", first }, { "last_name", last } });
        socket.reply("space.members", FakeWebSocketClient::frame("space.members.response", { { "members", people } }));
        socket.reply("presence.get_multiple", FakeWebSocketClient::frame("presence.get_multiple.response", {}));
        scriptRights(true, { "space:manage_tags", "space:manage" });
    }

    // The window goes first, while the providers its pages refer to still exist; flushDeletes then
    // carries out the deletions that Qt has put off.
    void TearDown() override
    {
        window.reset();
        flushDeletes();
    }

    // What the server answers about the tags and the user's rights from now on.
    void scriptRights(
        bool canManage, const QStringList &codes, int maxTags = 20, int maxName = 32, qint64 catalogueDelayMs = 0)
    {
        // Earlier answers to these four requests are dropped, so a test that calls this again is
        // not served the ones from SetUp.
        for (const char *type :
            { "space.tags.list", "space.tags.assignments", "space.permissions.catalog", "user.space_tags" })
            socket.dropReplies(QString::fromLatin1(type));
        socket.reply("space.tags.list",
            FakeWebSocketClient::frame(
                "space.tags.list.response", { { "tags", heldTags }, { "can_manage_tags", canManage } }));
        socket.reply("space.tags.assignments",
            FakeWebSocketClient::frame("space.tags.assignments.response",
                { { "assignments", heldAssignments }, { "can_manage_tags", canManage } }));
        // With maxTags at zero or below the limits object stays empty, and maxName is then ignored
        // as well.
        QJsonObject limits;
        if (maxTags > 0)
            limits = { { "max_tags_per_space", maxTags }, { "max_tag_name_length", maxName },
                { "max_permissions_per_tag", 11 }, { "max_target_user_ids_per_request", 50 } };
        // Only this reply takes the delay, so a test can have the tags and assignments arrive
        // while the rights and limits are still on their way. The user's codes are independent of
        // the three listed permissions: space:manage_tags may be held without being in the list.
        socket.reply("space.permissions.catalog",
            FakeWebSocketClient::frame("space.permissions.catalog.response",
                { { "effective_permissions", QJsonArray::fromStringList(codes) }, { "can_manage_tags", canManage },
                    { "tag_limits", limits },
                    { "permissions",
                        QJsonArray { fixtureCatalogueEntry("space:invite_users", "Приглашение участников", "space"),
                            fixtureCatalogueEntry("space:pin_thread", "Закрепление тредов", "chats"),
                            fixtureCatalogueEntry("voice:moderate", "Модерация", "voice") } } },
                catalogueDelayMs));
        // Repeats the codes and the manage flag of the catalogue, so both sources of the rights
        // agree. The user is the one open names as the current user.
        socket.reply("user.space_tags",
            FakeWebSocketClient::frame("user.space_tags.response",
                { { "user_id", "u-alice" }, { "effective_permissions", QJsonArray::fromStringList(codes) },
                    { "can_manage_tags", canManage } }));
    }

    void replyManage(const QJsonObject &payload = {}, qint64 delayMs = 0)
    {
        socket.reply("space.tag.manage", FakeWebSocketClient::frame("space.tag.manage.response", payload, delayMs));
    }
    // A refusal is a frame of the error type with the text under "error", sent in answer to the
    // same request that replyManage accepts.
    void refuseManage(const QString &error, qint64 delayMs = 0)
    {
        socket.reply(
            "space.tag.manage", FakeWebSocketClient::frame("space.tag.manage.error", { { "error", error } }, delayMs));
    }

    // Script the answers before calling this. The clock moves only 10 ms at the end, so a reply
    // with a longer delay is still pending on return.
    void open(int width = 900, bool tagsPanel = true)
    {
        window = std::make_unique<AppNavigator>();
        SpaceMembersScreen::Dependencies deps
            = holders.membersPage(*members, *spaces, *tags, [] { return QStringLiteral("u-alice"); });
        // Has to be set before deps is moved into the screen. The builder captures the fixture and
        // so must not outlive it.
        deps.tagEditorPage = [this](const QString &spaceId, std::optional<SpaceTag> tag,
                                 std::function<void(std::optional<SpaceTag>)> closed) -> QWidget * {
            return TagEditorScreen::build(
                { *tags, *members, holders.images }, spaceId, std::move(tag), std::move(closed));
        };
        screen = new SpaceMembersScreen(std::move(deps), kTagSpace, tagsPanel);
        window->push(screen);
        window->resize(width, 640);
        window->show();
        time.clock.advance(10);
    }

    // Null whenever the page on top is not the editor, so it also tells whether the editor is
    // open.
    TagEditorScreen *editor() const { return qobject_cast<TagEditorScreen *>(window->currentPage()); }

    // Payloads come in the order they were sent, counting from SetUp. A request without a payload
    // yields an empty object, so the size is still the number of requests.
    std::vector<QJsonObject> sent(const QString &type) const
    {
        std::vector<QJsonObject> list;
        for (const auto &request : socket.requests) {
            if (request.type == type)
                list.push_back(request.payload.value_or(QJsonObject()));
        }
        return list;
    }

    // The frame names the space but carries no tags. To show new data after it, change heldTags
    // and call scriptRights first.
    void pushTagsUpdated()
    {
        socket.pushFrame(
            { { "type", "space.tags.updated" }, { "payload", QJsonObject { { "space_id", kTagSpace } } } });
    }
};

} // namespace tag_screens_test
