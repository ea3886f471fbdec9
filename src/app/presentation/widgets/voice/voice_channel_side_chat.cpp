/*
 * Holds the open flag of a voice channel's side chat; openChat flips it and emits openChanged with
 * the new value.
 */
#include "voice_channel_side_chat.h"

#include "presentation/providers/messages_provider.h"

VoiceChannelSideChat::VoiceChannelSideChat(QString channelId, Dependencies deps, QWidget *parent)
    : QWidget(parent)
    , _channelId(std::move(channelId))
    , _deps(std::move(deps))
{
}

VoiceChannelSideChat::~VoiceChannelSideChat() = default;

void VoiceChannelSideChat::openChat(bool narrow)
{
    Q_UNUSED(narrow);
    _open = !_open;
    emit openChanged(_open);
}
