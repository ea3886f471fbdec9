// The create-space form over the real stack: a scripted server on loopback
// for the link, a loopback HTTP server taking the avatar's PUT, and a picker
// that hands over a fixture picture.
#include "../auth/auth_screen_harness.h"
#include "core/time/clock.h"
#include "space_selector_probe.h"

#include "data/realtime/server_event_router.h"
#include "data/repositories/file_repository_impl.h"
#include "data/repositories/space_repository_impl.h"
#include "domain/events/space_events.h"
#include "domain/use_cases/spaces/create_space_use_case.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"
#include "domain/use_cases/spaces/invite_member_use_case.h"
#include "domain/use_cases/spaces/load_spaces_use_case.h"
#include "domain/use_cases/spaces/update_space_use_case.h"
#include "domain/use_cases/spaces/upload_space_avatar_use_case.h"
#include "domain/use_cases/users/upload_avatar_use_case.h"
#include "fake_http_server.h"
#include "loopback_session.h"
#include "main_screen_holders.h"
#include "presentation/providers/connection_status_provider.h"
#include "presentation/providers/new_space_avatar_provider.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/screens/main/main_screen.h"
#include "presentation/screens/spaces/create_space_screen.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/auth/auth_button.h"
#include "presentation/widgets/auth/auth_text_field.h"
#include "presentation/widgets/auth/verification_banner.h"
#include "presentation/widgets/common/error_message_banner.h"
#include "presentation/widgets/spaces/space_avatar_section.h"
#include "presentation/widgets/spaces/space_description_field.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/users/avatar_crop_widget.h"
#include "presentation/widgets/users/image_picker.h"
#include "wait.h"

#include <QBuffer>
#include <QJsonArray>
#include <QPainter>
#include <QPlainTextEdit>

using namespace auth_screens_test;

