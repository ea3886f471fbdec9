/*
 * Shows a switch for file logging, the size of the logs, and buttons that copy the logs to a user
 * folder or clear them. The constructor builds the widgets and launches load(), which reads the
 * stored switch and leaves the progress view through refresh(). The button and switch handlers are
 * coroutines around ApiLogger; after awaiting they check a QPointer before touching the screen
 * again. _enabled, _sizeText and _loading hold the state, and refresh() copies it into the
 * widgets, so a change becomes visible only after that call.
 */
#include "presentation/screens/debug/debug_logs_screen.h"

#include "core/async/task_launcher.h"
#include "core/errors/error_text.h"
#include "core/errors/plain_exception.h"
#include "core/logging/api_logger.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/storage/storage_repository.h"
#include "core/time/clock.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_switch.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/spacing.h"
#include "theme/theme_style_sheet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {
constexpr int kDebugLogsColumnWidth = 640;
// Sizes are counted in steps of 1024, although the labels read KB and MB.
constexpr qint64 kKilobyte = 1024;
constexpr qint64 kMegabyte = 1024 * 1024;
// Looked up in the logs folder when ApiLogger reports no paths of its own.
const QString kLogFileName = QStringLiteral("quorvelin.log");

QLabel *debugLogsLabel(const QString &text, const char *style, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setProperty("textStyle", QString::fromLatin1(style));
    label->setWordWrap(true);
    return label;
}
} // namespace

// The values fill the struct by position, so their order must match the order of its fields.
// QStandardPaths returns an empty string for a location it cannot determine; saveLogsToDownloads()
// checks for that.
DebugLogsScreen::Folders DebugLogsScreen::Folders::standard()
{
    return Folders { QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
        QStandardPaths::writableLocation(QStandardPaths::DownloadLocation),
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) };
}

DebugLogsScreen::DebugLogsScreen(Dependencies dependencies, QWidget *parent)
    : AppBarPage(QStringLiteral("Отладочные логи"), parent)
    , _deps(std::move(dependencies))
{
    setObjectName(QStringLiteral("debugLogsScreen"));
    auto *body = new QWidget(this);
    _stack = new QStackedLayout(body);

    _progress = new QWidget(body);
    auto *progressLayout = new QVBoxLayout(_progress);
    progressLayout->addStretch(1);
    progressLayout->addWidget(new Spinner(_progress), 0, Qt::AlignHCenter);
    progressLayout->addStretch(1);
    _stack->addWidget(_progress);

    auto *scroll = new QScrollArea(body);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setObjectName(QStringLiteral("debugLogsViewport"));
    // Created without a parent because setWidget() below hands ownership to the scroll area.
    auto *content = new QWidget();
    content->setObjectName(QStringLiteral("debugLogsContent"));
    scroll->setStyleSheet(QStringLiteral("QScrollArea, #debugLogsViewport, #debugLogsContent"
                                         " { background: transparent; border: none; }"));
    auto *centre = new QHBoxLayout(content);
    centre->setContentsMargins(Spacing::section, Spacing::section, Spacing::section, Spacing::section);
    auto *columnWidget = new QWidget(content);
    columnWidget->setMaximumWidth(kDebugLogsColumnWidth);
    auto *column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::compact);
    centre->addStretch(1);
    // With stretch 100 against 1 on either side, the column takes nearly the whole width of a
    // narrow window. In a wide one it stops at its maximum of 640 and the side stretches share the
    // rest, which centres it.
    centre->addWidget(columnWidget, 100);
    centre->addStretch(1);

    column->addWidget(
        debugLogsLabel(QStringLiteral("Файловое логирование"), TextStyleName::displaySmall, columnWidget));
    column->addWidget(debugLogsLabel(
        QStringLiteral("Записывает все отладочные сообщения в файл. Полезно для диагностики проблем в рабочей версии."),
        TextStyleName::secondary, columnWidget));

    auto *switchRow = new QHBoxLayout();
    switchRow->setSpacing(Spacing::compact);
    auto *switchTexts = new QVBoxLayout();
    switchTexts->setSpacing(Spacing::hairline);
    switchTexts->addWidget(
        debugLogsLabel(QStringLiteral("Включить логирование в файл"), TextStyleName::bodyLarge, columnWidget));
    _sizeLabel = debugLogsLabel(QString(), TextStyleName::secondary, columnWidget);
    switchTexts->addWidget(_sizeLabel);
    switchRow->addLayout(switchTexts, 1);
    _switch = new AppSwitch(columnWidget);
    _switch->setAccessibleName(QStringLiteral("Включить логирование в файл"));
    // Listens to clicked, not toggled: setChecked() in refresh() does not emit clicked, so showing
    // the state never starts another toggle().
    connect(_switch, &QAbstractButton::clicked, this,
        [this](bool on) { launchTask(this, toggle(on), "toggle file logging"); });
    switchRow->addWidget(_switch, 0, Qt::AlignVCenter);
    column->addSpacing(Spacing::small);
    column->addLayout(switchRow);

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(Spacing::compact);
    _save = new AppButton(QStringLiteral("Скачать логи"), AppButton::Variant::outlined, columnWidget);
    _save->setIconName(QStringLiteral("download"));
    connect(_save, &QPushButton::clicked, this, [this] { launchTask(this, shareLogs(), "share logs"); });
    _clear = new AppButton(QStringLiteral("Очистить"), AppButton::Variant::outlined, columnWidget);
    _clear->setDestructive(true);
    _clear->setIconName(QStringLiteral("delete"));
    connect(_clear, &QPushButton::clicked, this, [this] { launchTask(this, clearLogs(), "clear logs"); });
    buttons->addWidget(_save, 1);
    buttons->addWidget(_clear, 1);
    column->addSpacing(Spacing::small);
    column->addLayout(buttons);

    _note = debugLogsLabel(QStringLiteral("Логи хранятся в папке данных приложения (%1) и автоматически ротируются "
                                          "при 5 MB.")
                               .arg(displayedFolder(_deps.folders.data)),
        TextStyleName::secondary, columnWidget);
    column->addSpacing(Spacing::small);
    column->addWidget(_note);
    column->addStretch(1);
    scroll->setWidget(content);
    _contentView = scroll;
    _stack->addWidget(scroll);
    setBody(body);

    // Brings the widgets in line with the initial state before load() has anything to report; the
    // size reads "..." while _sizeText is unset.
    refresh();
    launchTask(this, load(), "load logs");
}

