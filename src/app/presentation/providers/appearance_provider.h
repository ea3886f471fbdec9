#pragma once

#include "core/events/change_batcher.h"

#include <QObject>
#include <QSettings>

#include <memory>

enum class ChatTextSize { small, standard, large };

// The local appearance preferences: for now the size of message text. The
// choice is kept in the settings under "appearance/chat_text_size"; nothing
// stored, or a value this version does not know, means standard.
class AppearanceProvider : public QObject
{
    Q_OBJECT
public:
    static inline const QString kChatTextSizeKey = QStringLiteral("appearance/chat_text_size");

    // Without settings the application's default settings are used.
    explicit AppearanceProvider(std::unique_ptr<QSettings> settings = {}, QObject *parent = nullptr);
    ~AppearanceProvider() override;

    ChatTextSize chatTextSize() const { return _chatTextSize; }
    // 12, 14 or 16 px for small, standard and large.
    int chatFontSize() const;
    // Stores the choice; notifies only on a real change.
    void setChatTextSize(ChatTextSize size);

    static QString nameOf(ChatTextSize size);

signals:
    void changed();

private:
    std::unique_ptr<QSettings> _settings;
    ChatTextSize _chatTextSize = ChatTextSize::standard;
    ChangeBatcher _changes;
};
