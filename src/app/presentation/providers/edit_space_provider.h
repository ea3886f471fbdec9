#pragma once

#include "core/events/change_batcher.h"
#include "domain/entities/space.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

class EventBus;
class GetSpaceMembersUseCase;
class UpdateSpaceUseCase;
class UploadSpaceAvatarUseCase;

// The state behind one open space-settings page: the user's role in the space,
// the pending avatar change (an uploaded image or a removal, applied only by
// the next save), and whether a save or an upload runs. It works on its own
// copy of the space and does not follow server events. Built by the page and
// ended with it.
class EditSpaceProvider : public QObject
{
    Q_OBJECT
public:
    struct Dependencies
    {
        EventBus &bus;
        std::shared_ptr<GetSpaceMembersUseCase> getMembers;
        std::shared_ptr<UpdateSpaceUseCase> updateSpace;
        std::shared_ptr<UploadSpaceAvatarUseCase> uploadAvatar;
    };

    EditSpaceProvider(Dependencies dependencies, Space space, QObject *parent = nullptr);
    ~EditSpaceProvider() override;

    const Space &space() const { return _space; }
    const std::optional<QString> &role() const { return _role; }
    bool isLoadingRole() const { return _isLoadingRole; }
    bool isSaving() const { return _isSaving; }
    bool isUploadingAvatar() const { return _isUploadingAvatar; }
    bool isDisposed() const { return _isDisposed; }
    const std::optional<QString> &error() const { return _error; }
    // The image the avatar circle shows: what the next save applies, or the
    // image being uploaded.
    const std::optional<QByteArray> &pendingAvatarBytes() const { return _pendingAvatarBytes; }
    const std::optional<QString> &uploadedAvatarFileId() const { return _uploadedAvatarFileId; }
    bool avatarRemovalPending() const { return _avatarRemovalPending; }

    bool canEdit() const;
    bool canManageAvatar() const;

    // The owner is known at once; anyone else is looked up among the members.
    [[nodiscard]] QCoro::Task<> loadRole(QString userId);
    // Sends all three texts (as given) and the pending avatar change; true when accepted.
    [[nodiscard]] QCoro::Task<bool> saveSpace(QString name, QString slug, QString description);
    // Uploads the cropped PNG; the file is attached by the next save.
    [[nodiscard]] QCoro::Task<> uploadAvatar(QByteArray bytes);
    // The next save removes the avatar. Nothing is sent now.
    void markAvatarForRemoval();
    // No notifications from here on; work in flight still completes.
    void dispose();

signals:
    void changed();

private:
    void notify();

    Dependencies _deps;
    Space _space;
    std::optional<QString> _role;
    bool _isLoadingRole = false;
    bool _isSaving = false;
    bool _isUploadingAvatar = false;
    quint64 _avatarOperation = 0;
    bool _isDisposed = false;
    std::optional<QString> _error;
    std::optional<QByteArray> _pendingAvatarBytes;
    std::optional<QString> _uploadedAvatarFileId;
    // The image of the upload whose file id is held: a later upload that
    // fails shows it again, since the next save still applies it.
    std::optional<QByteArray> _uploadedAvatarBytes;
    bool _avatarRemovalPending = false;
    ChangeBatcher _batcher;
};
