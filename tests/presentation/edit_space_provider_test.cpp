// The space editor state: role, pending avatar change and save, over the real
// repository on a fake link; the avatar upload is scripted per call.
#include "data/repositories/space_repository_impl.h"
#include "domain/events/space_events.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"
#include "domain/use_cases/spaces/update_space_use_case.h"
#include "domain/use_cases/spaces/upload_space_avatar_use_case.h"
#include "presentation/providers/edit_space_provider.h"
#include "presentation/widgets/spaces/space_avatar.h"
#include "presentation/widgets/spaces/space_avatar_section.h"
#include "presentation/widgets/ui_kit/app_button.h"

#include "event_recorder.h"
#include "fake_web_socket_client.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QLabel>

namespace {

// Produces a real image that the avatar circle can decode. A different colour per upload gives
// different bytes, so a test can tell which upload is pending.
QByteArray pngBytes(QColor color)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The owner id decides the roles in the tests: loading the role for u-owner makes the editor an
// owner without a request.
QJsonObject spaceJson(const QString &avatarUrl = {})
{
    return { { "space_id", "s-1" }, { "name", "Дизайн" }, { "slug", "design" }, { "description", "" },
        { "owner_id", "u-owner" }, { "avatar_url", avatarUrl } };
}

// Editors made by a test are its locals and go away before the socket, bus and counters here.
// Upload numbers run on across all editors of one test.
class EditSpaceProviderTest : public ::testing::Test
{
protected:
    void SetUp() override { socket.connected = true; }

    // Each editor gets its own repository, but all share the fixture's socket and bus, so the
    // recorder sees their events and the request counts add up.
    std::unique_ptr<EditSpaceProvider> make(const QJsonObject &space = spaceJson())
    {
        auto repository = std::make_shared<SpaceRepositoryImpl>(&socket, config, ApiLogger(LogLevel::error));
        // The captured pointer lives in the closure and not in the coroutine frame, so the closure
        // has to outlive an upload that is still waiting.
        auto uploadAvatar = std::make_shared<UploadSpaceAvatarUseCase>(
            [this](QByteArray, QString, QString, QString) -> QCoro::Task<Result<QString>> {
                // The number is taken before the wait, so it follows the order of starting, not of
                // finishing. An upload without a listed delay ends after 0 ms.
                const int index = uploadsStarted++;
                const qint64 wait = uploadDelays.value(index, 0);
                co_await delay(wait);
                // Looked up only after the wait, so an upload can still be marked as failing while
                // it runs.
                if (failingUploads.contains(index))
                    co_return Result<QString>::failure(ValidationException(QStringLiteral("Размер аватара не может превышать 5 МБ")));
                co_return Result<QString>::success(QStringLiteral("file-%1").arg(index));
            });
        EditSpaceProvider::Dependencies deps { .bus = bus,
            .getMembers = std::make_shared<GetSpaceMembersUseCase>(repository),
            .updateSpace = std::make_shared<UpdateSpaceUseCase>(repository),
            .uploadAvatar = std::move(uploadAvatar) };
        auto provider = std::make_unique<EditSpaceProvider>(deps, Space::fromJson(space));
        QObject::connect(provider.get(), &EditSpaceProvider::changed, [this] { ++notifications; });
        return provider;
    }

    // Runs what is due now without moving time. The widget checks need it after a change in the
    // editor.
    void settle() { time.clock.advance(0); }

    // A task that is not done after the given time records a test failure and yields a default
    // value, so an unfinished save reads as false. Void tasks return nothing.
    template <typename T> T finish(QCoro::Task<T> task, qint64 ms = 0)
    {
        auto probe = startTask(std::move(task));
        time.clock.advance(ms);
        EXPECT_TRUE(probe.done());
        if constexpr (!std::is_void_v<T>)
            return probe.value().value_or(T());
    }

    // Gives an empty object when nothing was sent. A check that a key is absent therefore means
    // something only after a save that is known to have gone out.
    QJsonObject lastUpdate() const
    {
        const auto *request = socket.lastRequest("space.update");
        return request && request->payload ? *request->payload : QJsonObject();
    }

