/*
 * Keeps the theme mode and chat text size in memory, with their names in QSettings as the lasting
 * copy. The constructor and loadSettings() read both choices through the same routine, and the
 * setters write them back through nameOf(), so reading and writing share one spelling. The theme
 * mode is also passed to the host service when there is one.
 */
#include "presentation/providers/appearance_provider.h"

#include "domain/services/native_appearance_service_interface.h"

#include <QPointer>

AppearanceProvider::AppearanceProvider(
    std::unique_ptr<QSettings> settings, std::shared_ptr<NativeAppearanceServiceInterface> host, QObject *parent)
    : QObject(parent)
    , _settings(settings ? std::move(settings) : std::make_unique<QSettings>())
    , _host(std::move(host))
    , _changes(this, [this] { emit changed(); })
{
    // Reading here makes the getters right from the start, before loadSettings() has run; nothing
    // is notified yet.
    readStored();
}

void AppearanceProvider::readStored()
{
    const QString storedSize = _settings->value(kChatTextSizeKey).toString();
    // The default is set first and replaced only by an exact match, so a missing value or "Large"
    // gives standard, while "large" gives large. It also undoes an earlier choice when settings
    // are read again.
    _chatTextSize = ChatTextSize::standard;
    for (const ChatTextSize size : { ChatTextSize::small, ChatTextSize::large }) {
        if (storedSize == nameOf(size))
            _chatTextSize = size;
    }
    const QString storedMode = _settings->value(kThemeModeKey).toString();
    _themeMode = ThemeMode::system;
    for (const ThemeMode mode : { ThemeMode::light, ThemeMode::dark }) {
        if (storedMode == nameOf(mode))
            _themeMode = mode;
    }
}

QCoro::Task<> AppearanceProvider::loadSettings()
{
    QPointer<AppearanceProvider> self(this);
    readStored();
    if (auto host = _host) {
        QCoro::Task<> telling = host->setThemeMode(nameOf(_themeMode));
        co_await std::move(telling);
    }
    // Listeners are told even if the stored values equal the old ones.
    if (self)
        _changes.mark();
}

QCoro::Task<> AppearanceProvider::setThemeMode(ThemeMode mode)
{
    if (mode == _themeMode)
        co_return;
    QPointer<AppearanceProvider> self(this);
    // The field changes before the await, so a second call with the same mode returns early while
    // the host is still being told.
    _themeMode = mode;
    _changes.mark();
    if (auto host = _host) {
        QCoro::Task<> telling = host->setThemeMode(nameOf(mode));
        co_await std::move(telling);
    }
    // The settings belong to this object, so nothing can be stored once it is gone.
    if (!self)
        co_return;
    _settings->setValue(kThemeModeKey, nameOf(mode));
    // Writes the choice out now instead of leaving it to QSettings' own later sync.
    _settings->sync();
}

AppearanceProvider::~AppearanceProvider() = default;

int AppearanceProvider::chatFontSize() const
{
    switch (_chatTextSize) {
    case ChatTextSize::small:
        return 12;
    case ChatTextSize::large:
        return 16;
    case ChatTextSize::standard:
        break;
    }
    // The standard size leaves the switch by break and ends here, as would a value outside the
    // enumeration.
    return 14;
}

void AppearanceProvider::setChatTextSize(ChatTextSize size)
{
    if (size == _chatTextSize)
        return;
    _chatTextSize = size;
    _settings->setValue(kChatTextSizeKey, nameOf(size));
    _changes.mark();
}

// These names are the stored format: changing one would make choices saved under the old name read
// as the default.
QString AppearanceProvider::nameOf(ChatTextSize size)
{
    switch (size) {
    case ChatTextSize::small:
        return QStringLiteral("small");
    case ChatTextSize::large:
        return QStringLiteral("large");
    case ChatTextSize::standard:
        break;
    }
    return QStringLiteral("standard");
}

QString AppearanceProvider::nameOf(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light:
        return QStringLiteral("light");
    case ThemeMode::dark:
        return QStringLiteral("dark");
    case ThemeMode::system:
        break;
    }
    return QStringLiteral("system");
}

#include "moc_appearance_provider.cpp"
