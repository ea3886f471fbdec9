#pragma once

#include "core/events/change_batcher.h"
#include "domain/entities/user.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

class EventBus;
class GetCurrentUserProfileUseCase;
class UpdateProfileUseCase;
class UploadAvatarUseCase;

// The profile editor's state: the profile it compares against, a reload, a
// save and an avatar upload. A save and an upload exclude each other; only the
// newest upload's outcome counts. Lives as long as its page.
class ProfileProvider : public QObject
{
    Q_OBJECT
public:
    static inline const QString kAvatarFileName = QStringLiteral("avatar_cropped.png");
    static inline const QString kReloadFailed
        = QStringLiteral("Профиль сохранён, но не удалось обновить данные на экране");

    struct Dependencies
    {
        EventBus &bus;
        std::shared_ptr<GetCurrentUserProfileUseCase> getProfile;
        std::shared_ptr<UpdateProfileUseCase> updateProfile;
        std::shared_ptr<UploadAvatarUseCase> uploadAvatar;
    };

    ProfileProvider(Dependencies deps, std::optional<User> initialProfile, QObject *parent = nullptr);
    ~ProfileProvider() override;

    const std::optional<User> &profile() const { return _profile; }
    bool isLoading() const { return _loading; }
    bool isSaving() const { return _saving; }
    bool isUploadingAvatar() const { return _uploading; }
    const std::optional<QString> &error() const { return _error; }
    const std::optional<QByteArray> &avatarPreview() const { return _avatarPreview; }
    const std::optional<QString> &pendingAvatarFileId() const { return _pendingAvatarFileId; }
    int uploadGeneration() const { return _uploadGeneration; }

    // Reloads the signed-in user's profile; does nothing while one runs.
    [[nodiscard]] QCoro::Task<> loadProfile();
    // Saves the texts and any uploaded avatar; true when the server took it.
    [[nodiscard]] QCoro::Task<bool> saveProfile(QString firstName, QString lastName, QString timeZone);
    // Uploads a cropped avatar; its file id waits for the next save.
    [[nodiscard]] QCoro::Task<> uploadAvatar(QByteArray bytes);
    void clearError();

signals:
    void changed();

private:
    void notify();

    Dependencies _deps;
    std::optional<User> _profile;
    bool _loading = false;
    bool _saving = false;
    bool _uploading = false;
    std::optional<QString> _error;
    std::optional<QByteArray> _avatarPreview;
    std::optional<QString> _pendingAvatarFileId;
    int _uploadGeneration = 0;
    ChangeBatcher _changes;
};
