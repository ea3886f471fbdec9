// The space settings page over the real stack: a scripted server on loopback
// for the link, a loopback HTTP server taking the avatar uploads, and a
// picker that hands over a fixture picture.
#include "../auth/auth_screen_harness.h"
#include "core/time/clock.h"

#include "data/realtime/server_event_router.h"
#include "data/realtime/space_event_rows.h"
#include "data/repositories/file_repository_impl.h"
#include "data/repositories/space_repository_impl.h"
#include "data/repositories/user_repository_impl.h"
#include "domain/events/space_events.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"
#include "domain/use_cases/spaces/update_space_use_case.h"
#include "domain/use_cases/spaces/upload_space_avatar_use_case.h"
#include "domain/use_cases/tags/space_tag_use_cases.h"
#include "domain/use_cases/users/upload_avatar_use_case.h"
#include "event_recorder.h"
#include "fake_http_server.h"
#include "loopback_session.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/screens/calls/soundboard_management/soundboard_management_screen.h"
#include "presentation/screens/spaces/edit_space_screen.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/auth/auth_button.h"
#include "presentation/widgets/auth/auth_text_field.h"
#include "presentation/widgets/common/error_message_banner.h"
#include "presentation/widgets/spaces/space_avatar.h"
#include "presentation/widgets/spaces/space_avatar_section.h"
#include "presentation/widgets/spaces/space_description_field.h"
#include "presentation/widgets/spaces/space_settings_form_actions.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/users/avatar_crop_widget.h"
#include "presentation/widgets/users/image_picker.h"
#include "wait.h"

#include <QBuffer>
#include <QJsonArray>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStackedWidget>

using namespace auth_screens_test;

namespace {

// One object answers both `auth.login` and `user.me`. Its `user_id`, "u-1", is the value the tests
// play against `owner_id`: a space owned by "u-1" is the signed-in user's own, one owned by "u-2"
// is somebody else's.
QJsonObject settingsSignInReply()
{
    return { { "access_token", "acc-1" }, { "refresh_token", "ref-1" }, { "expires_in", 900 },
        { "session_id", "sess-1" }, { "user_id", "u-1" }, { "username", "alice" }, { "email", "alice@example.com" },
        { "email_verified", true } };
}

// Draws a 640x480 PNG in memory: a filled background with a circle on it. The colour makes the
// bytes differ from one call to the next, which the overlapping-uploads test needs to tell the
// second picture from the first.
QByteArray settingsPicture(QColor colour)
{
    QImage image(640, 480, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), colour);
    painter.setBrush(QColor(0xEF, 0x6C, 0x00));
    painter.drawEllipse(QRect(200, 120, 240, 240));
    // Ends painting before the image is encoded; otherwise the painter would stay active on the
    // image until the function returns.
    painter.end();
    QByteArray bytes;
    // The buffer writes straight into `bytes`, so the encoded PNG is in the return value with no
    // copying back.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Stands in for the system's file dialog. The coroutine has nothing to await, so a click on the
// avatar circle leads on to the crop step without anyone choosing a file.
class SettingsPicker : public ImagePicker
{
public:
    QCoro::Task<std::optional<QByteArray>> pickImage(QWidget *) override
    {
        ++picks;
        co_return settingsPicture(QColor(0x2B, 0xA9, 0xB3));
    }
    int picks = 0;
};

// Alice's space "s-1", owned by `ownerId`.
QJsonObject settingsSpaceJson(const QString &ownerId, const QString &avatarUrl = QString())
{
    // These are the stored values the tests measure changes against: the form must show them, a
    // save with untouched fields must send them back, and typing "Дизайн" again counts as no
    // change. Altering a text here means altering the expectations as well.
    return { { "space_id", "s-1" }, { "name", "Дизайн" }, { "slug", "design" }, { "description", "Команда дизайна" },
        { "owner_id", ownerId }, { "avatar_url", avatarUrl } };
}

// Signs a user in over the scripted server and builds the repositories, use cases and providers
// the page needs. A test scripts its replies first, then calls open(), acts on the page's widgets,
// and checks both what is shown and what the server received.
class EditSpaceScreenTest : public ::testing::Test, public LoopbackSession
{
protected:
    void SetUp() override
    {
        // The replies are scripted before start(), so they are in place by the time the client can
        // ask for them.
        server.setHeartbeatReply(true);
        server.script(QStringLiteral("auth.login"), FakeServer::Reply::response(settingsSignInReply()));
        server.script(QStringLiteral("space.pending_invitations"),
            FakeServer::Reply::response({ { "invitations", QJsonArray() } }).persistent());
        server.script(QStringLiteral("user.me"), FakeServer::Reply::response(settingsSignInReply()).persistent());
        config.logger = ApiLogger(LogLevel::error);
        start();
        // Login waits until the provider has settled as signed out, so the attempt does not run
        // into its start-up.
        ASSERT_TRUE(waitUntil([this] { return provider->state() == AuthState::unauthenticated; }));
        ASSERT_TRUE(
            runTask(provider->login(QStringLiteral("alice@example.com"), QStringLiteral("pass-word-1")), 10000));
        ASSERT_EQ(provider->state(), AuthState::authenticated);

        // The router is given its space rows before it is attached to the client, so it is never
        // connected without them.
        addSpaceEventRows(router);
        router.attach(client.get());
        spaceRepository = std::make_shared<SpaceRepositoryImpl>(client.get(), config, config.logger);
        auto users = std::make_shared<UserRepositoryImpl>(client.get(), config, config.logger);
        tags = std::make_unique<SpaceTagsProvider>(std::make_shared<GetSpacePermissionsCatalogUseCase>(spaceRepository),
            std::make_shared<GetSpaceTagAssignmentsUseCase>(spaceRepository),
            std::make_shared<GetSpaceTagsUseCase>(spaceRepository), std::make_shared<GetUserSpaceTagsUseCase>(users),
            std::make_shared<ManageSpaceTagUseCase>(spaceRepository), router);
        files = std::make_shared<FileRepositoryImpl>(client.get(), config, config.logger);
        // Every confirmation names the file it confirms.
        server.script(QStringLiteral("file.confirm_upload"), FakeServer::Reply::handler([](const QJsonObject &request) {
            // The answer is computed from the request because uploads may finish out of order:
            // `file_id` and `request_id` are echoed, so a confirmation of "f-2" that comes ahead
            // of "f-1" still gets its own id back. A fixed reply would confirm the wrong file.
            const QJsonObject payload = request.value("payload").toObject();
            return std::optional<QJsonObject>(
                QJsonObject { { "type", "file.confirm_upload.response" }, { "request_id", request.value("request_id") },
                    { "payload", QJsonObject { { "success", true }, { "file_id", payload.value("file_id") } } } });
        }).persistent());
    }

