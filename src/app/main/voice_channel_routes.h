#pragma once

#include "presentation/widgets/calls/voice_channel_side_chat.h"

struct AppContexts;

// What the voice channel screen's side chat is made from.
VoiceChannelSideChat::Dependencies voiceChannelSideChatDependencies(AppContexts &contexts);
