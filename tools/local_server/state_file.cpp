/*
 * Reads and writes the server state as one JSON file. load has three outcomes: neither field set
 * when there is no file, error set when it cannot be used, state set on success. save makes the
 * folder, writes through a QSaveFile and reports a failure as a text.
 */
#include "local_server/state_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include <stdexcept>

namespace local_server::state_file {

Loaded load(const QString &path)
{
    Loaded out;
    QFile file(path);
    if (!file.exists())
        return out;
    if (!file.open(QIODevice::ReadOnly)) {
        out.error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return out;
    }
    QJsonParseError parseError {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        out.error = QStringLiteral("%1 is not a state file: %2").arg(path, parseError.errorString());
        return out;
    }
    try {
        // Assigned only if fromJson returns, so a throw leaves state empty and error set.
        out.state = ServerState::fromJson(doc.object());
    } catch (const std::exception &error) {
        out.error = QStringLiteral("%1: %2").arg(path, QString::fromUtf8(error.what()));
    }
    return out;
}

QString save(const QString &path, const ServerState &state)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return QStringLiteral("cannot create the folder %1").arg(info.absolutePath());
    // Password and token hashes are in it: for the owner's eyes only.
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    // Comes before the write, so that the narrower permissions are asked for while the file is
    // still empty.
    file.setPermissions(ownerOnly);
    // The result is not checked here because QSaveFile remembers a failed write: commit then
    // returns false and the old file stays.
    file.write(QJsonDocument(state.toJson()).toJson(QJsonDocument::Indented));
    if (!file.commit())
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    QFile::setPermissions(path, ownerOnly);
    return {};
}

} // namespace local_server::state_file