DebugLogsScreen::~DebugLogsScreen() = default;

QString DebugLogsScreen::formatBytes(qint64 bytes)
{
    if (bytes < kKilobyte)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes >= kMegabyte)
        return QString::number(double(bytes) / kMegabyte, 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(bytes) / kKilobyte, 'f', 1) + QStringLiteral(" KB");
}

// The position, counted from 1, is added only when several files are saved together. At 14:07 a
// single file ends in "_1407.log", while the second of two ends in "_1407_2.log".
QString DebugLogsScreen::exportName(const QDateTime &localTime, int position, int count)
{
    QString name = QStringLiteral("quorvelin_logs_") + localTime.toString(QStringLiteral("yyyy-MM-dd_HHmm"));
    if (count > 1)
        name += QLatin1Char('_') + QString::number(position);
    return name + QStringLiteral(".log");
}

// Returns the plain name if it is free, otherwise counts up from 2 until no such file exists: with
// "a.log" and "a (2).log" present the result is "a (3).log". Only the last suffix is split off, so
// "a.b.log" becomes "a.b (2).log".
QString DebugLogsScreen::freePath(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    QString path = dir.filePath(name);
    const QFileInfo info(name);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    // An earlier save of the same minute keeps its file.
    for (int copy = 2; QFileInfo::exists(path); ++copy)
        path = dir.filePath(QStringLiteral("%1 (%2)%3").arg(base).arg(copy).arg(suffix));
    return path;
}

