#pragma once

#include "core/events/app_event.h"

#include <QString>

// The upload engine confirmed a file with the server.
class FileUploadConfirmedEvent : public AppEvent
{
    QV_EVENT(FileUploadConfirmedEvent)
public:
    explicit FileUploadConfirmedEvent(QString id)
        : fileId(std::move(id))
    {
    }
    const QString fileId;
    QString toString() const override { return QStringLiteral("FileUploadConfirmedEvent(fileId: %1)").arg(fileId); }
};

class FileUploadFailedEvent : public AppEvent
{
    QV_EVENT(FileUploadFailedEvent)
public:
    FileUploadFailedEvent(QString id, QString text)
        : fileId(std::move(id))
        , error(std::move(text))
    {
    }
    const QString fileId;
    const QString error;
    QString toString() const override
    {
        return QStringLiteral("FileUploadFailedEvent(fileId: %1, error: %2)").arg(fileId, error);
    }
};
