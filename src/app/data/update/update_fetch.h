#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>

class QFile;

// One GET of the self-update, streamed chunk by chunk: into a file (the
// archive) or into memory (the manifest and its signature), hashing the body
// on the way, so no more than a chunk is ever held. Each fetch uses its own
// network access manager; redirects are followed only to allowed addresses.
namespace update_fetch {

struct Options
{
    // The body may not be larger; a larger announced or received body fails
    // at once. Negative: no cap.
    qint64 maxBytes = -1;
    // Nothing received for this long (on the process clock) fails the fetch.
    qint64 inactivityMs = 30000;
    // Called after each chunk with the bytes so far and the announced length
    // (-1 when the response gave none).
    std::function<void(qint64 received, qint64 total)> onProgress;
};

struct Outcome
{
    bool ok = false;
    // The final response's status; 0 when none arrived.
    int httpStatus = 0;
    qint64 bytes = 0;
    // The body, when it was not written to a file.
    QByteArray body;
    // Lower-case hexadecimal SHA-256 of the body.
    QString sha256;
    // Why it failed.
    QString error;
};

// `file`, open for writing, receives the body; with null the body is kept
// in the outcome. Never throws.
[[nodiscard]] QCoro::Task<Outcome> get(QUrl url, QFile *file, Options options);

} // namespace update_fetch
