#include "domain/use_cases/spaces/upload_space_avatar_use_case.h"

UploadSpaceAvatarUseCase::UploadSpaceAvatarUseCase(UploadAvatar uploadAvatar)
    : _uploadAvatar(std::move(uploadAvatar))
{
}

QCoro::Task<Result<QString>> UploadSpaceAvatarUseCase::execute(QByteArray imageBytes, QString spaceId)
{
    co_return co_await _uploadAvatar(std::move(imageBytes), QStringLiteral("space_avatar.png"),
                                     QStringLiteral("space_avatar"), std::move(spaceId));
}