    void TearDown() override
    {
        // Order matters here. The page was built with `*tags` and `*provider`, so it is replaced
        // by a plain label and its deferred deletion is carried out first; then the tags provider
        // goes, and the session it works over is stopped last.
        ui.navigator->pushAndRemoveAll(new QLabel());
        flushDeletes();
        tags.reset();
        stop();
    }

    // Builds a fresh set of use cases for each page over the fixture's shared repositories, so
    // SetUp must have run. The bus handed to the editor is `spaceBus`, the one the tests record
    // announcements from.
    EditSpaceScreen::Dependencies deps()
    {
        EditSpaceScreen::Dependencies d {
            .editor = { .bus = spaceBus,
                .getMembers = std::make_shared<GetSpaceMembersUseCase>(spaceRepository),
                .updateSpace = std::make_shared<UpdateSpaceUseCase>(spaceRepository),
                .uploadAvatar = std::make_shared<UploadSpaceAvatarUseCase>(
                    uploadSpaceAvatarOver(std::make_shared<UploadAvatarUseCase>(files))) },
            .auth = *provider,
            .tags = *tags,
            .picker = picker,
            .images = images
        };
        // Makes a page builder that notes each opening as "name:spaceId", such as "tags:s-1", and
        // returns a label in place of the real page. The inner lambda copies `name` because it is
        // called long after the outer call has returned.
        const auto page = [this](const QString &name) {
            return [this, name](const QString &spaceId) -> QWidget * {
                opened << name + QLatin1Char(':') + spaceId;
                auto *stand = new QLabel(name);
                stand->setObjectName(name);
                return stand;
            };
        };
        d.reactionPresetsPage = page(QStringLiteral("reactions"));
        d.tagsPage = page(QStringLiteral("tags"));
        d.soundboardPage = page(QStringLiteral("sounds"));
        return d;
    }

    // The signed-in user's role in "s-1" as the member request tells it, and
    // their effective permission codes there.
    void scriptRole(const QString &role, const QStringList &permissions = {})
    {
        // Must be called before open(), since the page asks for the role as it opens. The list
        // holds the signed-in user alone, matching the request, which filters by that user's id.
        server.script(QStringLiteral("space.members"),
            FakeServer::Reply::response({ { "members",
                QJsonArray { QJsonObject { { "user_id", "u-1" }, { "username", "alice" }, { "role", role } } } } }));
        scriptPermissions(permissions);
    }
    // Used by itself when the user owns the space: no member request goes out then, so there is no
    // role to script.
    void scriptPermissions(const QStringList &permissions)
    {
        server.script(QStringLiteral("user.space_tags"),
            FakeServer::Reply::response({ { "user_id", "u-1" },
                { "effective_permissions", QJsonArray::fromStringList(permissions) }, { "can_manage_tags", false } }));
    }

    // Opens the page over a stand-in and waits until the role is known.
    EditSpaceScreen *open(const QJsonObject &space)
    {
        // The named page underneath gives the tests a way to see the settings page close: after a
        // successful save `ui.top()` is "/below" again.
        ui.standIn(QStringLiteral("/below"));
        ui.navigator->pushNamed(QStringLiteral("/below"));
        auto *screen = new EditSpaceScreen(deps(), Space::fromJson(space));
        ui.navigator->push(screen);
        ui.show();
        // The page follows the editor a turn of the event loop later.
        EXPECT_TRUE(waitUntil([screen] {
            return screen->editor()->role() && !screen->editor()->isLoadingRole()
                && screen->views()->currentWidget()
                == (screen->editor()->canEdit() ? screen->formView() : screen->readOnlyView());
        }));
        return screen;
    }

    // One upload address per call, `n` naming the file and the PUT path.
    FakeServer::Reply uploadAddress(int n) const
    {
        // For n = 7 the client is told to PUT to "/put/7?sig=s" and the file is "f-7". The test
        // has to route "/put/7", the path without the query, on the HTTP server itself.
        return FakeServer::Reply::response(
            { { "upload_url", http.url(QStringLiteral("/put/%1?sig=s").arg(n)).toString() },
                { "file_id", QStringLiteral("f-%1").arg(n) }, { "expires_at", 1893456000 } });
    }