    ScopedVirtualClock time;
    FakeWebSocketClient socket;
    ApiConfig config;
    EventBus bus;
    EventRecorder recorder { bus };
    int uploadsStarted = 0;
    // Both this list and the set of failures use the zero-based upload number.
    QList<qint64> uploadDelays;
    QSet<int> failingUploads;
    int notifications = 0;
};

} // namespace

TEST_F(EditSpaceProviderTest, RoleDecidesWhatMayBeEdited)
{
    // An empty member list and no list differ: the first is a successful answer without the user,
    // the second a failed request. Both end in the member role, but only the failure leaves an
    // error.
    struct Case
    {
        const char *name;
        QString userId;
        std::optional<QJsonArray> members; // none: the request fails
        QString role;
        bool canEdit, canManageAvatar;
        bool requested;
    };
    const std::vector<Case> cases {
        { "owner", "u-owner", QJsonArray(), "owner", true, true, false },
        { "admin", "u-2", QJsonArray { QJsonObject { { "user_id", "u-2" }, { "role", "admin" } } }, "admin", true,
            false, true },
        { "not listed", "u-3", QJsonArray(), "member", false, false, true },
        { "request fails", "u-4", std::nullopt, "member", false, false, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The socket is shared by all cases, so each one measures its own requests against this
        // count.
        const int before = socket.sendCount("space.members");
        // No reply is queued for the owner, who sends no request. A leftover reply would answer
        // the next case instead.
        if (c.requested && c.members)
            socket.reply("space.members", FakeWebSocketClient::frame("space.members.response", { { "members", *c.members } }));
        else if (c.requested)
            socket.reply("space.members", FakeWebSocketClient::frame("space.members.error", { { "error", "boom" } }));
        auto editor = make();
        // Until the role is loaded nobody may edit, not even the owner.
        EXPECT_FALSE(editor->canEdit());
        finish(editor->loadRole(c.userId));
        EXPECT_EQ(editor->role(), c.role);
        EXPECT_EQ(editor->canEdit(), c.canEdit);
        EXPECT_EQ(editor->canManageAvatar(), c.canManageAvatar);
        EXPECT_EQ(socket.sendCount("space.members") - before, c.requested ? 1 : 0);
        EXPECT_EQ(editor->error().has_value(), !c.members);
        if (c.requested && c.members) {
            // Only the one user is asked for, not the whole member list.
            EXPECT_EQ(socket.lastRequest("space.members")->payload->value("filter_user_ids").toArray(),
                QJsonArray { c.userId });
        }

        // Only the owner changes the avatar.
        finish(editor->uploadAvatar("png"));
        EXPECT_EQ(editor->uploadedAvatarFileId().has_value(), c.canManageAvatar);
        editor->markAvatarForRemoval();
        EXPECT_EQ(editor->avatarRemovalPending(), c.canManageAvatar);
    }
}

// What the next save sends is what the circle shows: after an upload fails,
// an earlier upload's image is still shown because its file id still goes
// with the save.
TEST_F(EditSpaceProviderTest, CircleShowsWhatTheSaveApplies)
{
    auto editor = make(spaceJson(QStringLiteral("https://cdn.example.com/old.png")));
    finish(editor->loadRole(QStringLiteral("u-owner")));
    // Declared after the editor it points to, so it is destroyed first.
    SpaceAvatarSection section(editor.get(), nullptr, [] {}, [] {});

    const QByteArray a = pngBytes(Qt::red);
    finish(editor->uploadAvatar(a));
    EXPECT_EQ(editor->uploadedAvatarFileId(), "file-0");
    failingUploads.insert(1);
    // Upload 1 fails. The id and the bytes of upload 0 have to stay together, or the preview would
    // differ from what the save sends.
    finish(editor->uploadAvatar(pngBytes(Qt::blue)));
    EXPECT_EQ(editor->error(), "Размер аватара не может превышать 5 МБ");
    EXPECT_EQ(editor->uploadedAvatarFileId(), "file-0");
    EXPECT_EQ(editor->pendingAvatarBytes(), a);
    settle();
    EXPECT_TRUE(section.circle()->isShowingPreview());

    socket.reply("space.update", FakeWebSocketClient::frame("space.update.response",
                                     { { "space", spaceJson(QStringLiteral("https://cdn.example.com/a.png")) } }));
    EXPECT_TRUE(finish(editor->saveSpace("Дизайн", "design", "")));
    EXPECT_EQ(lastUpdate().value("avatar_file_id"), "file-0");
    // A successful save uses up the pending change, so the circle goes back to the stored avatar.
    EXPECT_FALSE(editor->pendingAvatarBytes());
    EXPECT_FALSE(editor->uploadedAvatarFileId());
    ASSERT_EQ(recorder.all<SpaceUpdatedEvent>().size(), 1u);
    settle();
    EXPECT_FALSE(section.circle()->isShowingPreview());

    // A failed first upload leaves nothing pending: the stored avatar shows and nothing is sent.
    failingUploads.insert(2);
    finish(editor->uploadAvatar("C"));
    EXPECT_FALSE(editor->pendingAvatarBytes());
    socket.reply("space.update", FakeWebSocketClient::frame("space.update.response", { { "space", spaceJson() } }));
    EXPECT_TRUE(finish(editor->saveSpace("Дизайн", "design", "")));
    // The key must be missing, not empty, because an empty id is how a save asks for removal.
    EXPECT_FALSE(lastUpdate().contains("avatar_file_id"));
}

TEST_F(EditSpaceProviderTest, UploadsSavesAndRemovalInterleaveAsTheLastActionSays)
{
    auto editor = make(spaceJson(QStringLiteral("https://cdn.example.com/old.png")));
    finish(editor->loadRole(QStringLiteral("u-owner")));
    // One reply is enough: the save refused during the uploads sends nothing, so this answer is
    // still there for the last save.
    socket.reply("space.update", FakeWebSocketClient::frame("space.update.response", { { "space", spaceJson() } }));

    // Two uploads: the second one's result stands, whichever ends first.
    uploadDelays = { 300, 100 };
    // The first upload ends at 300 with file-0 and the second at 100 with file-1. The late file-0
    // must not replace the newer result.
    auto first = startTask(editor->uploadAvatar("one"));
    auto second = startTask(editor->uploadAvatar("two"));
    // A save while an upload runs is refused without an error.
    EXPECT_FALSE(finish(editor->saveSpace("Дизайн", "design", "")));
    EXPECT_FALSE(editor->error());
    time.clock.advance(300);
    EXPECT_EQ(editor->uploadedAvatarFileId(), "file-1");
    EXPECT_EQ(editor->pendingAvatarBytes(), QByteArray("two"));
    EXPECT_FALSE(editor->isUploadingAvatar());

    // Removal replaces the upload; the save sends an empty id.
    SpaceAvatarSection section(editor.get(), nullptr, [] {}, [] {});
    EXPECT_FALSE(section.removalNote()->isVisibleTo(&section));
    // Marking for removal drops the uploaded id, so the save cannot carry both a new file and a
    // removal.
    editor->markAvatarForRemoval();
    settle();
    EXPECT_FALSE(editor->uploadedAvatarFileId());
    EXPECT_TRUE(section.circle()->avatar()->resolvedUrl().isEmpty());
    EXPECT_TRUE(section.removalNote()->isVisibleTo(&section));
    EXPECT_FALSE(section.removeButton()->isVisibleTo(&section));
    // After dispose a save still sends its request and publishes its event. Only the change
    // notifications stop.
    editor->dispose();
    const int before = notifications;
    EXPECT_TRUE(finish(editor->saveSpace("Дизайн", "design", "")));
    // The whole payload is compared, so an additional key would fail the check too.
    EXPECT_EQ(lastUpdate(),
        (QJsonObject { { "space_id", "s-1" }, { "name", "Дизайн" }, { "slug", "design" }, { "description", "" },
            { "avatar_file_id", "" } }));
    settle();
    EXPECT_EQ(notifications, before);
    EXPECT_EQ(recorder.all<SpaceUpdatedEvent>().size(), 1u);
}
