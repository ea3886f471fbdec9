#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AppBarPage;
class AppButton;
class AuthButton;
class AuthProvider;
class AuthTextField;
class AvatarCropArea;
class AvatarCropWidget;
class EditableAvatarCircle;
class ErrorMessageBanner;
class ImagePicker;
class NetworkImageCache;
class NewSpaceAvatarProvider;
class QLabel;
class QVBoxLayout;
class SpaceDescriptionField;
class SpacesProvider;
class VerificationBanner;

// The form that creates a space: a name, an optional description and an
// optional avatar that is picked, cropped and attached right after the space
// exists. Pushed as a page (closes itself on success), or shown by the main
// screen while the user has no space (reports success instead).
class CreateSpaceScreen : public QWidget
{
    Q_OBJECT
public:
    struct Dependencies
    {
        AuthProvider &auth;
        SpacesProvider &spaces;
        std::unique_ptr<NewSpaceAvatarProvider> avatar;
        std::shared_ptr<ImagePicker> picker;
        NetworkImageCache &images;
    };

    static constexpr int kFormWidth = 440;

    CreateSpaceScreen(Dependencies dependencies, bool closeOnSuccess, QWidget *parent = nullptr);
    ~CreateSpaceScreen() override;

    bool closeOnSuccess() const { return _closeOnSuccess; }
    bool isCreating() const { return _isCreating; }
    bool isCropping() const;
    const std::optional<QString> &error() const { return _error; }
    const std::optional<QByteArray> &avatarBytes() const { return _avatarBytes; }

    AppBarPage *page() const { return _page; }
    AuthTextField *nameField() const { return _name; }
    SpaceDescriptionField *descriptionField() const { return _description; }
    AuthButton *createButton() const { return _create; }
    EditableAvatarCircle *avatarCircle() const { return _circle; }
    AppButton *clearAvatarButton() const { return _clearAvatar; }
    QLabel *avatarCaption() const { return _caption; }
    ErrorMessageBanner *errorBanner() const { return _errorBanner; }
    VerificationBanner *verificationBanner() const { return _verification; }
    // The crop view while a picked image is being cropped.
    AvatarCropWidget *cropView() const;

    // What the avatar circle's click and the create button do.
    [[nodiscard]] QCoro::Task<> pickAvatar();
    [[nodiscard]] QCoro::Task<> create();

signals:
    // The space exists (its avatar attached or reported); with closeOnSuccess
    // off, the main screen takes over from here.
    void succeeded();

private:
    void rebuild();
    void validateIfSubmitted();

    Dependencies _deps;
    bool _closeOnSuccess;
    bool _isCreating = false;
    bool _submitted = false;
    std::optional<QString> _error;
    std::optional<QByteArray> _avatarBytes;

    AppBarPage *_page = nullptr;
    VerificationBanner *_verification = nullptr;
    AvatarCropArea *_avatarArea = nullptr;
    EditableAvatarCircle *_circle = nullptr;
    QLabel *_caption = nullptr;
    AppButton *_clearAvatar = nullptr;
    AuthTextField *_name = nullptr;
    SpaceDescriptionField *_description = nullptr;
    ErrorMessageBanner *_errorBanner = nullptr;
    AuthButton *_create = nullptr;
};
