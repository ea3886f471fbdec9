#pragma once

#include <QPointer>

#include <functional>

class AttachmentProvider;
class FileUploadService;
class MessagesPanel;
class QString;
class QWidget;
class SpacesProvider;

// What the pane's attachment tray and its file drop use: the upload engine
// and the spaces whose limits apply.
struct PaneAttachmentServices
{
    QPointer<FileUploadService> uploads;
    QPointer<SpacesProvider> spaces;
};

// Makes the composer of a pane's conversation over the pane's tray for it; the
// pane deletes the composer before the tray.
using PaneComposerFactory
    = std::function<QWidget *(const QString &conversationId, AttachmentProvider &tray, MessagesPanel *pane)>;
