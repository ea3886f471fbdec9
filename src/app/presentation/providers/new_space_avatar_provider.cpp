/*
 * Uploads the image bytes, then hands the resulting file id to an update of the same space, and
 * returns an empty optional on success or a message on failure. The order is fixed, because the
 * update needs the id that the upload yields. A failed upload ends the attempt before the space is
 * touched.
 */
#include "presentation/providers/new_space_avatar_provider.h"

#include "core/errors/error_text.h"
#include "domain/use_cases/spaces/update_space_use_case.h"
#include "domain/use_cases/spaces/upload_space_avatar_use_case.h"

NewSpaceAvatarProvider::NewSpaceAvatarProvider(std::shared_ptr<UploadSpaceAvatarUseCase> uploadAvatar,
    std::shared_ptr<UpdateSpaceUseCase> updateSpace, QObject *parent)
    : QObject(parent)
    , _uploadAvatar(std::move(uploadAvatar))
    , _updateSpace(std::move(updateSpace))
{
}

NewSpaceAvatarProvider::~NewSpaceAvatarProvider() = default;

QCoro::Task<std::optional<QString>> NewSpaceAvatarProvider::attachAvatar(QString spaceId, QByteArray bytes)
{
    // The form, and this holder with it, may close while the attach runs.
    const std::shared_ptr<UploadSpaceAvatarUseCase> upload = _uploadAvatar;
    // Both pointers are copied before the first wait, and the members are not read after it.
    const std::shared_ptr<UpdateSpaceUseCase> update = _updateSpace;
    std::optional<QString> message;
    try {
        QCoro::Task<Result<QString>> uploading = upload->execute(bytes, spaceId);
        const Result<QString> file = co_await std::move(uploading);
        if (file.isFailure()) {
            message = file.error().message();
        } else {
            // data() is dereferenced only on this branch, after the failure check.
            SpaceUpdate attach;
            attach.spaceId = spaceId;
            attach.avatarFileId = *file.data();
            QCoro::Task<Result<Space>> attaching = update->execute(attach);
            const Result<Space> updated = co_await std::move(attaching);
            if (updated.isFailure())
                message = updated.error().message();
        }
    } catch (const std::exception &e) {
        // A thrown error becomes a message too, so the caller handles one kind of failure.
        message = QStringLiteral("Не удалось загрузить аватар: ") + errorTextForm(e);
    }
    co_return message;
}

#include "moc_new_space_avatar_provider.cpp"
