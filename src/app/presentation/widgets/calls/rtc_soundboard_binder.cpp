/*
 * Turns the state of the call, voice channels, spaces and tags into one binding and one audio
 * route for the soundboard. A change signal from one of those providers runs rebuild, which
 * recomputes both and queues a single apply. The queued apply compares them with what was last
 * sent, so unchanged values cause no call. The providers are held by reference and must outlive
 * this object; the soundboard may go first.
 */
#include "presentation/widgets/calls/rtc_soundboard_binder.h"

#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/soundboard_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/providers/spaces_provider.h"

#include <QMetaObject>

namespace {

std::optional<QString> nonEmpty(const std::optional<QString> &value)
{
    return value && !value->isEmpty() ? value : std::nullopt;
}

} // namespace

RtcSoundboardBinder::RtcSoundboardBinder(SoundboardProvider *soundboard, Sources sources, QObject *parent)
    : QObject(parent)
    , _soundboard(soundboard)
    , _rtc(sources.rtc)
    , _conversations(sources.conversations)
    , _spaces(sources.spaces)
    , _tags(sources.tags)
{
    connect(&_rtc, &RtcProvider::changed, this, &RtcSoundboardBinder::rebuild);
    connect(&_conversations, &ConversationsProvider::changed, this, &RtcSoundboardBinder::rebuild);
    connect(&_spaces, &SpacesProvider::changed, this, &RtcSoundboardBinder::rebuild);
    connect(&_tags, &SpaceTagsProvider::changed, this, &RtcSoundboardBinder::rebuild);
    rebuild();
}

SoundboardBinding RtcSoundboardBinder::buildBinding() const
{
    const std::optional<QString> roomId = nonEmpty(_rtc.roomId());
    if (_rtc.status() != RtcStatus::active || !roomId)
        return {};
    // Outside a voice channel there is no space whose permissions could apply, so playing is
    // allowed and spaceId stays empty.
    if (!_rtc.isInVoiceChannel())
        return SoundboardBinding { true, roomId, std::nullopt, true };
    std::optional<QString> spaceId;
    const std::optional<QString> channelId = _rtc.currentVoiceChannelConversationId()
        ? _rtc.currentVoiceChannelConversationId()
        : _rtc.conversationId();
    if (channelId) {
        for (const Conversation &channel : _conversations.voiceChannels()) {
            if (channel.id() == *channelId) {
                spaceId = nonEmpty(channel.spaceId());
                break;
            }
        }
    }
    // Covers a channel that is missing from the list or has an empty space id.
    if (!spaceId && _spaces.currentSpace())
        spaceId = nonEmpty(_spaces.currentSpace()->spaceId());
    // Permissions count only when the tags provider holds this same space; while it holds another
    // one, canPlay is false.
    const bool canPlay = spaceId && _tags.spaceId() == spaceId && _tags.permissions().canUseSoundboard();
    return SoundboardBinding { true, roomId, spaceId, canPlay };
}

SoundboardRoute RtcSoundboardBinder::buildRoute() const
{
    return SoundboardRoute { _rtc.selectedAudioOutputId(), _rtc.audioOutputDevices() };
}

void RtcSoundboardBinder::rebuild()
{
    _latest = buildBinding();
    _latestRoute = buildRoute();
    if (_scheduled)
        return;
    _scheduled = true;
    // After the current frame: several changes in one turn apply once.
    QMetaObject::invokeMethod(this, &RtcSoundboardBinder::apply, Qt::QueuedConnection);
}

void RtcSoundboardBinder::apply()
{
    // Cleared before the soundboard is called, so a change raised by those calls queues a new
    // apply.
    _scheduled = false;
    if (!_soundboard)
        return;
    if (!_latest.active) {
        // _applied starts empty, so a first inactive pass also detaches.
        if (_applied != _latest) {
            _soundboard->detachCall();
            _applied = _latest;
        }
        // Forgets the route, so the next active call gets it again even if it is equal.
        _appliedRoute.reset();
        return;
    }
    if (_appliedRoute != _latestRoute) {
        QList<SoundboardOutputDevice> outputs;
        for (const RtcAudioOutput &output : _latestRoute.outputs)
            outputs.append({ output.deviceId, output.label });
        _soundboard->updateAudioRoute(outputs, _latestRoute.selectedId);
        _appliedRoute = _latestRoute;
    }
    if (_applied != _latest) {
        // roomId is set here: buildBinding gives an active binding only with a non-empty room.
        _soundboard->attachCall(_latest.canPlay, *_latest.roomId, _latest.spaceId);
        _applied = _latest;
    }
}

#include "moc_rtc_soundboard_binder.cpp"
