// The debug-logs page over the real logger and log files in a temporary data
// folder, with injected Downloads and Documents folders, on virtual time.
#include "../auth/auth_screen_harness.h"

#include "core/logging/api_logger.h"
#include "core/logging/file_log_sink.h"
#include "in_memory_storage.h"
#include "presentation/screens/debug/debug_logs_screen.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_switch.h"
#include "presentation/widgets/ui_kit/snack_bar.h"

#include <QFile>
#include <QTemporaryDir>

using namespace auth_screens_test;

namespace {

// Makes a file of exactly the given size, creating its folder first. QFile closes and flushes in
// its destructor, so the full size is on disk when the helper returns. An existing file is
// truncated, not added to.
void writeLogBytes(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(size, 'x'));
}

// Sorted by name, so the lists tests compare with must be in that order too.
QStringList savedFilesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

// Opens the page over folders inside one temporary root and over a storage that lives as long as
// the test, so a page opened a second time finds the files and the switch value the first one
// left.
class DebugLogsScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // File logging is static state of ApiLogger, so whatever an earlier test left on is
        // switched off before this one points it at its own folder.
        runNow(ApiLogger::disableFileLogging());
        ASSERT_TRUE(root.isValid());
        folders.data = root.filePath(QStringLiteral("data"));
        folders.downloads = root.filePath(QStringLiteral("Downloads"));
        folders.documents = root.filePath(QStringLiteral("Documents"));
        QDir().mkpath(folders.data);
        QDir().mkpath(folders.downloads);
        QDir().mkpath(folders.documents);
    }

    void TearDown() override
    {
        // The page goes before the members it was given, and the logger lets go of its file before
        // the temporary root is removed.
        ui.navigator->pushAndRemoveAll(new QLabel());
        flushDeletes();
        runNow(ApiLogger::disableFileLogging());
        // The screenshot test ends on the dark theme, which is shared by the whole process.
        ThemeController::instance().setBrightness(Brightness::light, false);
    }

    // Each call builds a new page from the current folders and storage. A test that opens twice
    // must first remove the old page, as page then points to the new one.
    DebugLogsScreen *open()
    {
        DebugLogsScreen::Dependencies deps;
        deps.storage = storage;
        deps.folders = folders;
        // Records the path in place of showing it in a file manager.
        deps.reveal = [this](const QString &path) { revealed << path; };
        page = new DebugLogsScreen(std::move(deps));
        ui.navigator->push(page);
        ui.show();
        clock.settle();
        return page;
    }

    QString logsFile(const QString &name = QStringLiteral("quorvelin.log")) const
    {
        return folders.logs() + QLatin1Char('/') + name;
    }

    // The text of the notice on screen, or a null string when there is none, which compares equal
    // to QString().
    QString notice()
    {
        SnackBar *bar = SnackBarHost::of(&ui.window)->current();
        return bar ? bar->text() : QString();
    }

    void clickAndSettle(QAbstractButton *button)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        clock.settle();
    }

    // Declared first, so the page and its timers are built on virtual time and destroyed before it
    // ends.
    ScopedVirtualClock time;
    VirtualClock &clock = time.clock;
    QTemporaryDir root;
    DebugLogsScreen::Folders folders;
    std::shared_ptr<InMemoryStorage> storage = std::make_shared<InMemoryStorage>();
    QStringList revealed;
    NavigatorWindow ui { QSize(900, 700) };
    DebugLogsScreen *page = nullptr;
};

} // namespace

TEST_F(DebugLogsScreenTest, SizesAndNamesAreWrittenAsSupportReadsThem)
{
    // The unit is chosen from the byte count before rounding. 1048575 is one byte short of 1 MB,
    // so it stays in KB, and 1048575 / 1024 = 1023.999 rounds to 1024.0. Below 1024 the count is
    // written whole, without a decimal.
    const struct
    {
        qint64 bytes;
        const char *text;
    } sizes[] = { { 0, "0 B" }, { 1023, "1023 B" }, { 1024, "1.0 KB" }, { 1536, "1.5 KB" }, { 1048575, "1024.0 KB" },
        { 1048576, "1.0 MB" }, { 1572864, "1.5 MB" } };
    for (const auto &c : sizes) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(DebugLogsScreen::formatBytes(c.bytes), QString::fromLatin1(c.text));
    }

    // The arguments after the time are the file's position and the number of files. A single file
    // gets no suffix, while one of two gets _1 or _2. Hour and minute are padded, so 9:05 becomes
    // 0905.
    const QDateTime morning(QDate(2025, 3, 7), QTime(9, 5), Qt::LocalTime);
    EXPECT_EQ(DebugLogsScreen::exportName(morning, 1, 1), QStringLiteral("quorvelin_logs_2025-03-07_0905.log"));
    EXPECT_EQ(DebugLogsScreen::exportName(morning, 1, 2), QStringLiteral("quorvelin_logs_2025-03-07_0905_1.log"));
    EXPECT_EQ(DebugLogsScreen::exportName(morning, 2, 2), QStringLiteral("quorvelin_logs_2025-03-07_0905_2.log"));

    // The home folder is shortened to a tilde; a path outside it is shown in full.
    EXPECT_EQ(DebugLogsScreen::displayedFolder(QDir::homePath() + QStringLiteral("/.local/share/Quorvelin")),
        QStringLiteral("~/.local/share/Quorvelin"));
    EXPECT_EQ(DebugLogsScreen::displayedFolder(QStringLiteral("/srv/quorvelin")), QStringLiteral("/srv/quorvelin"));
}

