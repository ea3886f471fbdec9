/*
 * Draws the video of a call stream and, separately, an audio level bar. A renderer object listens
 * to one video track, keeps its newest frame and signals each new one; the stream widget repaints
 * on that signal and reads the frame while painting. First frames and size changes are logged and
 * sent as events to a bus, and a timer logs sizes while the view is visible. The level bar has its
 * own timer, which moves the shown level toward a target and repaints only when it moves.
 */
#include "presentation/widgets/calls/rtc_stream_renderer.h"

#include "core/events/event_bus.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/time/clock.h"
#include "domain/events/voice_events.h"
#include "media/rtc_media_stream.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/theme_controller.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// Shared by every stream view in the process; while null, reportRotation uses
// EventBus::instance().
EventBus *rendererRotationBus = nullptr;

QString rendererFlag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// ---------------------------------------------------------------------------
// RtcVideoRenderer

RtcVideoRenderer::RtcVideoRenderer(QObject *parent)
    : QObject(parent)
{
}

RtcVideoRenderer::~RtcVideoRenderer()
{
    // The track's listener captures a bare this, so it has to be removed before the object is
    // gone.
    detach();
}

void RtcVideoRenderer::detach()
{
    if (_track && _listener)
        _track->removeFrameListener(_listener);
    _track.reset();
    _listener = 0;
}

void RtcVideoRenderer::setSource(std::shared_ptr<RtcMediaStream> stream)
{
    detach();
    _stream = std::move(stream);
    // Drops the old picture, so the new stream does not start with a frame of the previous one.
    _frame = QImage();
    if (!_stream)
        return;
    for (const std::shared_ptr<RtcMediaTrack> &track : _stream->videoTracks()) {
        if (auto video = std::dynamic_pointer_cast<RtcVideoTrack>(track)) {
            _track = video;
            break;
        }
    }
    if (!_track)
        return;
    // A track that already has a frame gives its picture at once. No frameChanged is sent for it,
    // so callers ask for the repaint themselves, and the next frame counts as a later one, not the
    // first.
    _frame = _track->lastFrame();
    _listener = _track->addFrameListener([this](const QImage &frame) {
        const bool first = _frame.isNull();
        // Going from 640x360 to 1280x720 calls onResize; a first frame calls only
        // onFirstFrameRendered. _frame is replaced before either runs, so they read the new size.
        const bool resized = !first && frame.size() != _frame.size();
        _frame = frame;
        if (first && onFirstFrameRendered)
            onFirstFrameRendered();
        else if (resized && onResize)
            onResize();
        emit frameChanged();
    });
}

// ---------------------------------------------------------------------------
// RtcStreamRenderer

RtcStreamRenderer::RtcStreamRenderer(std::shared_ptr<RtcMediaStream> stream, bool mirror, Fit fit, int rotation,
    RtcVideoRenderer *externalRenderer, QWidget *parent)
    : QWidget(parent)
    , _stream(std::move(stream))
    , _mirror(mirror)
    , _fit(fit)
    , _rotation(rotation)
{
    // Qt no longer clears the background, so each branch of paintEvent has to fill the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    _diagnostics = new Timer(this);
    if (externalRenderer) {
        _renderer = externalRenderer;
        _ownsRenderer = false;
        // A given renderer is taken as ready; its source is not set here, but its two callbacks
        // are replaced.
        _ready = true;
        registerDiagnostics();
    } else {
        _renderer = new RtcVideoRenderer(this);
        _ownsRenderer = true;
        initialize();
    }
    connect(_renderer, &RtcVideoRenderer::frameChanged, this, qOverload<>(&QWidget::update));
}

RtcStreamRenderer::~RtcStreamRenderer()
{
    _diagnostics->stop();
    // Only an own renderer is taken off its stream; an external one keeps its source.
    if (_ownsRenderer) {
        _renderer->onFirstFrameRendered = nullptr;
        _renderer->onResize = nullptr;
        _renderer->setSource(nullptr);
    }
}

void RtcStreamRenderer::setEventBus(EventBus *bus)
{
    rendererRotationBus = bus;
}

void RtcStreamRenderer::initialize()
{
    // Our renderer needs no preparation: it is ready as soon as it has its source.
    _renderer->setSource(_stream);
    _ready = true;
    QPointer<RtcStreamRenderer> self(this);
    Timer::singleShot(0, this, [self] {
        if (!self || !self->_stream)
            return;
        // A re-attach after the first frame, as the engine's views need.
        self->_renderer->setSource(nullptr);
        // Attaching again also fetches the track's last frame anew, without a frameChanged, hence
        // the update below.
        self->_renderer->setSource(self->_stream);
        self->update();
    });
    registerDiagnostics();
}

