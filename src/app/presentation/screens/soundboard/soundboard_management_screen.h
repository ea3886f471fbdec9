#pragma once

#include "presentation/providers/soundboard_management_provider.h"
#include "presentation/widgets/common/app_bar_page.h"

#include <QCoro/QCoroTask>

class QToolButton;
class QVBoxLayout;

// The custom call sounds of one space for its administrators: quota, the
// upload's stage, each sound's processing state, and deleting a sound.
class SoundboardManagementScreen : public AppBarPage
{
    Q_OBJECT
public:
    static inline const QString route = QStringLiteral("/soundboard-management");

    SoundboardManagementScreen(QString spaceId, bool canManage, SoundboardManagementProvider::UseCases useCases,
        EventBus &bus, QWidget *parent = nullptr);

    const QString &spaceId() const { return _spaceId; }
    bool canManage() const { return _canManage; }
    SoundboardManagementProvider *provider() const { return _provider; }
    QToolButton *refreshButton() const { return _refresh; }

    // The row's second line: processing state, length or failure.
    static QString subtitle(const SoundboardSound &sound);

private:
    void rebuild();
    QWidget *buildCenteredState(const QString &icon, const QString &title, const QString &message, bool retry);
    QWidget *buildQuotaHeader();
    QWidget *buildUploadBanner();
    QWidget *buildInlineError(const QString &text);
    QWidget *buildRow(const SoundboardSound &sound);
    QCoro::Task<> deleteSound(QString soundId);
    void announce(const QString &message);

    QString _spaceId;
    bool _canManage = false;
    SoundboardManagementProvider *_provider = nullptr;
    QToolButton *_refresh = nullptr;
    QWidget *_content = nullptr;
    QVBoxLayout *_layout = nullptr;
};
