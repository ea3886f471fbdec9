#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class AttachmentProvider;

// Turns dropped paths into attachments of the tray, within the space's count
// and size limits, and tells the user what was refused.
namespace DropFileHandler {

QString limitNotice(int maximum);
QString sizeNotice(qint64 sizeLimit);
QString unreadableNotice(const QString &fileName);

// `view` shows the notices, and only while it is still shown.
QCoro::Task<> handleFiles(QPointer<QWidget> view, QString conversationId, QStringList paths,
    std::optional<int> maxAttachments, std::optional<qint64> sizeLimit, QPointer<AttachmentProvider> tray,
    std::optional<QString> spaceId);

} // namespace DropFileHandler