// Needs a stream: both callbacks test _stream before they call this.
void RtcStreamRenderer::reportRotation(const QString &line)
{
    consoleDebug(lcCalls(),
        line + _stream->id() + QStringLiteral(": w=") + QString::number(_renderer->videoWidth())
            + QStringLiteral(", h=") + QString::number(_renderer->videoHeight()) + QStringLiteral(", rotation=")
            + QString::number(_renderer->rotation()) + QStringLiteral(", mirror=") + rendererFlag(_mirror));
    EventBus *bus = rendererRotationBus ? rendererRotationBus : &EventBus::instance();
    bus->emitEvent(VideoRotationDetectedEvent { _renderer->rotation(), _stream->id() });
}

void RtcStreamRenderer::registerDiagnostics()
{
    // An external renderer can outlive this view, so its callbacks hold a guarded pointer and do
    // nothing once the view is gone.
    QPointer<RtcStreamRenderer> self(this);
    _renderer->onFirstFrameRendered = [self] {
        if (self && self->_stream)
            self->reportRotation(QStringLiteral("Renderer: first frame of stream "));
    };
    _renderer->onResize = [self] {
        if (self && self->_stream)
            self->reportRotation(QStringLiteral("Renderer: resize of stream "));
    };
    // Stopping and disconnecting first keeps a second registration from logging each line twice.
    _diagnostics->stop();
    disconnect(_diagnostics, nullptr, this, nullptr);
    _diagnostics->setInterval(kDiagnosticsMs);
    connect(_diagnostics, &Timer::timeout, this, [this] {
        if (!isVisible() || !_ready || !_stream || !_renderer->renderVideo())
            return;
        const QList<std::shared_ptr<RtcMediaTrack>> video = _stream->videoTracks();
        auto *track = video.isEmpty() ? nullptr : dynamic_cast<RtcVideoTrack *>(video.first().get());
        const QImage &frame = track ? track->lastFrame() : QImage();
        const QString none = QStringLiteral("null");
        consoleDebug(lcCalls(),
            QStringLiteral("Renderer: stream ") + _stream->id() + QStringLiteral(": rendererW=")
                + QString::number(_renderer->videoWidth()) + QStringLiteral(", rendererH=")
                + QString::number(_renderer->videoHeight()) + QStringLiteral(", rendererRot=")
                + QString::number(_renderer->rotation()) + QStringLiteral(", trackW=")
                + (track ? QString::number(frame.width()) : none) + QStringLiteral(", trackH=")
                + (track ? QString::number(frame.height()) : none) + QStringLiteral(", trackRot=")
                + (track ? QString::number(track->rotation()) : none) + QStringLiteral(", mirror=")
                + rendererFlag(_mirror));
    });
    _diagnostics->start();
}

void RtcStreamRenderer::setStream(std::shared_ptr<RtcMediaStream> stream)
{
    // The same stream again must not restart the renderer, as setSource drops the frame and adds
    // the listener anew.
    if (stream == _stream)
        return;
    _stream = std::move(stream);
    _renderer->setSource(_stream);
    update();
}

void RtcStreamRenderer::setMirror(bool mirror)
{
    if (mirror != _mirror) {
        _mirror = mirror;
        update();
    }
}

void RtcStreamRenderer::setRotation(int rotation)
{
    if (rotation != _rotation) {
        _rotation = rotation;
        update();
    }
}

RtcStreamRenderer::Shows RtcStreamRenderer::shows() const
{
    // The order decides: an error hides everything else, and a missing stream has to be caught
    // before its tracks are asked for.
    if (_error)
        return Shows::error;
    if (!_ready || !_stream)
        return Shows::waiting;
    if (_stream->videoTracks().isEmpty())
        return Shows::audioOnly;
    return Shows::video;
}