namespace {

// A signed-in loopback session carries the space and file repositories, and deps() hands the
// providers built on them to the form under test. Pressing the create button sends space.create;
// with a picture chosen, it goes on to file.get_upload_url, a PUT to the HTTP server,
// file.confirm_upload and space.update. The replies have to be scripted before the press, and the
// tests then read what both servers recorded. Pages must be gone before the providers are reset,
// and the providers before the session stops.
QJsonObject signInReply()
{
    return { { "access_token", "acc-1" }, { "refresh_token", "ref-1" }, { "expires_in", 900 },
        { "session_id", "sess-1" }, { "user_id", "u-1" }, { "username", "alice" }, { "email", "alice@example.com" },
        { "email_verified", true } };
}

QByteArray fixturePicture()
{
    // The picture is wider than it is high, so a square avatar can only come out of it by
    // cropping. A QImage of this kind starts with undefined pixels, which the fill below covers
    // completely.
    QImage image(640, 480, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor(0x2B, 0xA9, 0xB3));
    painter.setBrush(QColor(0xEF, 0x6C, 0x00));
    painter.drawEllipse(QRect(200, 120, 240, 240));
    // Ends the painting before the image is saved, so the painter no longer holds it when it is
    // read.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Encoded as JPEG on purpose for the checks: the upload is expected as PNG, so the original
    // bytes passed through unchanged would be noticed.
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

class FixturePicker : public ImagePicker
{
public:
    // Answers without opening a dialog and without suspending; the parent widget is ignored.
    QCoro::Task<std::optional<QByteArray>> pickImage(QWidget *) override
    {
        ++picks;
        co_return fixturePicture();
    }
    int picks = 0;
};

class CreateSpaceScreenTest : public ::testing::Test, public LoopbackSession
{
protected:
    void SetUp() override
    {
        server.setHeartbeatReply(true);
        // The sign-in answer also serves user.me below, so both describe the same user, and its
        // verified email keeps the form's verification banner hidden.
        server.script(QStringLiteral("auth.login"), FakeServer::Reply::response(signInReply()));
        server.script(QStringLiteral("space.pending_invitations"),
            FakeServer::Reply::response({ { "invitations", QJsonArray() } }).persistent());
        server.script(QStringLiteral("user.me"), FakeServer::Reply::response(signInReply()).persistent());
        config.logger = ApiLogger(LogLevel::error);
        start();
        // Login starts only once the provider has reported that nobody is signed in, so it does
        // not run into the start-up check.
        ASSERT_TRUE(waitUntil([this] { return provider->state() == AuthState::unauthenticated; }));
        ASSERT_TRUE(
            runTask(provider->login(QStringLiteral("alice@example.com"), QStringLiteral("pass-word-1")), 10000));
        // The repositories below are built over the client of this session, so a sign-in that did
        // not succeed ends the set-up here.
        ASSERT_EQ(provider->state(), AuthState::authenticated);

        router.attach(client.get());
        spaceRepository = std::make_shared<SpaceRepositoryImpl>(client.get(), config, config.logger);
        // Bus and router are the fixture's own, so a test can publish an event on spaceBus and
        // have this provider react to it.
        spaces = std::make_unique<SpacesProvider>(manager.get(), std::make_shared<CreateSpaceUseCase>(spaceRepository),
            spaceBus, std::make_shared<LoadSpacesUseCase>(spaceRepository), storage, router);
        files = std::make_shared<FileRepositoryImpl>(client.get(), config, config.logger);
        uploadAvatar = std::make_shared<UploadSpaceAvatarUseCase>(
            uploadSpaceAvatarOver(std::make_shared<UploadAvatarUseCase>(files)));
        updateSpace = std::make_shared<UpdateSpaceUseCase>(spaceRepository);
    }

    void TearDown() override
    {
        // Replaces every page with an empty label. The forms work on the auth and spaces
        // providers, so they have to leave before those go.
        ui.navigator->pushAndRemoveAll(new QLabel());
        flushDeletes();
        // Dropped before stop(), while the manager and the client it was built on still exist.
        spaces.reset();
        stop();
    }

    void loadSpaces(const QJsonArray &list)
    {
        // The list arrives through the provider's real load, so its state is what a server answer
        // would leave and not something set by hand.
        server.script(QStringLiteral("space.list"), FakeServer::Reply::response({ { "spaces", list } }));
        ASSERT_TRUE(runTask(spaces->loadSpaces(), 10000));
    }

    CreateSpaceScreen::Dependencies deps()
    {
        // Each call makes a new avatar provider, because the form takes it over through a
        // unique_ptr. The rest belongs to the fixture and must outlive the page.
        return CreateSpaceScreen::Dependencies {
            .auth = *provider,
            .spaces = *spaces,
            .avatar = std::make_unique<NewSpaceAvatarProvider>(uploadAvatar, updateSpace),
            .picker = picker,
            .images = images,
        };
    }

    // Replies for a creation of "s-9" and the three upload steps.
    void scriptCreation(const QString &name)
    {
        // The reply to file.get_upload_url is left out here, because the tests answer it
        // differently; one that chooses a picture has to script it before pressing create.
        server.script(QStringLiteral("space.create"),
            FakeServer::Reply::response({ { "space_id", "s-9" }, { "name", name }, { "owner_id", "u-1" } }));
        server.script(QStringLiteral("file.confirm_upload"),
            FakeServer::Reply::response({ { "success", true }, { "file_id", "f-9" } }));
        server.script(QStringLiteral("space.update"),
            FakeServer::Reply::response(
                { { "space", QJsonObject { { "space_id", "s-9" }, { "name", name }, { "avatar_url", "" } } } }));
        http.route(QStringLiteral("/put/9"), FakeHttpServer::Response::empty(200));
    }
    QJsonObject uploadPayload() const
    {
        // The address carries a query, but the route is registered as plain "/put/9"; the request
        // is still counted under that path.
        return { { "upload_url", http.url(QStringLiteral("/put/9?sig=s")).toString() }, { "file_id", "f-9" },
            { "expires_at", 1893456000 } };
    }
    FakeServer::Reply uploadAddress() const { return FakeServer::Reply::response(uploadPayload()); }

    void fillIn(CreateSpaceScreen *screen, const QString &name, const QString &description)
    {
        typeText(screen->nameField()->lineEdit(), name);
        // Focus moves to the editor before the keys are sent, as it would when a user goes on to
        // the second field.
        screen->descriptionField()->editor()->setFocus();
        typeText(screen->descriptionField()->editor(), description);
    }

    QJsonObject payloadOf(const QString &type, int index = 0) const
    {
        // value() gives a default request when the index is out of range, so a request that was
        // not sent fails the comparison instead of reading past the end of the list.
        return server.requests(type).value(index).payload();
    }

    FakeHttpServer http;
    // The first test publishes on this bus to stage a list load that arrives in the middle of a
    // creation.
    EventBus spaceBus;
    ServerEventRouter router;
    std::shared_ptr<SpaceRepositoryImpl> spaceRepository;
    std::unique_ptr<SpacesProvider> spaces;
    std::shared_ptr<FileRepositoryImpl> files;
    std::shared_ptr<UploadSpaceAvatarUseCase> uploadAvatar;
    std::shared_ptr<UpdateSpaceUseCase> updateSpace;
    // Kept by the fixture as well as the form, so a test can read the number of picks afterwards.
    std::shared_ptr<FixturePicker> picker = std::make_shared<FixturePicker>();
    NetworkImageCache images { Clock::instance(), NetworkImageCache::Options {} };
    NavigatorWindow ui { QSize(900, 860) };
    // Outlive the main screen, which the tear-down removes first.
    std::optional<MainScreenHolders> mainScreenHolders;
};

} // namespace

// Create, then upload the cropped avatar and attach it to the space just
// created, even though a list load moved the current space meanwhile.
TEST_F(CreateSpaceScreenTest, CreatesTheSpaceThenAttachesTheCroppedAvatarToIt)
{
    loadSpaces({ QJsonObject { { "space_id", "s-1" }, { "name", "Дизайн" } } });
    // A page with a known name lies below the form, so the tests can tell that the form closed
    // itself when "/below" is on top again.
    ui.standIn(QStringLiteral("/below"));
    ui.navigator->pushNamed(QStringLiteral("/below"));
    // The second argument is closeOnSuccess: this form leaves the navigator once the space has
    // been created.
    auto *screen = new CreateSpaceScreen(deps(), true);
    ui.navigator->push(screen);
    ui.show();
    EXPECT_FALSE(screen->verificationBanner()->isVisibleTo(screen));
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        ThemeController::instance().setBrightness(brightness, false);
        saveScreenshot(
            &ui.window, QStringLiteral("create_space_empty_") + (brightness == Brightness::dark ? "dark" : "light"));
    }
    ThemeController::instance().setBrightness(Brightness::light, false);

