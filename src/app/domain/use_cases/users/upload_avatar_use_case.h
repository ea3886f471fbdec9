#pragma once

#include "core/errors/result.h"
#include "domain/repositories/file_repository.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

// Uploads an avatar image (the PNG the crop view made) and returns the
// confirmed file id. The size is checked before anything is sent.
class UploadAvatarUseCase
{
public:
    static constexpr qint64 kMaxBytes = 5 * 1024 * 1024;
    static inline const QString kDefaultFileType = QStringLiteral("avatar");
    static inline const QString kSpaceFileType = QStringLiteral("space_avatar");
    static inline const QString kContentType = QStringLiteral("image/png");

    explicit UploadAvatarUseCase(std::shared_ptr<FileRepository> repository);

    [[nodiscard]] QCoro::Task<Result<QString>> execute(
        QByteArray imageBytes, QString fileName, QString fileType = kDefaultFileType, QString spaceId = QString());

private:
    std::shared_ptr<FileRepository> _repository;
};
