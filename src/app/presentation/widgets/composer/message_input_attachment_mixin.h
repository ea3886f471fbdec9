#pragma once

#include "domain/outgoing/upload_source.h"
#include "presentation/widgets/composer/attachment_picker_platform.h"
#include "presentation/widgets/composer/attachment_space_limits.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class AttachmentProvider;
class ConversationsProvider;
class MediaNavigator;
class SpacesProvider;
class QWidget;

// The composer's attach actions: picking files, photos and videos, taking a
// photo, pasting an image, editing a pending image and retrying an upload.
// Each turns the user's gesture into attachments of the composer's tray
// within the current space's limits. It keeps nothing between calls: the tray,
// the conversation and the edit state are read from the composer each time,
// and every step after a wait first checks that the composer is still shown.
class MessageInputAttachmentMixin : public QObject
{
    Q_OBJECT
public:
    struct Host
    {
        std::function<AttachmentProvider *()> tray;
        std::function<QString()> conversationId;
        std::function<bool()> isEditing;
        QPointer<ConversationsProvider> conversations;
        QPointer<SpacesProvider> spaces;
        // Opens the image editor; without it nothing is edited.
        std::shared_ptr<MediaNavigator> media;
    };

    static inline const QString kGeneralFailureText
        = QStringLiteral("Some files failed to upload. Remove or retry them.");

    // `view` is the composer: notices go to its window, and it must be shown.
    MessageInputAttachmentMixin(QWidget *view, Host host, std::shared_ptr<AttachmentPickerPlatform> platform = nullptr);

    QCoro::Task<> handlePickFiles();
    QCoro::Task<> handlePickPhotos();
    QCoro::Task<> handleTakePhoto();
    QCoro::Task<> handlePasteFromClipboard();
    QCoro::Task<> handleEditImageAttachment(QString localId);
    QCoro::Task<> retryAttachment(QString localId);
    // The first failed attachment's own reason, else a general one.
    static QString failedAttachmentMessage(const AttachmentProvider &tray);
    void syncAttachmentLimitFromCurrentSpace();

    std::optional<QString> resolveCurrentSpaceId() const;
    AttachmentSpaceLimits resolveCurrentSpaceLimits(const std::optional<QString> &spaceId) const;
    // Places left is present and 0.
    static bool isAttachmentLimitReached(const AttachmentProvider &tray);
    static std::optional<int> placesLeft(const AttachmentProvider &tray);

private:
    bool isOnScreen() const;
    void showNotice(const QString &text);
    void showMaxAttachmentsError(int maximum);
    // Gives the tray the space's maximum; false (with the notice) when it is full.
    bool passLimitCheck(AttachmentProvider &tray);
    // The bytes of an attachment the tray holds, or read from its file; none
    // when the file is gone or cannot be read.
    QCoro::Task<std::optional<QByteArray>> currentContent(QString localId);
    // What a retry uploads: the bytes the tray holds, or the file at its path
    // (read as it is sent); none when the file is gone or cannot be read.
    QCoro::Task<std::optional<UploadSource>> currentSource(QString localId);

    QPointer<QWidget> _view;
    Host _host;
    std::shared_ptr<AttachmentPickerPlatform> _platform;
};