    // Picks the fixture, confirms the crop and waits for the upload to end.
    void uploadThroughThePage(EditSpaceScreen *screen)
    {
        // Returns once the crop view is gone, when the upload may still be running; callers that
        // need its result wait for it themselves. A failed ASSERT in here leaves this helper, not
        // the test that called it.
        QTest::mouseClick(screen->avatarSection()->circle(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return screen->cropView() != nullptr; }));
        QTest::mouseClick(screen->cropView()->confirmButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !screen->cropView(); }));
    }

    void screenshots(const QString &name)
    {
        // Saves the window twice, for example as "edit_space_error_light" and
        // "edit_space_error_dark". The theme controller is shared by the whole process, so the
        // light theme is put back for whatever runs next.
        for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
            ThemeController::instance().setBrightness(brightness, false);
            saveScreenshot(&ui.window, name + (brightness == Brightness::dark ? "_dark" : "_light"));
        }
        ThemeController::instance().setBrightness(Brightness::light, false);
    }

    QJsonObject payloadOf(const QString &type, int index = 0) const
    {
        // QList::value() gives a default-built frame when the index is out of range, so asking for
        // a request that was never sent does not read past the end of the list.
        return server.requests(type).value(index).payload();
    }
    QJsonObject lastPayloadOf(const QString &type) const
    {
        // Requests pile up over all the cases of a test, so a loop looks at the newest one. With
        // none sent the result is an empty object, which fails a comparison instead of crashing.
        const QList<FakeServer::Frame> sent = server.requests(type);
        return sent.isEmpty() ? QJsonObject() : sent.last().payload();
    }
    // Counts since the server started, not since the current case began. Loops therefore note the
    // number first and compare against it afterwards.
    qsizetype sentCount(const QString &type) const { return server.requests(type).size(); }

    // One more round trip over the link: the replies to everything sent before
    // it have been read and applied once it is back.
    void roundTrip()
    {
        // The ping needs a reply scripted for each call. Posted events are flushed after it
        // returns, so work that the earlier replies queued on the event loop is done too.
        server.script(QStringLiteral("test.ping"), FakeServer::Reply::response({}));
        ASSERT_TRUE(runTask(client->send(QStringLiteral("test.ping"), QJsonObject(), std::chrono::seconds(5))));
        QCoreApplication::sendPostedEvents();
    }
    QString errorShown(EditSpaceScreen *screen) const
    {
        // A hidden banner counts as no error, even if it still holds an old message. isVisibleTo()
        // asks whether the banner would show together with the page, so the answer does not depend
        // on the window being on screen.
        ErrorMessageBanner *banner = screen->formActions()->errorBanner();
        return banner->isVisibleTo(screen) ? banner->message() : QString();
    }

    FakeHttpServer http;
    EventBus spaceBus;
    ServerEventRouter router;
    std::shared_ptr<SpaceRepositoryImpl> spaceRepository;
    std::unique_ptr<SpaceTagsProvider> tags;
    std::shared_ptr<FileRepositoryImpl> files;
    std::shared_ptr<SettingsPicker> picker = std::make_shared<SettingsPicker>();
    // Members are destroyed in reverse order, so the window declared after this cache, with any
    // page left in it, goes before the cache and the picker do.
    NetworkImageCache images { Clock::instance(), NetworkImageCache::Options {} };
    NavigatorWindow ui { QSize(900, 900) };
    QStringList opened;
};

} // namespace

