#pragma once

#include "core/events/change_batcher.h"
#include "presentation/providers/enter_key_behavior.h"

#include <QObject>

#include <functional>
#include <memory>

class QSettings;

struct ChatSettings
{
    EnterKeyBehavior enterKeyBehavior = EnterKeyBehavior::send;
    friend bool operator==(const ChatSettings &, const ChatSettings &) = default;
};

// The user's chat preferences, kept in the local settings. The composer reads
// the Enter-key behaviour on every Enter press.
class ChatSettingsProvider : public QObject
{
    Q_OBJECT
public:
    using SettingsFactory = std::function<std::unique_ptr<QSettings>()>;

    static constexpr const char *kEnterKeyBehaviorKey = "chat/enter_key_behavior";

    // Reads the stored settings at once; without a factory the application's
    // default QSettings is used.
    explicit ChatSettingsProvider(SettingsFactory settingsFactory = {}, QObject *parent = nullptr);
    ~ChatSettingsProvider() override;

    const ChatSettings &settings() const { return _settings; }
    EnterKeyBehavior enterKeyBehavior() const { return _settings.enterKeyBehavior; }

    // Stores the choice and notifies when it differs from the current one.
    void setEnterKeyBehavior(EnterKeyBehavior behavior);

signals:
    void changed();

private:
    void load();

    std::unique_ptr<QSettings> _store;
    ChatSettings _settings;
    ChangeBatcher _changes;
};