TEST_F(DebugLogsScreenTest, WithoutFileLoggingOnlyAnOldLogFileCounts)
{
    // Nothing on disk: 0 B and nothing to save.
    open();
    EXPECT_FALSE(page->isLoading());
    EXPECT_FALSE(page->isLoggingEnabled());
    EXPECT_FALSE(page->loggingSwitch()->isChecked());
    EXPECT_EQ(page->sizeLabel()->text(), QStringLiteral("Размер логов: 0 B"));
    clickAndSettle(page->saveButton());
    EXPECT_EQ(notice(), QStringLiteral("Нет лог-файлов для отправки."));
    EXPECT_TRUE(savedFilesIn(folders.downloads).isEmpty());

    // An old file of an earlier run: its size, and saved alone without a number.
    ui.navigator->pushAndRemoveAll(new QLabel());
    // Runs the old page's deferred delete, so that only the new page is there to read the file
    // written next.
    flushDeletes();
    // 1536 bytes are 1.5 KB, the size the label must show even though logging is off.
    writeLogBytes(logsFile(), 1536);
    open();
    EXPECT_EQ(page->sizeLabel()->text(), QStringLiteral("Размер логов: 1.5 KB"));
    clickAndSettle(page->saveButton());
    EXPECT_EQ(savedFilesIn(folders.downloads), QStringList { "quorvelin_logs_2026-12-14_1200.log" });
}

