#pragma once

#include "domain/entities/rtc_call_state.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class ConversationsProvider;
class ElidedLabel;
class QLabel;
class RtcProvider;
class Spinner;
class Timer;

// One square button of the connected bar: an icon in its colour, a hover
// wash of that colour, a faded icon and no wash while disabled.
class VoiceBarButton : public QAbstractButton
{
    Q_OBJECT
public:
    VoiceBarButton(bool destructive, QWidget *parent = nullptr);

    void setLook(const QString &iconName, const QColor &color, const QString &label);
    const QString &iconName() const { return _icon; }
    QSize sizeHint() const override { return { 32, 32 }; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool _destructive = false;
    bool _hovered = false;
    QString _icon;
    QColor _color;
};

// The bar of the voice channel the user is in or joining, at the bottom of
// the side panel; also shown for a call error that still names a
// conversation. It takes no room otherwise; its height changes over 200 ms.
class VoiceChannelConnectedBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 kAnimationMs = 200;
    static constexpr qint64 kTickMs = 1000;
    static constexpr int kFullHeight = 104;

    static constexpr QRgb kConnectedColor = 0xFF43B581;
    static constexpr QRgb kConnectingColor = 0xFFFAA61A;
    static constexpr QRgb kErrorColor = 0xFFED4245;
    static constexpr QRgb kGoodSignalColor = 0xFF57F287;

    enum class Look { hidden, connecting, connected, error };

    // The pages and popovers the bar opens; a missing one opens nothing.
    struct Actions
    {
        std::function<void(QWidget *anchor, QRect anchorRect)> showDevices;
        std::function<void(const QString &conversationId)> openChannel;
    };

    VoiceChannelConnectedBar(
        RtcProvider &rtc, ConversationsProvider &conversations, Actions actions = {}, QWidget *parent = nullptr);
    ~VoiceChannelConnectedBar() override;

    Look look() const { return _look; }
    bool isShown() const { return _look != Look::hidden; }
    bool isLeaving() const { return _leaving; }
    bool isTimerRunning() const;
    QString channelName() const;
    QString statusText() const;
    QString durationText() const;
    QString countText() const;
    // The send quality the signal icon shows, none without one.
    std::optional<MediaQualityLevel> signalLevel() const { return _signal; }
    VoiceBarButton *micButton() const { return _mic; }
    VoiceBarButton *cameraButton() const { return _camera; }
    VoiceBarButton *devicesButton() const { return _devices; }
    VoiceBarButton *openButton() const { return _open; }
    VoiceBarButton *disconnectButton() const { return _disconnect; }

    // Leaves the channel unless a leave runs already.
    [[nodiscard]] QCoro::Task<> leave();

    QSize sizeHint() const override { return { 240, kFullHeight }; }

private:
    void follow();
    void tick();
    void animateTo(int height);
    void stepAnimation();
    void paintEvent(QPaintEvent *event) override;

    RtcProvider &_rtc;
    ConversationsProvider &_conversations;
    Actions _actions;
    Look _look = Look::hidden;
    bool _leaving = false;
    qint64 _durationMs = 0;
    std::optional<QString> _channelId;
    std::optional<MediaQualityLevel> _signal;
    QColor _statusColor;

    Timer *_ticks = nullptr;
    Timer *_frames = nullptr;
    int _fromHeight = 0;
    int _toHeight = 0;
    qint64 _animationStartMs = 0;

    QLabel *_speaker = nullptr;
    ElidedLabel *_name = nullptr;
    QLabel *_count = nullptr;
    QLabel *_statusIcon = nullptr;
    Spinner *_ring = nullptr;
    ElidedLabel *_status = nullptr;
    QLabel *_duration = nullptr;
    VoiceBarButton *_mic = nullptr;
    VoiceBarButton *_camera = nullptr;
    VoiceBarButton *_devices = nullptr;
    VoiceBarButton *_open = nullptr;
    VoiceBarButton *_disconnect = nullptr;
};
