#pragma once

#include "domain/entities/rtc_call_state.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QToolButton;

// A round control: a white icon on a filled circle.
class CallCircleButton : public QAbstractButton
{
    Q_OBJECT
public:
    CallCircleButton(int diameter, QColor fill, QString icon, int iconSize, QWidget *parent = nullptr);

    void setFill(const QColor &fill);
    void setIconName(const QString &icon);
    QColor fill() const { return _fill; }
    const QString &iconName() const { return _icon; }
    int diameter() const { return _diameter; }
    QSize sizeHint() const override { return QSize(_diameter, _diameter); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int _diameter;
    QColor _fill;
    QString _icon;
    int _iconSize;
};

// A two-state control: translucent white with the active icon, red with the
// inactive one. Red always means "off".
class MediaControlButton : public CallCircleButton
{
    Q_OBJECT
public:
    static constexpr int kSize = 56;

    MediaControlButton(bool active, QString activeIcon, QString inactiveIcon, std::function<void()> onPressed,
        std::optional<QString> tooltip = std::nullopt, QWidget *parent = nullptr);

    bool isActive() const { return _active; }

private:
    bool _active;
};

// The bottom row of the call screen. It shows what it is given and hands
// every press to the screen.
class CallControlsBar : public QWidget
{
    Q_OBJECT
public:
    struct Inputs
    {
        RtcCallStatus status = RtcCallStatus::idle;
        bool isMicMuted = false;
        // Joined without a working microphone: the control says so.
        bool isMicUnavailable = false;
        bool isCameraPaused = true;
        bool isScreenSharing = false;
        bool effectsActive = false;
        bool soundboardShown = false;
        bool soundboardMuted = false;
        QString soundboardTooltip;
        bool operator==(const Inputs &) const = default;
    };
    struct Actions
    {
        std::function<void()> mic;
        std::function<void()> camera;
        std::function<void()> effects;
        std::function<void()> screenShare;
        std::function<void()> soundboard; // none: the control is disabled
        std::function<void()> endCall;
        std::function<void()> switchCamera;
        std::function<void()> accept;
        std::function<void()> decline;
        // Opens the device choice anchored to the control.
        std::function<void(QWidget *anchor)> settings;
    };

    explicit CallControlsBar(Actions actions, QWidget *parent = nullptr);

    void setInputs(const Inputs &inputs, bool soundboardEnabled);
    const Inputs &inputs() const { return _inputs; }
    // The controls in their order, by object name.
    QList<CallCircleButton *> controls() const { return _controls; }
    CallCircleButton *control(const QString &name) const;

private:
    void rebuild();
    CallCircleButton *circle(const QString &name, int diameter, QColor fill, const QString &icon,
        std::function<void()> action, const QString &tooltip = {});

    Actions _actions;
    Inputs _inputs;
    bool _soundboardEnabled = false;
    bool _built = false;
    QHBoxLayout *_row = nullptr;
    QList<CallCircleButton *> _controls;
};

// The strip at the top: back, the title with "Защищено", the call chat with
// its unread badge, the call settings.
class CallTopBar : public QWidget
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void()> back;
        std::function<void()> chat;
        std::function<void()> settings;
    };

    explicit CallTopBar(Actions actions, QWidget *parent = nullptr);

    void setTitle(const std::optional<QString> &title);
    void setUnreadCount(int count);
    QLabel *titleLabel() const { return _title; }
    QLabel *badge() const { return _badge; }
    QToolButton *backButton() const { return _back; }
    QToolButton *chatButton() const { return _chat; }
    QToolButton *settingsButton() const { return _settings; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    Actions _actions;
    QLabel *_title = nullptr;
    QLabel *_badge = nullptr;
    QToolButton *_back = nullptr;
    QToolButton *_chat = nullptr;
    QToolButton *_settings = nullptr;
};