    QTest::mouseClick(screen->avatarCircle(), Qt::LeftButton);
    // Picking runs as a coroutine, so the crop view may appear only after the click has returned.
    ASSERT_TRUE(waitUntil([&] { return screen->cropView() != nullptr; }));
    EXPECT_EQ(picker->picks, 1);
    EXPECT_TRUE(screen->isCropping());
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        ThemeController::instance().setBrightness(brightness, false);
        saveScreenshot(
            &ui.window, QStringLiteral("create_space_cropping_") + (brightness == Brightness::dark ? "dark" : "light"));
    }
    ThemeController::instance().setBrightness(Brightness::light, false);
    screen->cropView()->slider()->setValue(150);
    QTest::mouseClick(screen->cropView()->confirmButton(), Qt::LeftButton);
    // Waits for both halves of the change, the picture taken over and the crop view removed; the
    // preview is checked only after that.
    ASSERT_TRUE(waitUntil([&] { return screen->avatarBytes().has_value() && !screen->cropView(); }));
    EXPECT_TRUE(screen->avatarCircle()->isShowingPreview());
    EXPECT_TRUE(screen->clearAvatarButton()->isVisibleTo(screen));

    // Typed with blanks around it, while the request further down is expected to carry just "Ops".
    fillIn(screen, QStringLiteral("  Ops  "), QStringLiteral("Команда"));
    scriptCreation(QStringLiteral("Ops"));
    // A list load that lacks the new space lands while the avatar is on its way.
    server.script(QStringLiteral("file.get_upload_url"), FakeServer::Reply::handler([this](const QJsonObject &request) {
        // Runs while the form waits for its upload address, after s-9 was created. The list holds
        // only s-1, so the current space moves there, and an avatar sent to the current space
        // would land on the wrong one.
        spaceBus.publish<SpacesLoadedEvent>(
            QList<Space> { Space::fromJson(QJsonObject { { "space_id", "s-1" }, { "name", "Дизайн" } }) });
        // A handler builds the whole message itself, so it has to copy the request_id, by which
        // the client matches an answer to its request.
        QJsonObject reply { { "type", "file.get_upload_url.response" }, { "request_id", request.value("request_id") },
            { "payload", uploadPayload() } };
        return std::optional<QJsonObject>(reply);
    }));
    QTest::mouseClick(screen->createButton(), Qt::LeftButton);
    // Several round trips and the PUT lie between the press and the closing page, hence the longer
    // limit.
    ASSERT_TRUE(waitUntil([&] { return ui.top() == QStringLiteral("/below"); }, 10000));

    EXPECT_EQ(
        payloadOf(QStringLiteral("space.create")), (QJsonObject { { "name", "Ops" }, { "description", "Команда" } }));
    const QJsonObject reserved = payloadOf(QStringLiteral("file.get_upload_url"));
    EXPECT_EQ(reserved.value("file_name"), "space_avatar.png");
    EXPECT_EQ(reserved.value("file_type"), "space_avatar");
    EXPECT_EQ(reserved.value("mime_type"), "image/png");
    EXPECT_EQ(reserved.value("space_id"), "s-9");
    ASSERT_EQ(http.requestCount(QStringLiteral("/put/9")), 1);
    // The 640 by 480 JPEG has become a 512 by 512 PNG, so what was sent is the cropped picture and
    // not the picked file.
    EXPECT_EQ(QImage::fromData(http.requests().first().body, "PNG").size(), QSize(512, 512));
    EXPECT_EQ(payloadOf(QStringLiteral("file.confirm_upload")).value("space_id"), "s-9");
    // The whole payload is compared: the id from space.create and the file id from the upload,
    // with nothing else in the update.
    EXPECT_EQ(payloadOf(QStringLiteral("space.update")),
        (QJsonObject { { "space_id", "s-9" }, { "avatar_file_id", "f-9" } }));
    // The load did move the current space; the avatar went to the new one all the same.
    ASSERT_TRUE(spaces->currentSpace());
    EXPECT_EQ(spaces->currentSpace()->spaceId(), "s-1");
}