// What each role sees: the owner edits everything without a role request,
// an admin edits all but the avatar, anyone else gets the summary. The sounds
// entry follows the permission, in both views.
TEST_F(EditSpaceScreenTest, RoleDecidesTheFormAvatarControlsAndEntries)
{
    // One row per kind of user. `form` picks the editable view over the summary, and
    // `avatarControls` is looked at only when `form` is true. An empty `screenshot` means none is
    // taken.
    struct Case
    {
        QString name;
        QString ownerId;
        std::optional<QString> role; // the member request's answer; none for the owner
        QStringList permissions;
        bool form, avatarControls, sounds;
        QString screenshot;
    };
    // The rows keep role and permission apart: the admin gets the form but no sounds entry, since
    // "space:invite_users" does not grant it, while a plain member holding
    // "voice:manage_soundboard" gets the entry in the summary. The unknown role "guest" must end
    // up with what a member without permissions sees.
    const std::vector<Case> cases {
        { "owner", "u-1", std::nullopt, { "space:manage", "voice:manage_soundboard" }, true, true, true,
            "edit_space_owner" },
        { "admin", "u-2", QStringLiteral("admin"), { "space:invite_users" }, true, false, false, "edit_space_admin" },
        { "member with sounds", "u-2", QStringLiteral("member"), { "voice:manage_soundboard" }, false, false, true,
            "edit_space_read_only" },
        { "member", "u-2", QStringLiteral("member"), {}, false, false, false, QString() },
        { "a role nobody knows", "u-2", QStringLiteral("guest"), {}, false, false, false, QString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Each case opens the same space for the same user, so permissions loaded for the previous
        // case are dropped; otherwise they could be taken for this one's.
        tags->clear();
        const qsizetype membersBefore = sentCount(QStringLiteral("space.members"));
        const qsizetype tagsBefore = sentCount(QStringLiteral("user.space_tags"));
        if (c.role)
            scriptRole(*c.role, c.permissions);
        else
            scriptPermissions(c.permissions);
        // The space has an avatar address, so the owner has something to remove and the remove
        // button can be expected.
        EditSpaceScreen *screen = open(settingsSpaceJson(c.ownerId, http.url(QStringLiteral("/none.png")).toString()));
        // open() waits for the role, not for the permissions, so the permission request is awaited
        // separately before its payload is read.
        ASSERT_TRUE(waitUntil([&] { return sentCount(QStringLiteral("user.space_tags")) > tagsBefore; }));
        EXPECT_EQ(lastPayloadOf(QStringLiteral("user.space_tags")),
            (QJsonObject { { "space_id", "s-1" }, { "user_id", "u-1" } }));
        if (c.role) {
            // Exactly one member request, narrowed to the signed-in user, so the role is found
            // without reading the whole member list.
            EXPECT_EQ(sentCount(QStringLiteral("space.members")), membersBefore + 1);
            EXPECT_EQ(lastPayloadOf(QStringLiteral("space.members")),
                (QJsonObject { { "space_id", "s-1" }, { "limit", 100 }, { "filter_user_ids", QJsonArray { "u-1" } } }));
        } else {
            // Ownership is settled by comparing ids, so the owner's page must not ask the server
            // for a role.
            EXPECT_EQ(sentCount(QStringLiteral("space.members")), membersBefore);
        }
        if (c.sounds) {
            ASSERT_TRUE(waitUntil([&] { return tags->permissionsLoaded(); }));
            // The form hears of the loaded permissions a turn later.
            if (c.form) {
                ASSERT_TRUE(waitUntil([&] { return screen->formActions()->soundsEntry()->isVisibleTo(screen); }));
            }
        }
        // The sounds page is opened with this permission checked, never taken for granted.
        EXPECT_EQ(SoundboardManagementScreen::mayManage(*tags, QStringLiteral("s-1")), c.sounds);
        // Permissions belong to one space: having loaded them for "s-1" must not open the sounds
        // page of "s-2".
        EXPECT_FALSE(SoundboardManagementScreen::mayManage(*tags, QStringLiteral("s-2")));

        EXPECT_EQ(screen->title(), "Настройки пространства");
        EXPECT_EQ(screen->views()->currentWidget(), c.form ? screen->formView() : screen->readOnlyView());
        EXPECT_EQ(screen->reactionPresetsButton()->isVisibleTo(screen), c.form);
        EXPECT_EQ(screen->tagsButton()->isVisibleTo(screen), c.form);
        if (c.form) {
            EXPECT_EQ(screen->nameField()->text(), "Дизайн");
            EXPECT_EQ(screen->slugField()->text(), "design");
            EXPECT_EQ(screen->descriptionField()->text(), "Команда дизайна");
            EXPECT_EQ(screen->slugField()->messageLabel()->text(),
                "Используется в URL. Допустимы только строчные буквы, цифры и подчёркивания.");
            // An admin gets the same form, but the circle ignores clicks and shows neither its
            // badge nor the remove button.
            EXPECT_EQ(screen->avatarSection()->circle()->isInteractive(), c.avatarControls);
            EXPECT_EQ(screen->avatarSection()->circle()->badge()->isVisibleTo(screen), c.avatarControls);
            EXPECT_EQ(screen->avatarSection()->removeButton()->isVisibleTo(screen), c.avatarControls);
            EXPECT_EQ(screen->formActions()->soundsEntry()->isVisibleTo(screen), c.sounds);
            // Nothing changed yet.
            EXPECT_FALSE(screen->formActions()->saveButton()->isEnabled());
        } else {
            EXPECT_EQ(screen->readOnlyName()->text(), "Дизайн");
            EXPECT_EQ(screen->readOnlyDescription()->text(), "Команда дизайна");
            EXPECT_EQ(screen->readOnlySoundsEntry()->isVisibleTo(screen), c.sounds);
            EXPECT_EQ(screen->readOnlyAvatar()->avatarSize(), 96);
        }
        if (!c.screenshot.isEmpty())
            screenshots(c.screenshot);

        // The tool pages open for this page's space.
        opened.clear();
        if (c.form) {
            QTest::mouseClick(screen->reactionPresetsButton(), Qt::LeftButton);
            ui.navigator->pop();
            QTest::mouseClick(screen->tagsButton(), Qt::LeftButton);
            ui.navigator->pop();
        }
        if (c.sounds) {
            // The cast gives both branches of the conditional a common type, QWidget pointer.
            QWidget *entry
                = c.form ? static_cast<QWidget *>(screen->formActions()->soundsEntry()) : screen->readOnlySoundsEntry();
            QTest::mouseClick(entry, Qt::LeftButton);
            ui.navigator->pop();
        }
        QStringList expected;
        if (c.form)
            expected << "reactions:s-1"
                     << "tags:s-1";
        if (c.sounds)
            expected << "sounds:s-1";
        EXPECT_EQ(opened, expected);
        // The page is removed and really deleted before the next case, so just one settings page
        // at a time reacts to the tags provider and the server.
        ui.navigator->pushAndRemoveAll(new QLabel());
        flushDeletes();
    }
}

// The read-only page's description stands in when empty; a failed role
// request leaves the summary without its error.
TEST_F(EditSpaceScreenTest, RoleFailureAndEmptyDescriptionShowTheSummary)
{
    server.script(QStringLiteral("space.members"), FakeServer::Reply::error({ { "error", "space not found" } }));
    scriptPermissions({});
    QJsonObject space = settingsSpaceJson(QStringLiteral("u-2"));
    space.insert("description", "");
    EditSpaceScreen *screen = open(space);
    // When the lookup fails the role becomes "member", which grants no editing. That also lets
    // open() finish, since it waits for a role to be set.
    EXPECT_EQ(screen->editor()->role(), QStringLiteral("member"));
    EXPECT_EQ(screen->views()->currentWidget(), screen->readOnlyView());
    EXPECT_EQ(screen->readOnlyDescription()->text(), "Нет описания");
    // The editor keeps the error although the summary does not show it, so the two are checked
    // separately.
    EXPECT_TRUE(screen->editor()->error().has_value());
    EXPECT_FALSE(screen->findChild<ErrorMessageBanner *>()->isVisibleTo(screen->readOnlyView()));
}

// Every save carries all three trimmed texts; the avatar key appears only
// for an uploaded file or a removal (then empty). A successful save closes
// the page with the notice and announces the saved space.
TEST_F(EditSpaceScreenTest, SavesSendTheTextsAndThePendingAvatarChange)
{
    // `act` makes the change on an open page and must leave the save button enabled. `expected` is
    // compared with the whole payload, so a case without "avatar_file_id" also proves that the key
    // was not sent.
    struct Case
    {
        QString name;
        std::function<void(EditSpaceScreen *)> act;
        QJsonObject expected;
    };
    const std::vector<Case> cases {
        { "texts only",
            [](EditSpaceScreen *screen) {
                // The blanks are there to be trimmed: "  Дизайн и UX " must reach the server as
                // "Дизайн и UX".
                screen->nameField()->setText(QStringLiteral("  Дизайн и UX "));
                screen->slugField()->setText(QStringLiteral("design_ux"));
            },
            { { "space_id", "s-1" }, { "name", "Дизайн и UX" }, { "slug", "design_ux" },
                { "description", "Команда дизайна" } } },
        { "removal alone",
            [this](EditSpaceScreen *screen) {
                QTest::mouseClick(screen->avatarSection()->removeButton(), Qt::LeftButton);
                auto *dialog = qobject_cast<AppDialog *>(ModalHost::topModal(&ui.window));
                ASSERT_TRUE(dialog);
                EXPECT_EQ(dialog->title(), "Удалить аватар?");
                EXPECT_EQ(dialog->message(), "Аватар пространства будет удалён после нажатия «Сохранить».");
                screenshots(QStringLiteral("edit_space_remove_avatar"));
                // Dismissing counts as no; then yes.
                ModalHost::dismissTop(&ui.window);
                // Lets the page handle the dismissal before the checks below; without this turn of
                // the event loop they could pass just because nothing had happened yet.
                QCoreApplication::processEvents();
                EXPECT_FALSE(screen->editor()->avatarRemovalPending());
                EXPECT_FALSE(screen->canSave());
                QTest::mouseClick(screen->avatarSection()->removeButton(), Qt::LeftButton);
                dialog = qobject_cast<AppDialog *>(ModalHost::topModal(&ui.window));
                ASSERT_TRUE(dialog);
                QTest::mouseClick(buttonWithText(dialog, QStringLiteral("Удалить")), Qt::LeftButton);
                // Confirming only marks the avatar for removal. The note appears, the picture
                // leaves the circle and the save button is enabled, while the server hears of it
                // with the save, as an empty "avatar_file_id".
                ASSERT_TRUE(waitUntil([&] { return screen->avatarSection()->removalNote()->isVisibleTo(screen); }));
                EXPECT_TRUE(screen->editor()->avatarRemovalPending());
                EXPECT_EQ(screen->avatarSection()->removalNote()->text(), "Аватар будет удалён после сохранения");
                EXPECT_FALSE(screen->avatarSection()->circle()->avatar()->isShowingImage());
                EXPECT_TRUE(screen->formActions()->saveButton()->isEnabled());
            },
            { { "space_id", "s-1" }, { "name", "Дизайн" }, { "slug", "design" }, { "description", "Команда дизайна" },
                { "avatar_file_id", "" } } },
        { "new avatar",
            [this](EditSpaceScreen *screen) {
                // The number ties the case together: address 7 leads to the PUT on "/put/7" and to
                // the id "f-7" expected in the save.
                server.script(QStringLiteral("file.get_upload_url"), uploadAddress(7));
                http.route(QStringLiteral("/put/7"), FakeHttpServer::Response::empty(200));
                uploadThroughThePage(screen);
                ASSERT_TRUE(waitUntil(
                    [&] {
                        // Both are awaited because the button follows the editor a little later;
                        // the id alone could be set while the button is still disabled.
                        return screen->editor()->uploadedAvatarFileId().has_value()
                            && screen->formActions()->saveButton()->isEnabled();
                    },
                    10000));
                EXPECT_TRUE(screen->avatarSection()->circle()->isShowingPreview());
                screen->descriptionField()->setText(QStringLiteral("  Новая команда\n"));
            },
            { { "space_id", "s-1" }, { "name", "Дизайн" }, { "slug", "design" }, { "description", "Новая команда" },
                { "avatar_file_id", "f-7" } } },
    };
    // Records from the same bus the editor announces on, and is cleared for each case so that
    // exactly one update can be expected.
    EventRecorder announced(spaceBus);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        tags->clear();
        announced.clear();
        scriptPermissions({});
        EditSpaceScreen *screen
            = open(settingsSpaceJson(QStringLiteral("u-1"), http.url(QStringLiteral("/a.png")).toString()));
        c.act(screen);
        ASSERT_TRUE(screen->formActions()->saveButton()->isEnabled());
        // The reply is the saved space, made from the expected request: "avatar_file_id" belongs
        // to the request alone and is taken out, while the owner, which the request does not
        // carry, is added.
        QJsonObject saved = c.expected;
        saved.remove("avatar_file_id");
        saved.insert("owner_id", "u-1");
        server.script(QStringLiteral("space.update"), FakeServer::Reply::response({ { "space", saved } }));
        QTest::mouseClick(screen->formActions()->saveButton(), Qt::LeftButton);
        // The page closes after the reply has been handled, so finding the page below on top means
        // the save succeeded. The notice is then looked for on the window, which outlives the
        // page.
        ASSERT_TRUE(waitUntil([&] { return ui.top() == QStringLiteral("/below"); }, 10000));
        EXPECT_EQ(lastPayloadOf(QStringLiteral("space.update")), c.expected);
        ASSERT_TRUE(SnackBarHost::of(&ui.window)->current());
        EXPECT_EQ(SnackBarHost::of(&ui.window)->current()->text(), "Пространство обновлено");
        EXPECT_EQ(SnackBarHost::of(&ui.window)->current()->kind(), SnackBarKind::success);
        // The announcement is awaited by itself, as it need not have been delivered by the time
        // the page closes.
        ASSERT_TRUE(waitUntil([&] { return announced.count<SpaceUpdatedEvent>() == 1; }));
        EXPECT_EQ(announced.last<SpaceUpdatedEvent>()->space.name(), c.expected.value("name").toString());
        ui.navigator->pushAndRemoveAll(new QLabel());
        flushDeletes();
    }
}

