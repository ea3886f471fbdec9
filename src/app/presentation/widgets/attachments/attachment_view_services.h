#pragma once

#include "core/media/media_player.h"
#include "core/utils/file_save_helper.h"

#include <QCoro/QCoroTask>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class FileRepository;
class FileRevealServiceInterface;
class MediaNavigator;
class MediaPlaybackService;
class NetworkImageCache;
class ScreenSaverInhibitor;

// The save action an attachment offers in the message menu.
using AttachmentDownloadAction = std::function<QCoro::Task<>()>;
// Asks the message for its context menu at a point in global coordinates,
// with one extra entry `downloadLabel` that runs `onDownload`.
using AttachmentMenuRequest
    = std::function<void(QPoint globalPosition, QString downloadLabel, AttachmentDownloadAction onDownload)>;

// What the attachment views of a message and the media screens they open use.
// Handed down from the program's start-up; nothing here is looked up.
struct AttachmentViewServices
{
    std::shared_ptr<FileRepository> files;
    std::weak_ptr<FileRevealServiceInterface> reveal;
    QPointer<NetworkImageCache> images;
    // The one shared audio player.
    QPointer<MediaPlaybackService> playback;
    // Players of inline and full-window videos.
    MediaPlayerFactory players;
    // Keeps the display awake while a video plays full-window.
    std::shared_ptr<ScreenSaverInhibitor> screenSaver;
    SaveFolders folders = SaveFolders::standard();
    // Opens the full-window image viewer and video player; unwired, a tap
    // opens neither.
    std::shared_ptr<MediaNavigator> media;
};
