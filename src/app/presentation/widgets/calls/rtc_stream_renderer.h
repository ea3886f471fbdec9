#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class EventBus;
class RtcMediaStream;
class RtcVideoTrack;
class Timer;

// Paints the newest frame of a stream's first video track. The frames arrive
// on the event loop; a new frame only asks for a repaint.
class RtcVideoRenderer : public QObject
{
    Q_OBJECT
public:
    explicit RtcVideoRenderer(QObject *parent = nullptr);
    ~RtcVideoRenderer() override;

    void setSource(std::shared_ptr<RtcMediaStream> stream);
    const std::shared_ptr<RtcMediaStream> &source() const { return _stream; }
    const QImage &frame() const { return _frame; }
    int videoWidth() const { return _frame.width(); }
    int videoHeight() const { return _frame.height(); }
    int rotation() const { return 0; }
    bool renderVideo() const { return !_frame.isNull(); }

    std::function<void()> onFirstFrameRendered;
    std::function<void()> onResize;

signals:
    void frameChanged();

private:
    void detach();

    std::shared_ptr<RtcMediaStream> _stream;
    std::shared_ptr<RtcVideoTrack> _track;
    int _listener = 0;
    QImage _frame;
};

// Id of the stream and rotation a video view saw; the media controls wait
// for the own camera's.
struct VideoRotationDetectedEvent;

// One media stream of a call: its video, turned by quarter turns and fitted,
// a microphone sign for a stream without video, a spinner before it is ready.
class RtcStreamRenderer : public QWidget
{
    Q_OBJECT
public:
    enum class Fit { cover, contain };
    static constexpr qint64 kDiagnosticsMs = 10'000;

    // `bus` receives the rotation events; an external renderer is used as it
    // is and left running.
    RtcStreamRenderer(std::shared_ptr<RtcMediaStream> stream, bool mirror, Fit fit, int rotation = 0,
        RtcVideoRenderer *externalRenderer = nullptr, QWidget *parent = nullptr);
    ~RtcStreamRenderer() override;

    // Whole quarter turns of a rotation in degrees, toward zero.
    static int quarterTurns(int rotation) { return rotation / 90; }
    // The bus the rotation events go to (the process's bus unless set).
    static void setEventBus(EventBus *bus);

    void setStream(std::shared_ptr<RtcMediaStream> stream);
    void setMirror(bool mirror);
    void setRotation(int rotation);
    const std::shared_ptr<RtcMediaStream> &stream() const { return _stream; }
    RtcVideoRenderer *renderer() const { return _renderer; }
    bool ownsRenderer() const { return _ownsRenderer; }
    bool isReady() const { return _ready; }
    const std::optional<QString> &error() const { return _error; }
    int rotation() const { return _rotation; }
    bool isMirrored() const { return _mirror; }
    Fit fit() const { return _fit; }
    // What the view draws now.
    enum class Shows { error, audioOnly, video, waiting };
    Shows shows() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void initialize();
    void registerDiagnostics();
    void reportRotation(const QString &line);

    std::shared_ptr<RtcMediaStream> _stream;
    bool _mirror = false;
    Fit _fit = Fit::cover;
    int _rotation = 0;
    RtcVideoRenderer *_renderer = nullptr;
    bool _ownsRenderer = false;
    bool _ready = false;
    std::optional<QString> _error;
    Timer *_diagnostics = nullptr;
};

// A smoothed bar of a level stream (0..1): rises by 35 % and falls by 15 % of
// the gap every 16 ms, and shows nothing below 0.02.
class AudioLevelBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 kFrameMs = 16;
    static constexpr int kHeight = 6;

    explicit AudioLevelBar(QWidget *parent = nullptr);

    // One smoothing step from `displayed` toward `target`.
    static double step(double displayed, double target);
    // The bar's colour at a level.
    static QColor colorFor(double level);

    // Each value sent by `source` through `signal` becomes the target.
    template <typename Source, typename Signal> void follow(Source *source, Signal signal)
    {
        if (_source == source)
            return;
        disconnect(_connection);
        _source = source;
        _connection = connect(source, signal, this, [this](double level) { setTarget(level); });
    }
    void setTarget(double level);
    double target() const { return _target; }
    double displayed() const { return _displayed; }
    int repaints() const { return _repaints; }
    QColor trackColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void tick();

    QPointer<QObject> _source;
    QMetaObject::Connection _connection;
    double _target = 0;
    double _displayed = 0;
    int _repaints = 0;
    Timer *_animation = nullptr;
};
