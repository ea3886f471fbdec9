/*
 * Carries the outcome of an upload as plain structs, each with a textForm overload for its
 * readable form.
 */
#pragma once

#include "core/events/app_event.h"

#include <QString>

// The upload engine confirmed a file with the server.
struct FileUploadConfirmedEvent
{
    QString fileId;
};

inline QString textForm(const FileUploadConfirmedEvent &event)
{
    return QStringLiteral("FileUploadConfirmedEvent(fileId: %1)").arg(event.fileId);
}

struct FileUploadFailedEvent
{
    QString fileId;
    QString error;
};

inline QString textForm(const FileUploadFailedEvent &event)
{
    // Both values go into one arg call, so a "%1" inside the error text stays as it is.
    return QStringLiteral("FileUploadFailedEvent(fileId: %1, error: %2)").arg(event.fileId, event.error);
}
