#pragma once

#include <QString>

// The answer to an upload reservation: where the bytes go, and the id the
// server reserved for the file. Built only by the file repository.
struct UploadUrlResult
{
    QString uploadUrl;
    QString fileId;
};
