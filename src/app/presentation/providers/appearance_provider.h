#pragma once

#include "core/events/change_batcher.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSettings>

#include <memory>

class NativeAppearanceServiceInterface;

enum class ThemeMode { system, light, dark };
enum class ChatTextSize { small, standard, large };

// The local appearance preferences: the theme mode and the size of message
// text. They are kept in the application settings ("appearance/theme_mode",
// "appearance/chat_text_size"), not in the secure store: they are no secrets
// and are read before the first screen, also without a Secret Service. Values
// are the enumeration names compared exactly; anything else reads as the
// default (system, standard). Only the theme mode crosses to the host.
class AppearanceProvider : public QObject
{
    Q_OBJECT
public:
    static inline const QString kThemeModeKey = QStringLiteral("appearance/theme_mode");
    static inline const QString kChatTextSizeKey = QStringLiteral("appearance/chat_text_size");

    // Without settings the application's default settings are used; without
    // a host service the mode stays in the application.
    explicit AppearanceProvider(std::unique_ptr<QSettings> settings = {},
        std::shared_ptr<NativeAppearanceServiceInterface> host = {}, QObject *parent = nullptr);
    ~AppearanceProvider() override;

    ThemeMode themeMode() const { return _themeMode; }
    ChatTextSize chatTextSize() const { return _chatTextSize; }
    // 12, 14 or 16 px for small, standard and large.
    int chatFontSize() const;

    // Reads the stored choices again and sends the theme mode to the host
    // once; start-up awaits it before the first screen.
    [[nodiscard]] QCoro::Task<> loadSettings();
    // Notifies at once, then tells the host and stores the choice; an
    // unchanged mode does nothing.
    [[nodiscard]] QCoro::Task<> setThemeMode(ThemeMode mode);
    // Stores the choice; notifies only on a real change. The host is not told.
    void setChatTextSize(ChatTextSize size);

    static QString nameOf(ChatTextSize size);
    static QString nameOf(ThemeMode mode);

signals:
    void changed();

private:
    void readStored();

    std::unique_ptr<QSettings> _settings;
    std::shared_ptr<NativeAppearanceServiceInterface> _host;
    ThemeMode _themeMode = ThemeMode::system;
    ChatTextSize _chatTextSize = ChatTextSize::standard;
    ChangeBatcher _changes;
};