// Editing back to the stored value leaves nothing to save; a save while an
// upload runs cannot be pressed, and the controls hide meanwhile.
TEST_F(EditSpaceScreenTest, SaveFollowsChangesAndWaitsForTheUpload)
{
    scriptPermissions({});
    EditSpaceScreen *screen = open(settingsSpaceJson(QStringLiteral("u-1")));
    AuthButton *save = screen->formActions()->saveButton();
    EXPECT_FALSE(save->isEnabled());
    // A single typed character is enough to make the name differ from the stored one and enable
    // the save.
    typeText(screen->nameField()->lineEdit(), QStringLiteral("!"));
    EXPECT_TRUE(save->isEnabled());
    // The comparison uses the trimmed text, so "Дизайн  " equals the stored "Дизайн" and there is
    // again nothing to save.
    screen->nameField()->setText(QStringLiteral("Дизайн  "));
    EXPECT_FALSE(save->isEnabled());

    // The PUT is answered late, so the upload is seen running.
    server.script(QStringLiteral("file.get_upload_url"), uploadAddress(3));
    // The 600 ms delay has to outlast the checks on the running upload; with an immediate answer
    // the upload could be over before they are made.
    http.route(QStringLiteral("/put/3"), FakeHttpServer::Response::empty(200).after(600));
    uploadThroughThePage(screen);
    ASSERT_TRUE(screen->editor()->isUploadingAvatar());
    // The editor knows of the upload at once, the circle a little later, so the second is awaited
    // where the first is simply asserted.
    ASSERT_TRUE(waitUntil([&] { return screen->avatarSection()->circle()->isUploading(); }));
    // A changed name would enable the save by itself, so the disabled button that follows can be
    // put down to the upload.
    screen->nameField()->setText(QStringLiteral("Другое"));
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(screen->avatarSection()->circle()->isInteractive());
    EXPECT_FALSE(screen->avatarSection()->removeButton()->isVisibleTo(screen));
    EXPECT_TRUE(screen->avatarSection()->circle()->isUploading());
    screenshots(QStringLiteral("edit_space_uploading"));
    // No further edit is made here: the end of the upload alone must enable the button. The last
    // check shows that uploading a picture does not save the space by itself.
    ASSERT_TRUE(waitUntil([&] { return save->isEnabled(); }, 10000));
    EXPECT_FALSE(screen->editor()->isUploadingAvatar());
    EXPECT_TRUE(server.requests(QStringLiteral("space.update")).isEmpty());
}

