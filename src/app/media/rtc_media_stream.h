#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <functional>

#include <memory>

// One track of a media stream. The engine's tracks stop their source when
// stopped; the base only keeps the flags, which is all a fake needs.
class RtcMediaTrack
{
public:
    RtcMediaTrack(QString id, QString kind);
    virtual ~RtcMediaTrack() = default;

    const QString &id() const { return _id; }
    const QString &kind() const { return _kind; } // "audio" or "video"
    bool enabled() const { return _enabled; }
    virtual void setEnabled(bool enabled) { _enabled = enabled; }
    // Stopped tracks stay stopped; the source is released.
    bool ended() const { return _ended; }
    virtual void stop() { _ended = true; }

private:
    QString _id;
    QString _kind;
    bool _enabled = true;
    bool _ended = false;
};

// A video track whose frames a renderer paints. Frames arrive on the event
// loop, the newest one is kept; rotation is always 0 (nothing we capture or
// receive carries one).
class RtcVideoTrack : public RtcMediaTrack
{
public:
    using FrameListener = std::function<void(const QImage &frame)>;

    explicit RtcVideoTrack(QString id);

    // Returns an id for `removeFrameListener`.
    int addFrameListener(FrameListener listener);
    void removeFrameListener(int id);
    const QImage &lastFrame() const { return _lastFrame; }
    int framesDelivered() const { return _frames; }
    int rotation() const { return 0; }
    // The engine (or a test) hands over a new frame.
    void deliverFrame(const QImage &frame);

private:
    QList<std::pair<int, FrameListener>> _listeners;
    int _nextListener = 1;
    int _frames = 0;
    QImage _lastFrame;
};

// A set of tracks under one id: the local stream, a screen, or one consumer's.
class RtcMediaStream
{
public:
    explicit RtcMediaStream(QString id);
    virtual ~RtcMediaStream() = default;

    const QString &id() const { return _id; }
    const QList<std::shared_ptr<RtcMediaTrack>> &tracks() const { return _tracks; }
    QList<std::shared_ptr<RtcMediaTrack>> audioTracks() const;
    QList<std::shared_ptr<RtcMediaTrack>> videoTracks() const;
    void addTrack(std::shared_ptr<RtcMediaTrack> track);
    void removeTrack(const QString &trackId);
    // Stops every track; the stream is empty afterwards.
    virtual void dispose();

private:
    QString _id;
    QList<std::shared_ptr<RtcMediaTrack>> _tracks;
};
