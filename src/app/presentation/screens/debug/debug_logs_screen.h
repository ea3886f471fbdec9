#pragma once

#include "presentation/widgets/common/app_bar_page.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class AppButton;
class AppSwitch;
class QLabel;
class QStackedLayout;
class StorageRepository;

// "Отладочные логи": the switch of the log file, the size of the logs on
// disk, saving them to Downloads (else Documents) for support, and deleting
// them. The log files live under "logs" in the application's data folder.
class DebugLogsScreen : public AppBarPage
{
    Q_OBJECT
public:
    static inline const QString switchKey = QStringLiteral("debug_file_logging_enabled");

    struct Folders
    {
        // The application's data folder (~/.local/share/...); logs go under "logs".
        QString data;
        // Where saved logs go; when missing, Documents.
        QString downloads;
        QString documents;

        // The desktop's own folders.
        static Folders standard();
        QString logs() const { return data + QStringLiteral("/logs"); }
    };

    struct Dependencies
    {
        std::shared_ptr<StorageRepository> storage;
        Folders folders;
        // Shows a saved file in the file manager.
        std::function<void(const QString &path)> reveal;
    };

    explicit DebugLogsScreen(Dependencies dependencies, QWidget *parent = nullptr);
    ~DebugLogsScreen() override;

    // 1023 B, 1.0 KB, 1.5 MB.
    static QString formatBytes(qint64 bytes);
    // quorvelin_logs_2025-03-07_0905.log; with several files, _1, _2, ... before ".log".
    static QString exportName(const QDateTime &localTime, int position, int count);
    // `name` in `folder`, or, when that is taken, "name (2).log", "name (3).log", ...
    static QString freePath(const QString &folder, const QString &name);
    // The home folder written as "~".
    static QString displayedFolder(const QString &path);

    bool isLoading() const { return _loading; }
    bool isLoggingEnabled() const { return _enabled; }
    const std::optional<QString> &sizeText() const { return _sizeText; }

    AppSwitch *loggingSwitch() const { return _switch; }
    QLabel *sizeLabel() const { return _sizeLabel; }
    QLabel *noteLabel() const { return _note; }
    AppButton *saveButton() const { return _save; }
    AppButton *clearButton() const { return _clear; }

    [[nodiscard]] QCoro::Task<> toggle(bool enabled);
    [[nodiscard]] QCoro::Task<> shareLogs();
    [[nodiscard]] QCoro::Task<> clearLogs();

private:
    [[nodiscard]] QCoro::Task<> load();
    QStringList collectLogFiles() const;
    QString computeSizeText() const;
    // The path of the last saved file; throws when a file cannot be saved.
    QString saveLogsToDownloads(const QStringList &files) const;
    void refresh();

    Dependencies _deps;
    bool _loading = true;
    bool _enabled = false;
    std::optional<QString> _sizeText;

    QStackedLayout *_stack = nullptr;
    QWidget *_progress = nullptr;
    QWidget *_contentView = nullptr;
    AppSwitch *_switch = nullptr;
    QLabel *_sizeLabel = nullptr;
    QLabel *_note = nullptr;
    AppButton *_save = nullptr;
    AppButton *_clear = nullptr;
};