TEST_F(DebugLogsScreenTest, SwitchSaveTwiceInAMinuteAndDelete)
{
    // The switch is stored as off, where the test above has no stored value at all.
    storage->values.insert(DebugLogsScreen::switchKey, QStringLiteral("false"));
    open();
    EXPECT_NE(labelWithText(page, QStringLiteral("Файловое логирование")), nullptr);
    EXPECT_NE(labelWithText(page, QStringLiteral("Включить логирование в файл")), nullptr);
    // The folder is named as a Linux desktop has it.
    EXPECT_FALSE(page->noteLabel()->text().contains(QStringLiteral("Application Support")));
    EXPECT_EQ(page->noteLabel()->text(),
        QStringLiteral("Логи хранятся в папке данных приложения (%1) и автоматически ротируются при 5 MB.")
            .arg(DebugLogsScreen::displayedFolder(folders.data)));

    // On: stored, the log file starts in the data folder, the size stays as it was.
    clickAndSettle(page->loggingSwitch());
    EXPECT_EQ(storage->values.value(DebugLogsScreen::switchKey), QStringLiteral("true"));
    EXPECT_TRUE(page->isLoggingEnabled());
    EXPECT_TRUE(page->loggingSwitch()->isChecked());
    // No rotated file exists yet, so the current file is the whole list.
    EXPECT_EQ(ApiLogger::allLogPaths(), QStringList { logsFile() });
    EXPECT_EQ(notice(), QStringLiteral("Логирование включено. Перезапустите приложение для полного сбора."));
    EXPECT_EQ(page->sizeLabel()->text(), QStringLiteral("Размер логов: 0 B"));
    ApiLogger::writeRaw(QStringLiteral("line one"));

    // Saving flushes first, and names the file in a notice that stays.
    clickAndSettle(page->saveButton());
    const QString first = folders.downloads + QStringLiteral("/quorvelin_logs_2026-12-14_1200.log");
    EXPECT_EQ(notice(), QStringLiteral("Логи сохранены: ") + first);
    SnackBar *saved = SnackBarHost::of(&ui.window)->current();
    ASSERT_TRUE(saved && saved->isPersistent());
    // Stops one millisecond short of a full minute. That is long enough to show the notice does
    // not time out, and still leaves the clock at 12:00, so the next save meets a name already
    // taken.
    clock.advance(60 * 1000 - 1);
    EXPECT_EQ(SnackBarHost::of(&ui.window)->current(), saved);

    // Again within the same minute: the first file stays, the second takes a free name.
    ApiLogger::writeRaw(QStringLiteral("line two"));
    clickAndSettle(page->saveButton());
    const QString second = folders.downloads + QStringLiteral("/quorvelin_logs_2026-12-14_1200 (2).log");
    EXPECT_EQ(notice(), QStringLiteral("Логи сохранены: ") + second);
    // The numbered copy sorts first because a space comes before a dot.
    EXPECT_EQ(savedFilesIn(folders.downloads),
        (QStringList { "quorvelin_logs_2026-12-14_1200 (2).log", "quorvelin_logs_2026-12-14_1200.log" }));
    QFile firstFile(first);
    ASSERT_TRUE(firstFile.open(QIODevice::ReadOnly));
    // The export is a copy made at the time of saving: the line written later reaches the second
    // file and not this one.
    EXPECT_EQ(firstFile.readAll(), QByteArray("line one\n"));
    QFile secondFile(second);
    ASSERT_TRUE(secondFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(secondFile.readAll(), QByteArray("line one\nline two\n"));
    // The action belongs to the latest save, so the second path is revealed, and pressing it
    // closes the persistent notice.
    QTest::mouseClick(SnackBarHost::of(&ui.window)->current()->actionButton(), Qt::LeftButton);
    EXPECT_EQ(revealed, QStringList { second });
    EXPECT_EQ(notice(), QString());

    // Deleting takes the files and the folder; the size is counted again.
    clickAndSettle(page->clearButton());
    EXPECT_FALSE(QDir(folders.logs()).exists());
    EXPECT_EQ(page->sizeLabel()->text(), QStringLiteral("Размер логов: 0 B"));
    EXPECT_EQ(notice(), QStringLiteral("Логи очищены."));
    // Unlike the notice of a save, this one leaves by itself after the normal duration.
    clock.advance(SnackBarHost::kDurationMs);
    EXPECT_EQ(notice(), QString());

    // Off: stored, and the logger has no file any more.
    clickAndSettle(page->loggingSwitch());
    EXPECT_EQ(storage->values.value(DebugLogsScreen::switchKey), QStringLiteral("false"));
    EXPECT_FALSE(page->loggingSwitch()->isChecked());
    // With logging off the logger offers no paths, even for files it wrote before.
    EXPECT_TRUE(ApiLogger::allLogPaths().isEmpty());
    EXPECT_EQ(notice(), QStringLiteral("Логирование выключено."));
}

TEST_F(DebugLogsScreenTest, CurrentAndRotatedFilesAreSavedNumbered)
{
    storage->values.insert(DebugLogsScreen::switchKey, QStringLiteral("true"));
    writeLogBytes(logsFile(QStringLiteral("quorvelin.log.1")), 2048);
    writeLogBytes(logsFile(), 1024);
    // Logging is started on files that already exist. The total below still counts all of the
    // current file's 1024 bytes, so enabling must append and not truncate.
    runNow(ApiLogger::enableFileLogging(folders.logs()));
    open();
    EXPECT_TRUE(page->loggingSwitch()->isChecked());
    // Both files count: 1024 + 2048 = 3072 bytes, or 3.0 KB.
    EXPECT_EQ(page->sizeLabel()->text(), QStringLiteral("Размер логов: 3.0 KB"));

    clickAndSettle(page->saveButton());
    // The current log is number 1 and the rotated one number 2, which the 2048 bytes checked below
    // confirm.
    EXPECT_EQ(savedFilesIn(folders.downloads),
        (QStringList { "quorvelin_logs_2026-12-14_1200_1.log", "quorvelin_logs_2026-12-14_1200_2.log" }));
    // With several files saved the notice names the last one.
    EXPECT_EQ(notice(),
        QStringLiteral("Логи сохранены: ") + folders.downloads
            + QStringLiteral("/quorvelin_logs_2026-12-14_1200_2.log"));
    EXPECT_EQ(QFileInfo(folders.downloads + QStringLiteral("/quorvelin_logs_2026-12-14_1200_2.log")).size(), 2048);
}

TEST_F(DebugLogsScreenTest, SavesToDocumentsWithoutDownloadsAndSaysWhenNeitherIsThere)
{
    writeLogBytes(logsFile(), 10);
    // Removing the folder itself, not just its contents, is what makes the page turn to Documents.
    QDir(folders.downloads).removeRecursively();
    open();
    clickAndSettle(page->saveButton());
    EXPECT_EQ(savedFilesIn(folders.documents), QStringList { "quorvelin_logs_2026-12-14_1200.log" });

    // The page stays open while the second folder disappears, so the target has to be looked up at
    // each save and not once when the page opens.
    QDir(folders.documents).removeRecursively();
    clickAndSettle(page->saveButton());
    EXPECT_EQ(notice(), QStringLiteral("Не удалось сохранить логи"));
    EXPECT_EQ(SnackBarHost::of(&ui.window)->current()->kind(), SnackBarKind::error);
}

TEST_F(DebugLogsScreenTest, Screenshots)
{
    // 1.5 MB, so the pictures show a size in the largest unit tested above.
    writeLogBytes(logsFile(), 1572864);
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        // Set before the page is built, so the page is created in the theme it is pictured in.
        ThemeController::instance().setBrightness(brightness, false);
        const QString suffix = brightness == Brightness::dark ? QStringLiteral("_dark") : QStringLiteral("_light");
        open();
        saveScreenshot(&ui.window, QStringLiteral("debug_logs_page") + suffix);
        clickAndSettle(page->saveButton());
        saveScreenshot(&ui.window, QStringLiteral("debug_logs_saved") + suffix);
        // The notice of a save stays until dismissed and would otherwise appear in the next
        // round's first picture.
        SnackBarHost::of(&ui.window)->dismiss();
        ui.navigator->pushAndRemoveAll(new QLabel());
        flushDeletes();
    }
}
