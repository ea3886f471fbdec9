#include "voice_channel_routes.h"

#include "app_context.h"
#include "app_routes.h"

VoiceChannelSideChat::Dependencies voiceChannelSideChatDependencies(AppContexts &ctx)
{
    VoiceChannelSideChat::Dependencies deps;
    deps.rtc = ctx.session.rtc;
    deps.conversations = &ctx.session.conversations;
    deps.threads = &ctx.session.threads;
    deps.threadPage = [&ctx](QString threadId, QString parentId, std::optional<Message> root) {
        return buildThreadPage(ctx, threadId, parentId, root);
    };
    return deps;
}
