#pragma once

#include "domain/entities/conversation.h"

#include <QList>

// Keeps a voice channel's state that came from a voice snapshot across
// reloads of the channel list; state from live events gives way to the list.
class VoiceChannelStateMerger
{
public:
    // The loaded channels in their order; a channel whose held runtime has a
    // snapshot time takes that runtime, unless its loaded runtime is newer.
    static QList<Conversation> mergeRuntimeFromLocal(
        const QList<Conversation> &loaded, const QList<Conversation> &held);
};
