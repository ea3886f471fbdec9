#pragma once

#include "core/errors/result.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>

class UploadAvatarUseCase;

// Uploads a space's avatar image through the users area's avatar upload and
// returns the confirmed file id. The space is always the one passed in, so an
// upload that ends after the user switched spaces still lands on its own space.
class UploadSpaceAvatarUseCase
{
public:
    static inline const QString kFileName = QStringLiteral("space_avatar.png");
    static inline const QString kFileType = QStringLiteral("space_avatar");

    // The avatar upload of the users area: (bytes, file name, file type, space id) -> file id.
    using UploadAvatar = std::function<QCoro::Task<Result<QString>>(
        QByteArray bytes, QString fileName, QString fileType, QString spaceId)>;

    explicit UploadSpaceAvatarUseCase(UploadAvatar uploadAvatar);

    [[nodiscard]] QCoro::Task<Result<QString>> execute(QByteArray imageBytes, QString spaceId);

private:
    UploadAvatar _uploadAvatar;
};

// The upload function over the users area's use case (kept alive by it).
UploadSpaceAvatarUseCase::UploadAvatar uploadSpaceAvatarOver(std::shared_ptr<UploadAvatarUseCase> useCase);
