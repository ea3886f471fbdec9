#pragma once

#include "presentation/providers/soundboard_management_provider.h"
#include "presentation/screens/calls/soundboard_management/editor/sound_editor_screen.h"
#include "presentation/widgets/common/app_bar_page.h"

#include <QCoro/QCoroTask>

#include <map>

class QToolButton;
class QVBoxLayout;
class SpaceTagsProvider;

// The custom call sounds of one space for its administrators: quota, the
// upload's stage, each sound's processing state; adding a sound through the
// editor, previewing, editing, uploading a failed one again and deleting.
class SoundboardManagementScreen : public AppBarPage
{
    Q_OBJECT
public:
    static inline const QString route = QStringLiteral("/soundboard-management");

    SoundboardManagementScreen(QString spaceId, bool canManage, SoundboardManagementProvider::UseCases useCases,
        SoundEditorServices editor, EventBus &bus, Clock &clock, QWidget *parent = nullptr);
    ~SoundboardManagementScreen() override;

    const QString &spaceId() const { return _spaceId; }
    bool canManage() const { return _canManage; }
    SoundboardManagementProvider *provider() const { return _provider; }
    QToolButton *refreshButton() const { return _refresh; }
    // The floating add button; hidden unless sounds can be added here.
    QToolButton *addButton() const { return _add; }
    bool isPreviewing(const QString &soundId) const;

    // Whether the signed-in user may manage this space's sounds: the held
    // permissions count only when they are this space's.
    static bool mayManage(const SpaceTagsProvider &tags, const QString &spaceId);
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
    // Add (no sound) or upload a failed sound again, reopening the editor
    // with what was entered while the upload fails.
    QCoro::Task<> openEditor(std::optional<SoundboardSound> replacing);
    QCoro::Task<> editSound(SoundboardSound sound);
    // The file to send, read into memory; the editor's trimmed copy is removed either way.
    std::optional<QByteArray> readSelectedFile(const SoundEditorResult &result);
    void previewSound(const SoundboardSound &sound);
    void stopPreview(const QString &soundId);
    // Previews of sounds that went, changed their address or are no longer ready stop.
    void syncPreviews();
    void placeAddButton();
    void announce(const QString &message);

    struct RowPreview
    {
        std::unique_ptr<SoundboardPlayer> player;
        QString audioUrl;
        bool playing = false;
        bool busy = false;
    };

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString _spaceId;
    bool _canManage = false;
    SoundboardManagementProvider *_provider = nullptr;
    SoundEditorServices _editor;
    std::map<QString, RowPreview> _previews;
    QToolButton *_refresh = nullptr;
    QToolButton *_add = nullptr;
    QWidget *_content = nullptr;
    QVBoxLayout *_layout = nullptr;
};
