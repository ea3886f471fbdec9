// The administrators' sounds of a space: permission, quota, the upload chain
// and its stages, edits without a volume range, deletes the server forgot,
// and the pending sounds polled until ready.
#include "domain/errors/soundboard_exception.h"
#include "domain/events/soundboard_events.h"
#include "presentation/providers/soundboard_management_provider.h"

#include "event_recorder.h"
#include "sound_editor_doubles.h"
#include "stub_file_repository.h"
#include "stub_soundboard_repository.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

namespace {

using sound_editor_doubles::customSound;

class SoundboardManagementTest : public ::testing::Test
{
protected:
    std::unique_ptr<SoundboardManagementProvider> make(bool canManage = true)
    {
        const auto registering = std::make_shared<RegisterSoundboardSoundUseCase>(repository);
        return std::make_unique<SoundboardManagementProvider>(time.clock, canManage,
            SoundboardManagementProvider::UseCases { std::make_shared<DeleteSoundboardSoundUseCase>(repository),
                std::make_shared<LoadSoundboardCatalogUseCase>(repository),
                std::make_shared<UpdateSoundboardSoundUseCase>(repository),
                std::make_shared<UploadSoundboardSoundUseCase>(files, registering) },
            bus, "s1");
    }
    template <typename T> T run(QCoro::Task<T> task)
    {
        auto probe = startTask(std::move(task));
        time.clock.settle();
        EXPECT_TRUE(probe.done());
        return probe.value().value_or(T {});
    }
    void load(SoundboardManagementProvider &provider)
    {
        auto probe = startTask(provider.loadCatalog());
        time.clock.settle();
        ASSERT_TRUE(probe.done());
    }

    ScopedVirtualClock time;
    EventBus bus;
    std::shared_ptr<StubSoundboardRepository> repository = std::make_shared<StubSoundboardRepository>();
    std::shared_ptr<StubFileRepository> files = std::make_shared<StubFileRepository>();
};

TEST_F(SoundboardManagementTest, WithoutThePermissionNothingIsSent)
{
    const auto provider = make(false);
    load(*provider);
    EXPECT_EQ(provider->status(), SoundboardManagementStatus::forbidden);
    EXPECT_FALSE(run(provider->uploadSound("🔔", "RIFF", "a.wav", "audio/wav", "a", std::nullopt)));
    EXPECT_FALSE(run(provider->deleteSound("c1")));
    EXPECT_TRUE(repository->calls.isEmpty());
}

TEST_F(SoundboardManagementTest, TheQuotaCountsActiveSoundsAndAFailedOneIsReplaced)
{
    SoundboardLimits limits;
    limits.maxCustomSounds = 5;
    repository->catalog.limits = limits;
    repository->catalog.custom = { customSound("r1", SoundboardSoundStatus::ready),
        customSound("r2", SoundboardSoundStatus::ready), customSound("r3", SoundboardSoundStatus::ready),
        customSound("r4", SoundboardSoundStatus::ready), customSound("p1", SoundboardSoundStatus::pending),
        customSound("f1", SoundboardSoundStatus::failed), customSound("f2", SoundboardSoundStatus::failed) };
    const auto provider = make();
    load(*provider);
    EXPECT_TRUE(provider->isCustomSoundLimitReached());
    EXPECT_FALSE(run(provider->uploadSound("🔔", "RIFF", "a.wav", "audio/wav", "a", 3.0)));
    EXPECT_EQ(provider->errorMessage(), "Достигнут лимит звуков");
    EXPECT_TRUE(files->calls.isEmpty());

    EventRecorder events(bus);
    EXPECT_TRUE(run(provider->replaceFailedSound("🔔", "RIFF", "a.wav", "audio/wav", "Новый", "f1", 3.0)));
    EXPECT_EQ(files->calls, (QStringList { "reserve a.wav soundboard_sound", "upload", "confirm file" }));
    EXPECT_TRUE(repository->calls.contains("delete f1"));
    EXPECT_TRUE(repository->calls.contains("register Новый 0")) << "no volume range: 0 is sent";
    time.clock.settle();
    QStringList changes;
    for (const auto &event : events.all<SoundboardCatalogChangedEvent>())
        changes << QString::number(int(event->change));
    EXPECT_EQ(changes, (QStringList { "2", "0" })) << "deleted, then added";
    EXPECT_TRUE(provider->catalog().find("new-f1"));
}

TEST_F(SoundboardManagementTest, ABlankNameIsRefusedBeforeAnythingIsReserved)
{
    const auto provider = make();
    load(*provider);
    EXPECT_FALSE(run(provider->uploadSound("🔔", "RIFF", "a.wav", "audio/wav", "  ", std::nullopt)));
    EXPECT_EQ(provider->errorMessage(), "Название звука обязательно");
    EXPECT_TRUE(files->calls.isEmpty());
    EXPECT_FALSE(provider->isSaving());
}

TEST_F(SoundboardManagementTest, EditsDeletesAndThePendingPoller)
{
    repository->catalog.custom
        = { customSound("r1", SoundboardSoundStatus::ready), customSound("p1", SoundboardSoundStatus::pending) };
    const auto provider = make();
    load(*provider);
    EXPECT_TRUE(provider->pollerRunning());

    EXPECT_FALSE(run(provider->updateSound("🎵", "x", "p1", 2.0)));
    EXPECT_EQ(provider->errorMessage(), "Можно редактировать только готовый звук");
    EXPECT_TRUE(run(provider->updateSound("🎵", "Новое", "r1", 2.0)));
    EXPECT_TRUE(repository->calls.contains("update Новое -")) << "no volume range: none sent";
    EXPECT_EQ(provider->catalog().find("r1")->name, "Новое");

    repository->deleteFailure = std::make_shared<SoundboardException>("Звук не найден.", "SOUNDBOARD_NOT_FOUND");
    EXPECT_TRUE(run(provider->deleteSound("r1"))) << "gone on the server counts as deleted";
    EXPECT_FALSE(provider->catalog().find("r1"));

    EventRecorder events(bus);
    repository->catalog.custom = { customSound("p1", SoundboardSoundStatus::ready) };
    time.clock.advance(SoundboardManagementProvider::kPendingPollMs);
    time.clock.settle();
    EXPECT_EQ(provider->catalog().find("p1")->status, SoundboardSoundStatus::ready);
    ASSERT_EQ(events.count<SoundboardCatalogChangedEvent>(), 1);
    EXPECT_EQ(events.last<SoundboardCatalogChangedEvent>()->change, SoundboardCatalogChangeType::updated);
    EXPECT_FALSE(provider->pollerRunning());
}

} // namespace
