/*
 * Loads the Enter-key choice from QSettings once, at construction, and serves it from memory
 * afterwards. A setter call that changes the choice updates memory, writes and syncs the store,
 * then marks the batcher whose callback emits changed().
 */
#include "presentation/providers/chat_settings_provider.h"

#include <QSettings>

namespace {

const QString kChatSettingsSendValue = QStringLiteral("send");
const QString kChatSettingsNewlineValue = QStringLiteral("newline");

// Must stay in step with load(): a value written here that load() does not recognise would come
// back as send on the next start.
QString chatSettingsStoredValue(EnterKeyBehavior behavior)
{
    return behavior == EnterKeyBehavior::newline ? kChatSettingsNewlineValue : kChatSettingsSendValue;
}

} // namespace

ChatSettingsProvider::ChatSettingsProvider(SettingsFactory settingsFactory, QObject *parent)
    : QObject(parent)
    , _store(settingsFactory ? settingsFactory() : std::make_unique<QSettings>())
    , _changes(this, [this] { emit changed(); })
{
    load();
}

ChatSettingsProvider::~ChatSettingsProvider() = default;

void ChatSettingsProvider::load()
{
    // Anything but a known value (absent, or written by a newer version)
    // keeps the default: Enter sends.
    const QString stored = _store->value(QLatin1String(kEnterKeyBehaviorKey)).toString();
    _settings.enterKeyBehavior
        = stored == kChatSettingsNewlineValue ? EnterKeyBehavior::newline : EnterKeyBehavior::send;
}

void ChatSettingsProvider::setEnterKeyBehavior(EnterKeyBehavior behavior)
{
    if (_settings.enterKeyBehavior == behavior)
        return;
    _settings.enterKeyBehavior = behavior;
    _store->setValue(QLatin1String(kEnterKeyBehaviorKey), chatSettingsStoredValue(behavior));
    // Writes the value out now instead of waiting for the delayed flush of QSettings.
    _store->sync();
    _changes.mark();
}

#include "moc_chat_settings_provider.cpp"