// Of two uploads that overlap, the one started last decides what the circle
// shows and what the save attaches, though the first one ends later.
TEST_F(EditSpaceScreenTest, TheLaterOfTwoOverlappingUploadsWins)
{
    scriptPermissions({});
    EditSpaceScreen *screen = open(settingsSpaceJson(QStringLiteral("u-1")));
    // Scripted replies are used in the order of the requests. The first upload gets address 1 half
    // a second late and the second gets address 2 at once, so the second overtakes the first.
    server.script(QStringLiteral("file.get_upload_url"), uploadAddress(1).after(500));
    server.script(QStringLiteral("file.get_upload_url"), uploadAddress(2));
    http.route(QStringLiteral("/put/1"), FakeHttpServer::Response::empty(200));
    http.route(QStringLiteral("/put/2"), FakeHttpServer::Response::empty(200));
    uploadThroughThePage(screen);
    // Makes sure the first upload is still under way when the second starts; otherwise the two
    // would not overlap.
    ASSERT_TRUE(screen->editor()->isUploadingAvatar());
    const QByteArray second = settingsPicture(Qt::darkRed);
    // Started on the editor directly because the circle takes no clicks during an upload. The
    // returned task is kept in a variable for the rest of the test, though its result is read from
    // the editor's state instead.
    auto later = screen->editor()->uploadAvatar(second);
    Q_UNUSED(later)
    ASSERT_TRUE(waitUntil([&] { return server.requests(QStringLiteral("file.confirm_upload")).size() == 2; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return !screen->editor()->isUploadingAvatar(); }));
    roundTrip(); // the first upload's late answer, too
    // Proves that the race took place: "f-2" was confirmed first and "f-1" after it. Had the order
    // been the other way round, a rule of "the last to finish wins" would pass as well.
    EXPECT_EQ(payloadOf(QStringLiteral("file.confirm_upload"), 0).value("file_id"), "f-2");
    EXPECT_EQ(screen->editor()->uploadedAvatarFileId(), QStringLiteral("f-2"));
    // The preview bytes must belong to the same upload as the id; otherwise the user would see one
    // picture and save another.
    EXPECT_EQ(screen->editor()->pendingAvatarBytes(), second);
    // The upload that lost is dropped quietly and must not leave an error behind.
    EXPECT_FALSE(screen->editor()->error());

    server.script(QStringLiteral("space.update"),
        FakeServer::Reply::response({ { "space", settingsSpaceJson(QStringLiteral("u-1")) } }));
    QTest::mouseClick(screen->formActions()->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return ui.top() == QStringLiteral("/below"); }, 10000));
    EXPECT_EQ(payloadOf(QStringLiteral("space.update")).value("avatar_file_id"), "f-2");
}

