#include "domain/services/voice_channel_state_merger.h"

#include <QHash>

QList<Conversation> VoiceChannelStateMerger::mergeRuntimeFromLocal(
    const QList<Conversation> &loaded, const QList<Conversation> &held)
{
    if (held.isEmpty())
        return loaded;
    QHash<QString, VoiceRuntime> snapshots;
    for (const Conversation &channel : held) {
        const std::optional<VoiceRuntime> &runtime = channel.voiceRuntime();
        if (runtime && runtime->localUpdatedAt())
            snapshots.insert(channel.id(), *runtime);
    }
    if (snapshots.isEmpty())
        return loaded;
    QList<Conversation> result;
    result.reserve(loaded.size());
    for (const Conversation &channel : loaded) {
        const auto kept = snapshots.constFind(channel.id());
        if (kept == snapshots.constEnd()) {
            result.append(channel);
            continue;
        }
        const std::optional<VoiceRuntime> &own = channel.voiceRuntime();
        if (own && own->localUpdatedAt() && *own->localUpdatedAt() > *kept->localUpdatedAt()) {
            result.append(channel);
            continue;
        }
        Conversation::Changes changes;
        changes.voiceRuntime = *kept;
        result.append(channel.copyWith(changes));
    }
    return result;
}
