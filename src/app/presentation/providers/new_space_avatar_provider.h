#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class UpdateSpaceUseCase;
class UploadSpaceAvatarUseCase;

// The avatar of a space the creation form has just created: the cropped image
// is uploaded, then set as that space's avatar. Built with the form and ended
// with it; an attach in flight still completes.
class NewSpaceAvatarProvider : public QObject
{
    Q_OBJECT
public:
    NewSpaceAvatarProvider(std::shared_ptr<UploadSpaceAvatarUseCase> uploadAvatar,
        std::shared_ptr<UpdateSpaceUseCase> updateSpace, QObject *parent = nullptr);
    ~NewSpaceAvatarProvider() override;

    // None when the avatar is attached, else what went wrong.
    [[nodiscard]] QCoro::Task<std::optional<QString>> attachAvatar(QString spaceId, QByteArray bytes);

private:
    std::shared_ptr<UploadSpaceAvatarUseCase> _uploadAvatar;
    std::shared_ptr<UpdateSpaceUseCase> _updateSpace;
};