// Field checks stop the save with their own texts; refusals of the update
// and of the upload show their texts in the error box and keep the input.
TEST_F(EditSpaceScreenTest, ErrorsShowWithTheirTexts)
{
    scriptPermissions({});
    EditSpaceScreen *screen = open(settingsSpaceJson(QStringLiteral("u-1")));

    // Three inputs and the text expected under each field. An empty expected text means no error,
    // because the checks turn a missing error into an empty string.
    struct Field
    {
        QString name, slug, description, nameError, slugError, descriptionError;
    };
    // The second row is one character over each limit: 101 for the name, 65 for the slug and 501
    // for the description. Its slug uses allowed letters, so length is its sole failing. The third
    // row has a valid name and trips over the capital in "Design".
    const std::vector<Field> fields {
        { QString(), QString(), QString(), "Название пространства обязательно", "Slug обязателен", QString() },
        { QString(101, QChar(u'я')), QString(65, QLatin1Char('a')), QString(501, QLatin1Char('d')),
            "Название пространства должно быть менее 100 символов", "Slug должен быть менее 64 символов",
            "Описание должно быть менее 500 символов" },
        { QStringLiteral("Ок"), QStringLiteral("Design"), QString(), QString(),
            "Slug может содержать только строчные буквы, цифры и подчёркивание", QString() },
    };
    for (const Field &f : fields) {
        SCOPED_TRACE(f.nameError.toStdString() + f.slugError.toStdString());
        screen->nameField()->setText(f.name);
        screen->slugField()->setText(f.slug);
        screen->descriptionField()->setText(f.description);
        // No reply to `space.update` is scripted for these rows, as none of them may reach the
        // server; the count of exactly one request further down confirms it.
        QTest::mouseClick(screen->formActions()->saveButton(), Qt::LeftButton);
        EXPECT_EQ(screen->nameField()->errorText().value_or(QString()), f.nameError);
        EXPECT_EQ(screen->slugField()->errorText().value_or(QString()), f.slugError);
        EXPECT_EQ(screen->descriptionField()->errorText().value_or(QString()), f.descriptionError);
    }
    // The bounds themselves pass.
    screen->nameField()->setText(QString(100, QChar(u'я')));
    screen->slugField()->setText(QString(64, QLatin1Char('a')));
    screen->descriptionField()->setText(QString(500, QLatin1Char('d')));
    // With 100, 64 and 500 characters the field checks let the save through, so the refusal now
    // comes from the server. It shows in the error box, and the field errors left by the earlier
    // rows must be gone.
    server.script(QStringLiteral("space.update"), FakeServer::Reply::error({ { "error", "space not found" } }));
    QTest::mouseClick(screen->formActions()->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !errorShown(screen).isEmpty(); }, 10000));
    EXPECT_FALSE(screen->nameField()->errorText());
    EXPECT_FALSE(screen->slugField()->errorText());
    EXPECT_FALSE(screen->descriptionField()->errorText());
    EXPECT_EQ(errorShown(screen), "Space not found");
    EXPECT_TRUE(server.requests(QStringLiteral("space.update")).size() == 1);

    // `serverError` is what the server sends and `shown` is what the box must say.
    struct Refusal
    {
        QString serverError, shown;
    };
    // Known refusals are reworded for the user, for example "slug already exists" becomes "This
    // slug is already taken by another space". An unknown one, "disk on fire", is passed on
    // unchanged.
    const std::vector<Refusal> refusals {
        { "permission denied", "Only space owner can perform this action" },
        { "slug already exists", "This slug is already taken by another space" },
        { "invalid slug format", "Invalid slug format. Use only lowercase letters, numbers, and underscores" },
        { "disk on fire", "disk on fire" },
    };
    screen->nameField()->setText(QStringLiteral("Дизайн 2"));
    screen->slugField()->setText(QStringLiteral("design_2"));
    screen->descriptionField()->setText(QString());
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.serverError.toStdString());
        server.script(QStringLiteral("space.update"), FakeServer::Reply::error({ { "error", r.serverError } }));
        const qsizetype before = server.requests(QStringLiteral("space.update")).size();
        QTest::mouseClick(screen->formActions()->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil(
            [&] {
                // The request count is checked along with the text because the box may still hold
                // the previous refusal; the text alone would not show that this save was answered.
                return server.requests(QStringLiteral("space.update")).size() > before && errorShown(screen) == r.shown;
            },
            10000));
        // A refused save leaves the user on the page with the typed name intact, ready to try
        // again.
        EXPECT_EQ(ui.navigator->currentPage(), screen);
        EXPECT_EQ(screen->nameField()->text(), "Дизайн 2");
    }
    screenshots(QStringLiteral("edit_space_error"));

    // Only blanks pass the field check; the update's own check refuses them before sending.
    const qsizetype sent = server.requests(QStringLiteral("space.update")).size();
    screen->nameField()->setText(QStringLiteral("   "));
    QTest::mouseClick(screen->formActions()->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return errorShown(screen) == "Space name cannot be empty"; }));
    EXPECT_EQ(server.requests(QStringLiteral("space.update")).size(), sent);

    // The storage refuses the picture: the circle falls back, the box says why.
    server.script(QStringLiteral("file.get_upload_url"), uploadAddress(4));
    // Only the PUT fails: the address request is answered normally, so the error must come from
    // the storage step and carry its status, 403.
    http.route(QStringLiteral("/put/4"), FakeHttpServer::Response::empty(403));
    uploadThroughThePage(screen);
    // The box still holds the blank-name error until the upload fails.
    ASSERT_TRUE(waitUntil([&] { return errorShown(screen) == "S3 upload failed with status 403"; }, 10000))
        << errorShown(screen).toStdString();
    EXPECT_FALSE(screen->avatarSection()->circle()->isShowingPreview());
}