// The form checks its fields itself, shows the store's error, and a failed
// avatar leaves the created space standing with a notice.
TEST_F(CreateSpaceScreenTest, FieldChecksStoreErrorsAndAvatarFailure)
{
    loadSpaces({ QJsonObject { { "space_id", "s-1" }, { "name", "Дизайн" } } });
    ui.standIn(QStringLiteral("/below"));
    ui.navigator->pushNamed(QStringLiteral("/below"));
    auto *screen = new CreateSpaceScreen(deps(), true);
    ui.navigator->push(screen);
    ui.show();

    struct Check
    {
        QString name, description, nameError, descriptionError;
    };
    // The second row goes one past each limit, 101 and 501 characters, and both errors must show
    // at once. In the first row the empty description is accepted, so only the name is marked.
    const std::vector<Check> checks {
        { QString(), QString(), QStringLiteral("Название пространства обязательно"), QString() },
        { QString(101, QChar(u'я')), QString(501, QLatin1Char('d')),
            QStringLiteral("Название пространства должно быть не более 100 символов"),
            QStringLiteral("Описание должно быть не более 500 символов") },
    };
    for (const Check &c : checks) {
        SCOPED_TRACE(c.nameError.toStdString());
        screen->nameField()->setText(c.name);
        screen->descriptionField()->setText(c.description);
        QTest::mouseClick(screen->createButton(), Qt::LeftButton);
        // A field without an error gives an empty string here, so an empty expectation in the
        // table means that no error is shown.
        EXPECT_EQ(screen->nameField()->errorText().value_or(QString()), c.nameError);
        EXPECT_EQ(screen->descriptionField()->errorText().value_or(QString()), c.descriptionError);
    }
    // Checked after both presses: a form that fails its own checks must not reach the server.
    EXPECT_TRUE(server.requests(QStringLiteral("space.create")).isEmpty());
    // After the first press the fields follow the edits; the bounds themselves pass.
    screen->nameField()->setText(QString(100, QChar(u'я')));
    // 100 and 500 characters are the longest values allowed. No press follows, so the errors have
    // to vanish through the edits alone.
    screen->descriptionField()->setText(QString(500, QLatin1Char('d')));
    EXPECT_FALSE(screen->nameField()->errorText());
    EXPECT_FALSE(screen->descriptionField()->errorText());

    // Only blanks: passes the form, refused by the creation's own check.
    screen->nameField()->setText(QStringLiteral("   "));
    screen->descriptionField()->setText(QString());
    QTest::mouseClick(screen->createButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return screen->error().has_value(); }));
    // This text is not one of the form's own messages above, which shows that the refusal came
    // from behind the form and was passed on to its banner.
    EXPECT_EQ(*screen->error(), "Space name is required");
    EXPECT_TRUE(screen->errorBanner()->isVisibleTo(screen));

    // The storage refuses the avatar: the space stays created and the page closes with a notice.
    QTest::mouseClick(screen->avatarCircle(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return screen->cropView() != nullptr; }));
    // Calls the capture directly; the way through the confirm button belongs to the first test.
    screen->cropView()->capture();
    ASSERT_TRUE(waitUntil([&] { return screen->avatarBytes().has_value(); }));
    // Replaces the blanks that were refused above, so this press gets past the name check and on
    // to the upload.
    screen->nameField()->setText(QStringLiteral("Ops"));
    scriptCreation(QStringLiteral("Ops"));
    server.script(QStringLiteral("file.get_upload_url"), uploadAddress());
    // Has to come after scriptCreation(), which sets the same route to 200. With 403 the creation
    // succeeds and only the PUT fails.
    http.route(QStringLiteral("/put/9"), FakeHttpServer::Response::empty(403));
    QTest::mouseClick(screen->createButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return ui.top() == QStringLiteral("/below"); }, 10000));
    // Read from the window and not from the form, which has already left the navigator when the
    // notice is checked.
    ASSERT_TRUE(SnackBarHost::of(&ui.window)->current());
    EXPECT_EQ(SnackBarHost::of(&ui.window)->current()->text(),
        "Пространство создано, но не удалось загрузить аватар: S3 upload failed with status 403");
    // The chain stops at the failed PUT: an update would have attached a file that was not stored.
    EXPECT_TRUE(server.requests(QStringLiteral("space.update")).isEmpty());
    // No other list load interferes in this test, so the space just created is still the current
    // one.
    EXPECT_EQ(spaces->currentSpace()->spaceId(), "s-9");
}