void RtcStreamRenderer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor ground = QColor::fromRgbF(0, 0, 0, 0.87);
    switch (shows()) {
    case Shows::error:
        painter.fillRect(rect(), Qt::black);
        painter.setPen(QColor(0xED, 0x42, 0x45));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, QStringLiteral("Renderer Error: ") + *_error);
        return;
    case Shows::audioOnly: {
        painter.fillRect(rect(), ground);
        const QPixmap mic
            = appIconPixmap(QStringLiteral("mic"), 48, QColor::fromRgbF(1, 1, 1, 0.54), devicePixelRatioF());
        painter.drawPixmap(QRect(QPoint(0, 0), QSize(48, 48)).translated(rect().center() - QPoint(24, 24)), mic);
        return;
    }
    case Shows::waiting: {
        painter.fillRect(rect(), ground);
        // A still ring stands in for the spinner: the view repaints only for frames.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 3));
        // Angles are in sixteenths of a degree, counterclockwise from three o'clock: the arc
        // starts at the top and runs 270 degrees, leaving the upper right quarter open.
        painter.drawArc(QRect(rect().center() - QPoint(14, 14), QSize(28, 28)), 90 * 16, 270 * 16);
        return;
    }
    case Shows::video:
        break;
    }
    painter.fillRect(rect(), Qt::black);
    const QImage &frame = _renderer->frame();
    if (frame.isNull())
        return;
    const int turns = quarterTurns(_rotation);
    if (_rotation != 0)
        consoleDebug(lcCalls(),
            QStringLiteral("Renderer: rotated box, rotation=") + QString::number(_rotation)
                + QStringLiteral(", quarterTurns=") + QString::number(turns));
    // Low filter quality: plain scaling, no smoothing.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // From here the origin is the centre, so turning and mirroring pivot there. Because Qt applies
    // the last transform first, the picture is mirrored, then turned, then moved.
    painter.translate(rect().center());
    painter.rotate(90.0 * turns);
    // A rotation of -90 gives -1 turns and a remainder of -1, so the test is against 0, not for 1.
    const bool sideways = turns % 2 != 0;
    // Sideways, the box is measured in turned axes: a 300x200 view gives a 200x300 box. A 1600x900
    // frame then becomes 200x112.5 with contain and about 533x300 with cover.
    const QSizeF box = sideways ? QSizeF(height(), width()) : QSizeF(size());
    QSizeF picture = QSizeF(frame.size());
    picture.scale(box, _fit == Fit::cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    if (_mirror)
        painter.scale(-1, 1);
    const QRectF target(QPointF(-picture.width() / 2, -picture.height() / 2), picture);
    // Cover can overflow the box in one direction and the clip cuts that off; contain leaves black
    // bars instead.
    if (_fit == Fit::cover)
        painter.setClipRect(QRectF(QPointF(-box.width() / 2, -box.height() / 2), box));
    painter.drawImage(target, frame);
}

// ---------------------------------------------------------------------------
// AudioLevelBar

AudioLevelBar::AudioLevelBar(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(kHeight);
    _animation = new Timer(this);
    _animation->setInterval(kFrameMs);
    connect(_animation, &Timer::timeout, this, &AudioLevelBar::tick);
    // The track's colour is the theme's; the level alone would not repaint it.
    repaintOnThemeChange(this);
}

double AudioLevelBar::step(double displayed, double target)
{
    const double factor = displayed < target ? 0.35 : 0.15;
    // From 0 toward 1 the steps give 0.35, then 0.5775; from 1 toward 0 they give 0.85, then
    // 0.7225. The cut at 0.02 lets a fall end at exactly 0. It also keeps a bar at rest still for
    // targets under about 0.057, since 0.35 of that is below 0.02.
    const double next = displayed + (target - displayed) * factor;
    return next < 0.02 ? 0.0 : next;
}

namespace {

QColor levelBlend(QColor a, QColor b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
        float(a.greenF() + (b.greenF() - a.greenF()) * t), float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

} // namespace

QColor AudioLevelBar::colorFor(double level)
{
    const QColor green(0x43, 0xB5, 0x81);
    const QColor amber(0xFA, 0xA6, 0x1A);
    const QColor red(0xED, 0x42, 0x45);
    // Green up to 0.6, then a blend to amber at 0.85 and on to red at 1. A level of 0.725 is
    // halfway from green to amber; the two blends meet at amber, so the colour does not jump.
    if (level <= 0.6)
        return green;
    if (level <= 0.85)
        return levelBlend(green, amber, (level - 0.6) / 0.25);
    return levelBlend(amber, red, (level - 0.85) / 0.15);
}

void AudioLevelBar::setTarget(double level)
{
    _target = std::clamp(level, 0.0, 1.0);
}

void AudioLevelBar::tick()
{
    const double next = step(_displayed, _target);
    // Close to the target, with a gap under about 0.003 rising or 0.007 falling, the new level is
    // still stored but no longer repainted.
    const bool moved = std::abs(next - _displayed) > 0.001;
    _displayed = next;
    if (moved) {
        ++_repaints;
        update();
    }
}

QColor AudioLevelBar::trackColor() const
{
    return ThemeController::of(this).targetBrightness() == Brightness::dark ? QColor(0x38, 0x3A, 0x40)
                                                                            : QColor(0xE3, 0xE5, 0xE8);
}

void AudioLevelBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The animation runs only while the bar is shown; after hiding, it goes on from the level it
    // had.
    _animation->start();
}

void AudioLevelBar::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    _animation->stop();
}

void AudioLevelBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF strip(0, (height() - kHeight) / 2.0, width(), kHeight);
    const double radius = kHeight / 2.0;
    painter.setBrush(trackColor());
    painter.drawRoundedRect(strip, radius, radius);
    // step returns an exact 0 for tiny levels, and then only the empty track is drawn.
    if (_displayed <= 0)
        return;
    painter.setBrush(colorFor(_displayed));
    painter.drawRoundedRect(QRectF(strip.topLeft(), QSizeF(strip.width() * _displayed, kHeight)), radius, radius);
}

#include "moc_rtc_stream_renderer.cpp"