// Replies of the wrong shape end as errors, never as a broken page.
TEST_F(EditSpaceScreenTest, SurvivesAServerSendingNonsense)
{
    // `permissions` is a plain JSON value rather than a list, so that a string or a null can be
    // sent where a list belongs.
    struct Case
    {
        QString name;
        QJsonObject members;
        QJsonValue permissions;
    };
    // In the first row the permission is the right code but a bare string instead of a list, and
    // it must not count as granted. The others put numbers where a member and a code belong, or
    // give an object as the role and null as the permissions.
    const std::vector<Case> cases {
        { "members not a list", { { "members", "everyone" } }, "voice:manage_soundboard" },
        { "a member that is a number", { { "members", QJsonArray { 42 } } }, QJsonArray { 7 } },
        { "a role that is an object", { { "members", QJsonArray { QJsonObject { { "role", QJsonObject {} } } } } },
            QJsonValue() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        tags->clear();
        const qsizetype tagsBefore = sentCount(QStringLiteral("user.space_tags"));
        server.script(QStringLiteral("space.members"), FakeServer::Reply::response(c.members));
        server.script(QStringLiteral("user.space_tags"),
            FakeServer::Reply::response({ { "user_id", "u-1" }, { "effective_permissions", c.permissions } }));
        // The owner is someone else, so the page does ask for the role and receives the malformed
        // answer. open() still expects a role to be settled in the end.
        EditSpaceScreen *screen = open(settingsSpaceJson(QStringLiteral("u-2")));
        ASSERT_TRUE(waitUntil([&] { return sentCount(QStringLiteral("user.space_tags")) > tagsBefore; }));
        // By now the permission reply has been read and applied, so the missing sounds entry is a
        // result of its content and not of checking too early.
        roundTrip();
        EXPECT_EQ(screen->views()->currentWidget(), screen->readOnlyView());
        EXPECT_FALSE(screen->readOnlySoundsEntry()->isVisibleTo(screen));
        ui.navigator->pushAndRemoveAll(new QLabel());
        flushDeletes();
    }

    // Saves answered with nonsense fail with an error and keep the page; no
    // update is announced and nothing says the space was saved.
    tags->clear();
    scriptPermissions({});
    EditSpaceScreen *screen = open(settingsSpaceJson(QStringLiteral("u-1")));
    screen->nameField()->setText(QStringLiteral("Новое имя"));
    EventRecorder announced { spaceBus };
    // Builds the whole frame by hand so that the payload can be a string, a list or a number,
    // where Reply::response() is used with objects.
    const auto replyWithPayload = [](const QJsonValue &payload) {
        return FakeServer::Reply::frame({ { "type", "space.update.response" }, { "payload", payload } });
    };
    // From nearly right to plainly wrong: a space given as a string, a space whose name is a list,
    // then payloads that are a string, a list and a number. The list even wraps a valid space,
    // which must still not be accepted.
    const std::vector<FakeServer::Reply> replies {
        FakeServer::Reply::response({ { "space", "s-1" } }),
        FakeServer::Reply::response({ { "space", QJsonObject { { "name", QJsonArray { 1 } } } } }),
        replyWithPayload(QStringLiteral("saved")),
        replyWithPayload(QJsonArray { settingsSpaceJson(QStringLiteral("u-1")) }),
        replyWithPayload(7),
    };
    for (const FakeServer::Reply &reply : replies) {
        server.script(QStringLiteral("space.update"), reply);
        const qsizetype before = server.requests(QStringLiteral("space.update")).size();
        QTest::mouseClick(screen->formActions()->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil(
            [&] {
                // Waits for this save to be sent and to have ended, since the error from the
                // previous reply may still be in the box and starts with the same words.
                return server.requests(QStringLiteral("space.update")).size() > before && !screen->editor()->isSaving();
            },
            10000));
        EXPECT_EQ(ui.navigator->currentPage(), screen);
        EXPECT_TRUE(errorShown(screen).startsWith("Failed to update space: ")) << errorShown(screen).toStdString();
        EXPECT_EQ(screen->nameField()->text(), "Новое имя");
        // The field keeps what was typed while the editor keeps the stored name, so a bad reply
        // changes neither the input nor the known state of the space.
        EXPECT_EQ(screen->editor()->space().name(), "Дизайн");
        // There may be no notice at all, so the pointer is tested before its text is compared.
        const SnackBar *notice = SnackBarHost::of(&ui.window)->current();
        EXPECT_FALSE(notice && notice->text() == EditSpaceScreen::kSavedNotice);
    }
    // Delivers whatever is still queued before counting, so an update announced by mistake would
    // be seen here.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(announced.count<SpaceUpdatedEvent>(), 0);
}