// Without any space the main screen shows the form (not closing itself),
// and the created space takes its place.
TEST_F(CreateSpaceScreenTest, MainScreenWithoutSpacesShowsTheForm)
{
    // An empty list is loaded and not merely left out, so the main screen knows that there are no
    // spaces.
    loadSpaces(QJsonArray());
    SpaceMembersProvider members(spaceBus, router, std::make_shared<GetSpaceMembersUseCase>(spaceRepository),
        std::make_shared<InviteMemberUseCase>(spaceRepository));
    ConnectionStatusProvider status { Clock::instance(), spaceBus, [] {} };
    // Emplaced in the fixture and not kept as a local, so the holders are still there when the
    // tear-down removes the main screen.
    MainScreenHolders &holders
        = mainScreenHolders.emplace(spaceBus, provider.get(), client.get(), config, spaceRepository, router);
    MainScreen::Dependencies screen = holders.dependencies(*spaces, status);
    // The main screen calls this when it needs the form. The form gets false, because it is a part
    // of the main screen and has no page of its own to close.
    screen.createSpacePage = [this] { return new CreateSpaceScreen(deps(), false); };
    auto *main = new MainScreen(std::move(screen));
    ui.navigator->push(main);
    ui.show();
    CreateSpaceScreen *form = main->createSpacePage();
    ASSERT_TRUE(form);
    EXPECT_FALSE(form->closeOnSuccess());

    fillIn(form, QStringLiteral("Ops"), QString());
    // No picture is chosen, so of these replies only the one to space.create is needed, and the
    // upload address can stay without a script.
    scriptCreation(QStringLiteral("Ops"));
    QTest::mouseClick(form->createButton(), Qt::LeftButton);
    // The main screen drops the form by itself once a space exists; a null pointer here is the
    // sign of that change.
    ASSERT_TRUE(waitUntil([&] { return main->createSpacePage() == nullptr; }, 10000));
    // The main screen is still the navigator's page, so the form was replaced inside it and
    // nothing was popped.
    EXPECT_EQ(ui.navigator->currentPage(), main);
    EXPECT_EQ(space_selector_probe::listedSpaces(main->spaceSelector()), QStringList { "Ops" });
    EXPECT_EQ(main->spaceSelector()->shownName(), "Ops");
    // Without a picture the creation ends after space.create; asking for an upload address would
    // mean that the avatar steps ran for nothing.
    EXPECT_TRUE(server.requests(QStringLiteral("file.get_upload_url")).isEmpty());
}
