// The administrators' sounds screen: the state by status, the quota and the
// rows' second lines, and a delete that waits for the confirmation.
#include "domain/errors/soundboard_exception.h"
#include "domain/use_cases/soundboard/soundboard_use_cases.h"
#include "presentation/screens/soundboard/soundboard_management_screen.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/modal_popup.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "screenshot.h"
#include "stub_soundboard_repository.h"
#include "theme/theme_controller.h"
#include "virtual_clock.h"

#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Sounds made here fill a stub repository, and the management screen is opened over use cases that
// all share that stub. A test sets the catalogue or the failure first and then calls open(), which
// settles the virtual clock so that the loaded state can be read at once. The checks read label
// texts by object name, and the delete case goes from a row's button through the modal dialog to
// the calls the stub recorded.
SoundboardSound custom(const QString &id, SoundboardSoundStatus status, qint64 durationMs = 0)
{
    SoundboardSound s;
    s.id = id;
    s.name = id;
    s.emoji = QStringLiteral("🔔");
    s.type = SoundboardSoundType::custom;
    s.status = status;
    s.durationMs = durationMs;
    return s;
}

class SoundboardManagementScreenTest : public ::testing::Test
{
protected:
    SoundboardManagementScreen *open(bool canManage = true)
    {
        // The window becomes the parent and so owns the screen unless a test deletes it earlier.
        // The last use case stays null, as no case here needs it.
        auto *screen = new SoundboardManagementScreen(QStringLiteral("s1"), canManage,
            SoundboardManagementProvider::UseCases { std::make_shared<DeleteSoundboardSoundUseCase>(repository),
                std::make_shared<LoadSoundboardCatalogUseCase>(repository),
                std::make_shared<UpdateSoundboardSoundUseCase>(repository), nullptr },
            bus, &window);
        window.resize(480, 640);
        screen->resize(window.size());
        window.show();
        // Settles after the window is shown, so callers get a screen whose load has already been
        // answered, without real waiting.
        time.clock.settle();
        return screen;
    }
    static QStringList texts(QWidget *root, const QString &name)
    {
        QStringList out;
        // The search goes through the whole subtree, and all matches are returned. Comparing with
        // a one-element list therefore also proves that the label appears exactly once.
        for (auto *label : root->findChildren<QLabel *>(name))
            out << label->text();
        return out;
    }

    // Declared first, so the virtual clock is in place before the other members are built and is
    // the last of them to go.
    ScopedVirtualClock time;
    EventBus bus;
    std::shared_ptr<StubSoundboardRepository> repository = std::make_shared<StubSoundboardRepository>();
    // Declared last, so the window and any screen still in it are destroyed while the bus and the
    // repository exist.
    QWidget window;
};

TEST_F(SoundboardManagementScreenTest, EachStatusShowsItsState)
{
    struct Case
    {
        const char *name;
        bool canManage;
        ApiExceptionPtr failure;
        QString title;
        QString message;
    };
    // "forbidden" has no failure: canManage alone leads to its state. The two failures differ by
    // code: INTERNAL shows the exception's own text, while SOUNDBOARD_DISABLED gets a fixed
    // message and its "off" is not shown.
    const std::vector<Case> cases {
        { "forbidden", false, nullptr, "Нет прав",
            "Управлять звуками звонка могут только администраторы пространства." },
        { "empty", true, nullptr, "Звуков пока нет", "Добавьте первый звук для звонков пространства." },
        { "error", true, std::make_shared<SoundboardException>("Сервер недоступен", "INTERNAL"),
            "Не удалось загрузить звуки", "Сервер недоступен" },
        { "unavailable", true, std::make_shared<SoundboardException>("off", "SOUNDBOARD_DISABLED"),
            "Soundboard недоступен", "Настройки звуков сейчас недоступны." },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Assigned on every round, null included, so no case inherits the failure of another.
        repository->listFailure = c.failure;
        auto *screen = open(c.canManage);
        EXPECT_EQ(texts(screen, "stateTitle"), QStringList { c.title });
        EXPECT_EQ(texts(screen, "stateMessage"), QStringList { c.message });
        EXPECT_TRUE(screen->refreshButton()->isEnabled());
        // All rounds share one window; without this the earlier screens would pile up in it.
        delete screen;
    }
}

TEST_F(SoundboardManagementScreenTest, QuotaAndRowsReadTheirState)
{
    SoundboardLimits limits;
    limits.maxCustomSounds = 2;
    repository->catalog.limits = limits;
    auto failed = custom("f1", SoundboardSoundStatus::failed);
    failed.failReason = QStringLiteral("битый файл");
    repository->catalog.custom
        = { custom("r0", SoundboardSoundStatus::ready, 0), custom("r1", SoundboardSoundStatus::ready, 1234),
              custom("p1", SoundboardSoundStatus::pending), failed, custom("f2", SoundboardSoundStatus::failed) };
    auto *screen = open();
    // The two ready sounds and the pending one make 3; the two failed ones are left out. The count
    // may exceed the limit of 2, and the limit notice then shows as well.
    EXPECT_EQ(texts(screen, "quotaText"), QStringList { "Звуки: 3 из 2" });
    EXPECT_EQ(texts(screen, "quotaLimit"), QStringList { "Достигнут лимит звуков" });
    // 1234 ms is shown as 1.2 seconds, while a ready sound with a duration of 0 falls back to the
    // plain word. A failed sound without a reason gets the general text.
    EXPECT_EQ(texts(screen, "soundSubtitle"),
        (QStringList { "Готов", "1.2 с", "Обрабатывается", "Ошибка: битый файл", "Ошибка обработки" }));
    for (const bool dark : { false, true }) {
        ThemeController::instance().setBrightness(dark ? Brightness::dark : Brightness::light, false);
        saveScreenshot(&window, dark ? "soundboard_management_dark" : "soundboard_management_light");
    }
    // The theme controller outlives this test, so light is put back for the ones that follow.
    ThemeController::instance().setBrightness(Brightness::light, false);
}

TEST_F(SoundboardManagementScreenTest, DeletingAsksFirstAndTellsTheOutcome)
{
    repository->catalog.custom = { custom("r1", SoundboardSoundStatus::ready, 2500) };
    auto *screen = open();
    auto *row = screen->findChild<QWidget *>("soundRow_r1");
    ASSERT_NE(row, nullptr);
    row->findChild<QToolButton *>("deleteSound")->click();
    time.clock.settle();
    auto *dialog = qobject_cast<AppDialog *>(ModalHost::topModal(&window));
    ASSERT_NE(dialog, nullptr);
    dialog->buttons().first()->click(); // "Отмена"
    time.clock.settle();
    // The recorded calls are joined into one string, so a delete anywhere among them would be
    // found.
    EXPECT_FALSE(repository->calls.join(' ').contains("delete"));

    // The row is looked up again instead of reusing the earlier pointer, which would dangle if the
    // list had been rebuilt since.
    screen->findChild<QWidget *>("soundRow_r1")->findChild<QToolButton *>("deleteSound")->click();
    time.clock.settle();
    dialog = qobject_cast<AppDialog *>(ModalHost::topModal(&window));
    ASSERT_NE(dialog, nullptr);
    dialog->buttons().last()->click();
    time.clock.settle();
    // The row is gone without reopening the screen, so the confirmed delete also updated the list
    // on show.
    EXPECT_EQ(screen->findChild<QWidget *>("soundRow_r1"), nullptr);
    ASSERT_NE(SnackBarHost::of(screen)->current(), nullptr);
    EXPECT_EQ(SnackBarHost::of(screen)->current()->text(), QStringLiteral("Звук удалён"));
}

} // namespace
