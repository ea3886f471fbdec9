#include "presentation/providers/appearance_provider.h"

AppearanceProvider::AppearanceProvider(std::unique_ptr<QSettings> settings, QObject *parent)
    : QObject(parent)
    , _settings(settings ? std::move(settings) : std::make_unique<QSettings>())
    , _changes(this, [this] { emit changed(); })
{
    const QString stored = _settings->value(kChatTextSizeKey).toString();
    for (const ChatTextSize size : { ChatTextSize::small, ChatTextSize::standard, ChatTextSize::large }) {
        if (stored == nameOf(size))
            _chatTextSize = size;
    }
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
