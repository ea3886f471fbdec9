// The profile editor over the scripted server: the save button's rule, a
// cropped avatar saved once, text typed during the first load, and a server
// name the page cannot send back. The client runs on virtual time: the
// loopback exchanges are waited out, the server's delays are clock moves.
#include "../auth/auth_screen_harness.h"
#include "core/time/clock.h"
#include "data/repositories/file_repository_impl.h"
#include "data/repositories/user_repository_impl.h"
#include "domain/use_cases/users/get_current_user_profile_use_case.h"
#include "domain/use_cases/users/update_profile_use_case.h"
#include "domain/use_cases/users/upload_avatar_use_case.h"
#include "fake_http_server.h"
#include "journey_support.h"
#include "loopback_session.h"
#include "presentation/providers/profile_provider.h"
#include "presentation/screens/account/edit_profile_screen.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/spaces/avatar_crop_area.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/users/avatar_crop_widget.h"
#include "presentation/widgets/users/image_picker.h"
#include "presentation/widgets/users/profile_menu.h"
#include "screen_holders.h"
#include "screenshot.h"
#include "task_probe.h"
#include "theme/theme_controller.h"

#include <QBuffer>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>

using namespace auth_screens_test;

namespace {

// Draws a 320 by 240 picture whose rows 0 to 119 have one colour and rows 120 to 239 another, then
// encodes it as PNG in memory, so the tests need no image file on disk.
QByteArray profilePicture()
{
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(QColor(0x2B, 0xA9, 0xB3));
    QPainter painter(&image);
    painter.fillRect(0, 120, 320, 120, QColor(0xFA, 0xA6, 0x1A));
    // The painter has to let go of the image before the image is encoded.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class ProfilePicker : public ImagePicker
{
public:
    // Answers with the picture straight away and ignores the parent widget, so no file dialog
    // opens to block the test. It never returns an empty optional, which means cancelling the
    // choice is not covered here.
    QCoro::Task<std::optional<QByteArray>> pickImage(QWidget *) override { co_return profilePicture(); }
};

// Installed before the session is built, removed after it is gone.
struct ProfileEditorClock
{
    ScopedVirtualClock time;
};

// A signed-in client talking to a scripted server over loopback, plus one window for the page. The
// order of the bases matters: C++ builds them left to right and destroys them in reverse, so the
// virtual clock is in place before the session and outlives it. The fixture's own members go
// before either base, which lets them point into the session.
class ProfileEditorTest : public ::testing::Test, public ProfileEditorClock, public LoopbackSession
{
protected:
    // Scripts the answers login needs, signs in, then builds the repositories and scripts the
    // upload and save steps. "user.me" is left to each test, which calls scriptProfile() before
    // openPage(). A fatal failure here makes GoogleTest skip the test body, but TearDown still
    // runs.
    void SetUp() override
    {
        server.setHeartbeatReply(true);
        // The answer carries no first or last name, so the session's user starts without them and
        // the form has to get them from "user.me".
        server.script(QStringLiteral("auth.login"),
            FakeServer::Reply::response({ { "access_token", "acc-1" }, { "refresh_token", "ref-1" },
                { "expires_in", 900 }, { "session_id", "sess-1" }, { "user_id", "u-1" }, { "username", "alice" },
                { "email", "alice@example.com" }, { "email_verified", true } }));
        server.script(QStringLiteral("space.pending_invitations"),
            FakeServer::Reply::response({ { "invitations", QJsonArray() } }).persistent());
        start();
        ASSERT_TRUE(settled([this] { return provider->state() == AuthState::unauthenticated; }));
        // The task is started and not awaited. The settled() call below drives the event loop and
        // the clock until it is done.
        auto login = startTask(provider->login(QStringLiteral("alice@example.com"), QStringLiteral("pass-word-1")));
        ASSERT_TRUE(settled([&] { return login.done(); }));
        ASSERT_TRUE(login.succeeded());
        ASSERT_EQ(provider->state(), AuthState::authenticated);
        // The repositories receive the session's client as a plain pointer, so they must not be
        // used after the session is gone.
        users = std::make_shared<UserRepositoryImpl>(client.get(), config, config.logger);
        files = std::make_shared<FileRepositoryImpl>(client.get(), config, config.logger);
        // The upload address leads to this fixture's own HTTP server, and its path has to match
        // the route set below. The confirm step then answers with the same file id, f-1.
        server.script(QStringLiteral("file.get_upload_url"),
            FakeServer::Reply::response({ { "upload_url", http.url(QStringLiteral("/put/1?sig=s")).toString() },
                { "file_id", "f-1" }, { "expires_at", 1893456000 } }));
        // Held for 300 ms of the client's clock, so the page is seen uploading.
        http.route(QStringLiteral("/put/1"), FakeHttpServer::Response::empty(200).after(300));
        server.script(QStringLiteral("file.confirm_upload"),
            FakeServer::Reply::response({ { "success", true }, { "file_id", "f-1" } }));
        // The save writes into `stored`, the object "user.me" answers from, so a later profile
        // load sees what was saved.
        server.script(
            QStringLiteral("user.update_profile"), FakeServer::Reply::handler([this](const QJsonObject &request) {
                const QJsonObject payload = request.value("payload").toObject();
                stored["first_name"] = payload["first_name"];
                stored["last_name"] = payload["last_name"];
                stored["timezone"] = payload["timezone"];
                // Without a file id the old avatar stays. With f-1, the id becomes the last part
                // of the new avatar address.
                if (payload.contains("avatar_file_id"))
                    stored["avatar_url"] = QStringLiteral("https://files.test/") + payload["avatar_file_id"].toString();
                // A handler builds the whole envelope itself, so it has to copy the request's id
                // into the answer.
                return std::optional<QJsonObject>(QJsonObject { { "type", "user.update_profile.response" },
                    { "request_id", request.value("request_id") },
                    { "payload", QJsonObject { { "success", true } } } });
            }).persistent());
    }

    // The page goes first because it holds plain pointers to the session's provider and to the
    // image cache. Its deferred delete is flushed before stop() ends the session.
    void TearDown() override
    {
        ui.navigator->pushAndRemoveAll(new QLabel());
        flushDeletes();
        stop();
    }

    // "user.me" answers what the server holds, after `delayMs`.
    void scriptProfile(qint64 delayMs = 0)
    {
        // The handler reads `stored` when a request arrives, not when it is scripted, so changes
        // made in between are sent too.
        server.script(QStringLiteral("user.me"),
            FakeServer::Reply::handler([this](const QJsonObject &request) {
                return std::optional<QJsonObject>(QJsonObject { { "type", "user.me.response" },
                    { "request_id", request.value("request_id") }, { "payload", stored } });
            })
                .after(delayMs)
                .persistent());
    }

    // Builds the page as the application would, but with the fixed picker and this fixture's
    // repositories. The deletion part of the flow is left unset, since no test here presses the
    // delete button. The returned pointer is good until TearDown replaces the page.
    EditProfileScreen *openPage()
    {
        DeleteAccountFlowDependencies flow;
        flow.auth = provider.get();
        EditProfileScreen::ProfileDependencies deps { .holder
            = std::make_unique<ProfileProvider>(
                ProfileProvider::Dependencies { bus, std::make_shared<GetCurrentUserProfileUseCase>(users),
                    std::make_shared<UpdateProfileUseCase>(users), std::make_shared<UploadAvatarUseCase>(files) },
                provider->user()),
            .picker = std::make_shared<ProfilePicker>(),
            .images = &images };
        auto *page = new EditProfileScreen(flow, std::move(deps));
        ui.navigator->push(page);
        ui.show();
        return page;
    }

    // Tells only that the provider has finished. Tests that need the filled form also wait for a
    // field's text.
    static bool loaded(EditProfileScreen *page) { return !page->provider()->isLoading(); }

    // Runs the loopback I/O and what falls due now until `condition` holds.
    bool settled(const std::function<bool()> &condition) { return journey::settleUntil(time.clock, condition); }

    // Moves the client's clock by `ms` once the server holds `requests` of `type`.
    bool advanceAfter(const QString &type, qsizetype requests, qint64 ms)
    {
        // The wait must come first: a delay starts when the server has the request, so time moved
        // earlier would be spent before it began. If the request never arrives, the clock stays
        // where it is.
        if (!settled([&] { return server.requests(type).size() >= requests; }))
            return false;
        time.clock.advance(ms);
        return true;
    }

    // The server's copy of the profile, read by "user.me" and changed by "user.update_profile". It
    // starts with no avatar address, so one seen later must come from a save.
    QJsonObject stored { { "user_id", "u-1" }, { "username", "alice" }, { "email", "alice@example.com" },
        { "email_verified", true }, { "first_name", "Алиса" }, { "last_name", "Смирнова" },
        { "timezone", "Europe/Moscow" } };
    std::shared_ptr<UserRepositoryImpl> users;
    std::shared_ptr<FileRepositoryImpl> files;
    FakeHttpServer http;
    // Declared before the window, so it is destroyed after it. The page in that window keeps a
    // pointer to this cache.
    NetworkImageCache images { Clock::instance(), NetworkImageCache::Options {} };
    NavigatorWindow ui { QSize(900, 900) };
};

TEST_F(ProfileEditorTest, CroppedAvatarIsSavedOnceWithTheUnchangedNamesAndShowsInTheMenu)
{
    scriptProfile();
    EditProfileScreen *page = openPage();
    // A finished load is not enough here, because the checks below read the form's fields.
    ASSERT_TRUE(settled([&] { return loaded(page) && page->firstName()->text() == QStringLiteral("Алиса"); }));
    EXPECT_EQ(page->username()->text(), QStringLiteral("alice"));
    EXPECT_EQ(page->email()->text(), QStringLiteral("alice@example.com"));
    EXPECT_EQ(page->timeZone()->text(), QStringLiteral("Europe/Moscow"));
    // The form equals what the server holds, so there is nothing to save.
    EXPECT_FALSE(page->saveButton()->isEnabled());
    saveScreenshot(page, QStringLiteral("profile_editor_filled_light"));
    ThemeController::instance().setBrightness(Brightness::dark, false);
    QCoreApplication::processEvents();
    saveScreenshot(page, QStringLiteral("profile_editor_filled_dark"));
    // The theme is one shared instance, so it is set back to light for the steps and tests that
    // follow.
    ThemeController::instance().setBrightness(Brightness::light, false);

    // A trailing blank is no change.
    QTest::keyClick(page->firstName(), Qt::Key_End);
    QTest::keyClick(page->firstName(), Qt::Key_Space);
    // The field keeps the blank as typed; only the comparison behind the save button ignores it.
    EXPECT_EQ(page->firstName()->text(), QStringLiteral("Алиса "));
    EXPECT_FALSE(page->saveButton()->isEnabled());
    page->firstName()->setText(QStringLiteral("Алиса"));

    QTest::mouseClick(page->avatarButton(), Qt::LeftButton);
    // The crop view appears after the picker has answered, and the confirm button is pressed only
    // once the view reports ready.
    ASSERT_TRUE(settled([&] { return page->avatarArea()->cropView() && page->avatarArea()->cropView()->isReady(); }));
    QTest::mouseClick(page->avatarArea()->cropView()->confirmButton(), Qt::LeftButton);
    // The server must already hold the upload before the clock moves, or the 300 ms would pass too
    // early. It also gives the screenshots a steady uploading state.
    ASSERT_TRUE(settled([&] { return page->provider()->isUploadingAvatar() && http.requests().size() == 1; }));
    time.clock.settle();
    saveScreenshot(page, QStringLiteral("profile_editor_uploading_light"));
    ThemeController::instance().setBrightness(Brightness::dark, false);
    time.clock.settle();
    saveScreenshot(page, QStringLiteral("profile_editor_uploading_dark"));
    ThemeController::instance().setBrightness(Brightness::light, false);
    // Exactly the delay set on the upload route, so the held answer is released now.
    time.clock.advance(300);
    // The button follows the holder's notice, which may land a turn after the file id.
    ASSERT_TRUE(settled(
        [&] { return page->provider()->pendingAvatarFileId().has_value() && page->saveButton()->isEnabled(); }));
    EXPECT_EQ(http.requests().size(), 1);

    // A double click saves once.
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    // Nothing waits between the two clicks, so the second comes before the first save can be
    // answered. Two saves would show as two requests below.
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    // The pending file id must be gone as well, or the next save would send the same avatar again.
    ASSERT_TRUE(settled([&] { return !page->provider()->isSaving() && !page->provider()->pendingAvatarFileId(); }));
    const QList<FakeServer::Frame> updates = server.requests(QStringLiteral("user.update_profile"));
    ASSERT_EQ(updates.size(), 1);
    // The whole payload is compared, so an extra or missing field fails too. Names and time zone
    // are sent even though only the avatar changed.
    EXPECT_EQ(updates[0].json->value("payload").toObject(),
        (QJsonObject { { "first_name", "Алиса" }, { "last_name", "Смирнова" }, { "timezone", "Europe/Moscow" },
            { "avatar_file_id", "f-1" } }));
    // The saved values are now the ones the form is compared with.
    EXPECT_FALSE(page->saveButton()->isEnabled());

    // The session's user follows, and with it the profile menu.
    ASSERT_TRUE(settled([&] { return provider->user() && provider->user()->avatarUrl(); }));
    // Built only after the session's user has the avatar, from that same provider.
    ScreenHolders holders(bus);
    ProfileMenu menu(holders.profileMenu(*provider, holders.spaces, *holders.stores.store, *holders.stores.messages));
    // Login gave no names, so the full name shows that the profile data reached the session's
    // user.
    EXPECT_EQ(menu.shownName(), QStringLiteral("Алиса Смирнова"));
    EXPECT_EQ(provider->user()->avatarUrl(), QStringLiteral("https://files.test/f-1"));
}

// The answer to "user.me" is held back for 300 ms, which leaves time to type before it arrives.
// The merge is then checked field by field: the edited one keeps its text, the untouched one takes
// the server's.
TEST_F(ProfileEditorTest, TextTypedDuringTheFirstLoadSurvivesIt)
{
    stored["last_name"] = QStringLiteral("Новикова");
    scriptProfile(300);
    // Counted before the page opens, because the session may have asked already. If it is 1, the
    // wait below is for the second request, the page's own.
    const qsizetype asked = server.requests(QStringLiteral("user.me")).size();
    EditProfileScreen *page = openPage();
    // The form starts from the session's user, which has no names yet.
    EXPECT_TRUE(page->provider()->isLoading());
    page->firstName()->setText(QString());
    // Sent as key presses, the way a user types, while the load is still running.
    QTest::keyClicks(page->firstName(), QStringLiteral("Lisa"));
    ASSERT_TRUE(advanceAfter(QStringLiteral("user.me"), asked + 1, 300));
    ASSERT_TRUE(settled([&] { return loaded(page); }));
    EXPECT_EQ(page->firstName()->text(), QStringLiteral("Lisa")) << "what was typed stays";
    EXPECT_EQ(page->lastName()->text(), QStringLiteral("Новикова")) << "untouched fields follow the server";
    // "Lisa" differs from the first name the server sent, so there is a change to save.
    EXPECT_TRUE(page->saveButton()->isEnabled());
}

TEST_F(ProfileEditorTest, ServerNameOfMoreThanAHundredBlocksTheSave)
{
    // One character over the limit of 100 named in the error text.
    stored["first_name"] = QString(101, QLatin1Char('a'));
    scriptProfile();
    EditProfileScreen *page = openPage();
    ASSERT_TRUE(settled([&] { return loaded(page) && page->firstName()->text().size() == 101; }));
    // The long name came from the server and is no change by itself, so another field is changed
    // to enable the button. The button does not look at the length; that check comes with the
    // press.
    page->chooseTimeZone(QStringLiteral("Asia/Tokyo"));
    ASSERT_TRUE(page->saveButton()->isEnabled());
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(page->firstNameError()->text(), QStringLiteral("Имя не может быть длиннее 100 символов"));
    // The refusal is made on the page, and no request reaches the server.
    EXPECT_TRUE(server.requests(QStringLiteral("user.update_profile")).isEmpty());
    saveScreenshot(page, QStringLiteral("profile_editor_name_error_light"));
}

TEST_F(ProfileEditorTest, ServerRefusalShowsInTheBannerUntilClosed)
{
    scriptProfile();
    EditProfileScreen *page = openPage();
    ASSERT_TRUE(settled([&] { return loaded(page); }));
    // Drops the fixture's successful save, so the refusal scripted next is the one that answers.
    // It also drops "user.me", which is why the page is loaded first.
    server.clearScripts();
    server.script(
        QStringLiteral("user.update_profile"), FakeServer::Reply::response({ { "error", "first_name too long" } }));
    page->firstName()->setText(QStringLiteral("Алиса Мария"));
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    // isSaving() is also false before a save begins, so the error is what proves that the answer
    // came.
    ASSERT_TRUE(settled([&] { return !page->provider()->isSaving() && page->provider()->error(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(page->errorBanner()->text(), QStringLiteral("first_name too long"));
    EXPECT_TRUE(page->errorBanner()->isVisibleTo(page));
    EXPECT_TRUE(page->saveButton()->isEnabled()) << "the change is still unsaved";
    saveScreenshot(page, QStringLiteral("profile_editor_error_banner_light"));
    ThemeController::instance().setBrightness(Brightness::dark, false);
    QCoreApplication::processEvents();
    saveScreenshot(page, QStringLiteral("profile_editor_error_banner_dark"));
    ThemeController::instance().setBrightness(Brightness::light, false);
    // Clears the error in the provider instead of clicking the banner, which shows that the banner
    // follows the provider's state.
    page->provider()->clearError();
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->errorBanner()->isVisibleTo(page));
}

TEST_F(ProfileEditorTest, TimeZoneSheetSearchesTheWholeList)
{
    scriptProfile();
    EditProfileScreen *page = openPage();
    ASSERT_TRUE(settled([&] { return loaded(page); }));
    TimezonePickerSheet *sheet = page->openTimeZoneSheet();
    EXPECT_TRUE(sheet->isOpen());
    EXPECT_DOUBLE_EQ(sheet->heightFraction(), 0.7);
    // A height outside the range is moved to the nearest limit, not ignored.
    sheet->setHeightFraction(0.2);
    EXPECT_DOUBLE_EQ(sheet->heightFraction(), 0.4) << "dragged down, it stops at 40 %";
    sheet->setHeightFraction(1.0);
    EXPECT_DOUBLE_EQ(sheet->heightFraction(), 0.95) << "dragged up, it stops at 95 %";
    sheet->setHeightFraction(0.7);
    // With an empty search the full list is shown. The number fixes its length, so adding or
    // removing a zone means changing it here.
    EXPECT_EQ(sheet->shownNames().size(), 425);
    // Lower case and only the second half of the name, so the search must ignore case and match
    // inside a name.
    sheet->search()->setText(QStringLiteral("moscow"));
    EXPECT_EQ(sheet->shownNames(), QStringList { QStringLiteral("Europe/Moscow") });
    EXPECT_FALSE(sheet->list()->item(0)->icon().isNull()) << "the current zone is ticked";
    // The current zone does not contain "tok", so whatever row is picked next is a real change and
    // enables the save button.
    sheet->search()->setText(QStringLiteral("tok"));
    saveScreenshot(sheet, QStringLiteral("profile_editor_timezone_sheet_light"));
    ThemeController::instance().setBrightness(Brightness::dark, false);
    QCoreApplication::processEvents();
    saveScreenshot(sheet, QStringLiteral("profile_editor_timezone_sheet_dark"));
    ThemeController::instance().setBrightness(Brightness::light, false);
    const QRect first = sheet->list()->visualItemRect(sheet->list()->item(0));
    // Copied before the click, because the click closes the sheet the row belongs to.
    const QString picked = sheet->list()->item(0)->text();
    // visualItemRect() gives viewport coordinates, so the click goes to the viewport and not to
    // the list itself.
    QTest::mouseClick(sheet->list()->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_EQ(page->timeZone()->text(), picked);
    EXPECT_TRUE(page->saveButton()->isEnabled());
    // Read straight after the click, with no event processing in between that could delete the
    // closed sheet.
    EXPECT_TRUE(sheet->isFinished()) << "a tap closes the sheet";
}

} // namespace
