/*
 * Forwards avatar bytes to an injected upload function with a fixed file name and type, and adapts
 * the users area's use case to that function's signature.
 */
#include "domain/use_cases/spaces/upload_space_avatar_use_case.h"

#include "domain/use_cases/users/upload_avatar_use_case.h"

UploadSpaceAvatarUseCase::UploadSpaceAvatarUseCase(UploadAvatar uploadAvatar)
    : _uploadAvatar(std::move(uploadAvatar))
{
}

QCoro::Task<Result<QString>> UploadSpaceAvatarUseCase::execute(QByteArray imageBytes, QString spaceId)
{
    co_return co_await _uploadAvatar(std::move(imageBytes), kFileName, kFileType, std::move(spaceId));
}

UploadSpaceAvatarUseCase::UploadAvatar uploadSpaceAvatarOver(std::shared_ptr<UploadAvatarUseCase> useCase)
{
    // The lambda is not a coroutine itself: it returns the inner task directly, so its capture is
    // not read after a suspension.
    return [useCase](QByteArray bytes, QString fileName, QString fileType,
               QString spaceId) -> QCoro::Task<Result<QString>> {
        return useCase->execute(std::move(bytes), std::move(fileName), std::move(fileType), std::move(spaceId));
    };
}
