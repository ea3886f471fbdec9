#pragma once

#include <QList>
#include <QString>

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
