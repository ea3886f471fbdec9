#include "domain/use_cases/spaces/upload_space_avatar_use_case.h"

namespace {
const QString kFileName = QStringLiteral("space_avatar.png");
const QString kFileType = QStringLiteral("space_avatar");
} // namespace

UploadSpaceAvatarUseCase::UploadSpaceAvatarUseCase(UploadAvatar uploadAvatar)
    : _uploadAvatar(std::move(uploadAvatar))
{
}

QCoro::Task<Result<QString>> UploadSpaceAvatarUseCase::execute(QByteArray imageBytes, QString spaceId)
{
    co_return co_await _uploadAvatar(std::move(imageBytes), kFileName, kFileType, std::move(spaceId));
}
