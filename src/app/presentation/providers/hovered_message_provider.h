#pragma once

#include <QObject>
#include <QString>

#include <optional>

// The message under the pointer, for the whole application: set by a message
// row when the pointer enters it and cleared when it leaves.
class HoveredMessageProvider : public QObject
{
    Q_OBJECT
public:
    explicit HoveredMessageProvider(QObject *parent = nullptr);

    const std::optional<QString> &messageId() const { return _messageId; }
    const std::optional<QString> &conversationId() const { return _conversationId; }

    void setHovered(const QString &messageId, const QString &conversationId);
    void clear();

signals:
    void changed();

private:
    std::optional<QString> _messageId;
    std::optional<QString> _conversationId;
};