// Shortens a path under the home folder for display. With home "/home/u", "/home/u/data" becomes
// "~/data".
QString DebugLogsScreen::displayedFolder(const QString &path)
{
    const QString home = QDir::homePath();
    const QString clean = QDir::cleanPath(path);
    if (clean == home)
        return QStringLiteral("~");
    // The slash in the prefix keeps a sibling such as "/home/u2" from being taken for a folder
    // inside "/home/u".
    if (clean.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + clean.mid(home.size());
    return clean;
}

void DebugLogsScreen::refresh()
{
    _stack->setCurrentWidget(_loading ? _progress : _contentView);
    _switch->setChecked(_enabled);
    _sizeLabel->setText(QStringLiteral("Размер логов: ") + _sizeText.value_or(QStringLiteral("...")));
}

// A missing storage, a missing value and a failed read all end with the switch off, and the
// content is shown in each case, so an error cannot leave the screen on the spinner.
QCoro::Task<> DebugLogsScreen::load()
{
    QPointer<DebugLogsScreen> self(this);
    const std::shared_ptr<StorageRepository> storage = _deps.storage;
    std::optional<QString> stored;
    try {
        if (storage)
            stored = co_await storage->read(switchKey);
    } catch (const std::exception &e) {
        consolePrint(lcPresentation(), QStringLiteral("DebugLogsScreen: cannot read the switch: ") + errorTextForm(e));
    }
    if (!self)
        co_return;
    // An empty optional compares unequal to any string, so only a stored "true" turns the switch
    // on. toggle() writes the same spelling.
    _enabled = stored == QStringLiteral("true");
    _sizeText = computeSizeText();
    _loading = false;
    refresh();
}

// Paths reported by ApiLogger take precedence, filtered to those that exist as files. If it
// reports some but none exist, the result is empty; the file in the logs folder is considered only
// when it reports none.
QStringList DebugLogsScreen::collectLogFiles() const
{
    QStringList files;
    const QStringList active = ApiLogger::allLogPaths();
    if (!active.isEmpty()) {
        for (const QString &path : active) {
            if (QFileInfo(path).isFile())
                files << path;
        }
        return files;
    }
    const QString old = QDir(_deps.folders.logs()).filePath(kLogFileName);
    if (QFileInfo(old).isFile())
        files << old;
    return files;
}

// Picks its files by the same rule as collectLogFiles(), so the size shown covers what would be
// saved. Files that do not exist add nothing, which gives "0 B" when there are no logs.
QString DebugLogsScreen::computeSizeText() const
{
    qint64 total = 0;
    const QStringList active = ApiLogger::allLogPaths();
    const QStringList files
        = active.isEmpty() ? QStringList { QDir(_deps.folders.logs()).filePath(kLogFileName) } : active;
    for (const QString &path : files) {
        const QFileInfo info(path);
        if (info.isFile())
            total += info.size();
    }
    return formatBytes(total);
}

// Stores the choice first, then switches the logger. Both steps use only the argument and local
// copies, so they complete even if the screen is destroyed meanwhile; the check comes before the
// widgets are touched.
QCoro::Task<> DebugLogsScreen::toggle(bool enabled)
{
    QPointer<DebugLogsScreen> self(this);
    const std::shared_ptr<StorageRepository> storage = _deps.storage;
    const QString logs = _deps.folders.logs();
    try {
        const QString value = enabled ? QStringLiteral("true") : QStringLiteral("false");
        if (storage)
            co_await storage->write(switchKey, value);
    } catch (const std::exception &e) {
        // The switch still holds for this run.
        consolePrint(lcPresentation(), QStringLiteral("DebugLogsScreen: cannot store the switch: ") + errorTextForm(e));
    }
    if (enabled)
        co_await ApiLogger::enableFileLogging(logs);
    else
        co_await ApiLogger::disableFileLogging();
    if (!self)
        co_return;
    _enabled = enabled;
    refresh();
    SnackBarHost::of(this)->show(enabled
            ? QStringLiteral("Логирование включено. Перезапустите приложение для полного сбора.")
            : QStringLiteral("Логирование выключено."));
}

// Asks the logger to flush before collecting, so that the copies include its latest entries.
// Having no files and failing to save each end in their own notice.
QCoro::Task<> DebugLogsScreen::shareLogs()
{
    QPointer<DebugLogsScreen> self(this);
    co_await ApiLogger::flushLogs();
    if (!self)
        co_return;
    const QStringList files = collectLogFiles();
    if (files.isEmpty()) {
        SnackBarHost::of(this)->show(QStringLiteral("Нет лог-файлов для отправки."));
        co_return;
    }
    QString saved;
    try {
        saved = saveLogsToDownloads(files);
    } catch (const std::exception &e) {
        consolePrint(lcPresentation(), QStringLiteral("DebugLogsScreen: saving failed: ") + errorTextForm(e));
        SnackBarHost::of(this)->show(QStringLiteral("Не удалось сохранить логи"), SnackBarKind::error);
        co_return;
    }
    // The notice's action captures copies of the callback and the path rather than this, so it
    // does not depend on the screen still being there when pressed.
    const std::function<void(const QString &)> reveal = _deps.reveal;
    SnackBarHost::of(this)->showPersistent(
        QStringLiteral("Логи сохранены: ") + saved, QStringLiteral("Показать"),
        [reveal, saved] {
            if (reveal)
                reveal(saved);
        },
        SnackBarKind::success);
}

// Uses the downloads folder if it exists, otherwise the documents folder, and throws when neither
// does. Returns the path of the last copy, which is the one shareLogs() names and reveals. A
// failed copy throws at once, leaving the copies made before it in place.
QString DebugLogsScreen::saveLogsToDownloads(const QStringList &files) const
{
    QString folder = _deps.folders.downloads;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = _deps.folders.documents;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        throw PlainException(QStringLiteral("No Downloads or Documents folder"));
    // Read once, so that all files of one save carry the same time in their names.
    const QDateTime now = Clock::of(this).now().toLocalTime();
    QString last;
    for (int i = 0; i < files.size(); ++i) {
        const QString target = freePath(folder, exportName(now, i + 1, int(files.size())));
        // QFile::copy() refuses to overwrite an existing file, which is why the target goes
        // through freePath() first.
        if (!QFile::copy(files[i], target))
            throw PlainException(QStringLiteral("Cannot copy %1 to %2").arg(files[i], target));
        last = target;
    }
    return last;
}

QCoro::Task<> DebugLogsScreen::clearLogs()
{
    QPointer<DebugLogsScreen> self(this);
    co_await ApiLogger::clearLogs();
    if (!self)
        co_return;
    // Whatever cannot be removed stays; the notice says cleared all the same.
    QDir(_deps.folders.logs()).removeRecursively();
    // Measured again from disk instead of being set to zero, so files that could not be removed
    // still count.
    _sizeText = computeSizeText();
    refresh();
    SnackBarHost::of(this)->show(QStringLiteral("Логи очищены."));
}

#include "moc_debug_logs_screen.cpp"
