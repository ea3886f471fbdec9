#pragma once

#include <QPointer>

class EventBus;
class FileUploadService;
class SpacesProvider;

// What the pane's attachment tray and its file drop use: the upload engine,
// the bus that carries its confirmations, and the spaces whose limits apply.
struct PaneAttachmentServices
{
    QPointer<FileUploadService> uploads;
    QPointer<EventBus> bus;
    QPointer<SpacesProvider> spaces;
};
