/*
 * Groups media tracks under a stream id and fans video frames out to listeners. A frame enters
 * through deliverFrame, is counted and kept as the newest, then goes to the listeners in the order
 * they were added. Streams share ownership of their tracks, so a track taken out of a stream lives
 * on while someone else holds it.
 */
#include "media/rtc_media_stream.h"

RtcMediaTrack::RtcMediaTrack(QString id, QString kind)
    : _id(std::move(id))
    , _kind(std::move(kind))
{
}

RtcVideoTrack::RtcVideoTrack(QString id)
    : RtcMediaTrack(std::move(id), QStringLiteral("video"))
{
}

int RtcVideoTrack::addFrameListener(FrameListener listener)
{
    const int id = _nextListener++;
    _listeners.append({ id, std::move(listener) });
    return id;
}

void RtcVideoTrack::removeFrameListener(int id)
{
    _listeners.removeIf([id](const auto &entry) { return entry.first == id; });
}

void RtcVideoTrack::deliverFrame(const QImage &frame)
{
    // A stopped track drops the frame: neither the count nor the last frame changes.
    if (ended())
        return;
    ++_frames;
    _lastFrame = frame;
    // A listener may remove itself while being called.
    const auto listeners = _listeners;
    // Walking the copy means a listener removed by an earlier one still gets this frame.
    for (const auto &[id, listener] : listeners)
        listener(frame);
}

RtcMediaStream::RtcMediaStream(QString id)
    : _id(std::move(id))
{
}

QList<std::shared_ptr<RtcMediaTrack>> RtcMediaStream::audioTracks() const
{
    QList<std::shared_ptr<RtcMediaTrack>> list;
    for (const auto &track : _tracks)
        if (track->kind() == QStringLiteral("audio"))
            list.append(track);
    return list;
}

QList<std::shared_ptr<RtcMediaTrack>> RtcMediaStream::videoTracks() const
{
    QList<std::shared_ptr<RtcMediaTrack>> list;
    for (const auto &track : _tracks)
        if (track->kind() == QStringLiteral("video"))
            list.append(track);
    return list;
}

void RtcMediaStream::addTrack(std::shared_ptr<RtcMediaTrack> track)
{
    _tracks.append(std::move(track));
}

void RtcMediaStream::removeTrack(const QString &trackId)
{
    // Detaches without stopping; dispose is what stops tracks.
    _tracks.removeIf([&](const std::shared_ptr<RtcMediaTrack> &t) { return t->id() == trackId; });
}

void RtcMediaStream::dispose()
{
    for (const auto &track : _tracks)
        track->stop();
    _tracks.clear();
}
