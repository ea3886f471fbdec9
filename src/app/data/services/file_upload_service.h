#pragma once

#include "core/events/event_bus.h"

#include <QList>
#include <QString>
#include <QCoro/QCoroTask>

class SessionScope;
class StorageRepository;

// One upload waiting for the server's confirmation; kept across restarts.
struct PendingUploadConfirmation
{
    QString fileId;
    QString attachmentId;
    QString fileName;
    qint64 fileSize = 0;
    QString mimeType;
    QString sessionId;
};

// The part of the upload service that start-up loads and sign-out clears.
class FileUploadService
{
public:
    static inline const QString storageKey = QStringLiteral("pending_upload_confirmations");

    explicit FileUploadService(StorageRepository *storage);

    // Once per process: reads the stored pending confirmations.
    QCoro::Task<> init();
    QCoro::Task<> clearPendingUploads();
    // Makes sign-out forget the pending confirmations.
    void enrolIn(SessionScope &scope);
    const QList<PendingUploadConfirmation> &pendingConfirmations() const { return _pending; }

private:
    StorageRepository *_storage;
    QList<PendingUploadConfirmation> _pending;
    bool _initialized = false;
    EventSubscription _sessionEnrolment;
};
