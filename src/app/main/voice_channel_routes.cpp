/*
 * Collects what the voice channel's side chat needs from the contexts and leaves the thread page,
 * the message store and the pane services to closures that run on demand. Those closures hold the
 * contexts by reference, so the contexts must outlive the side chat.
 */
#include "voice_channel_routes.h"

#include "app_context.h"
#include "app_routes.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/screens/threads/thread_views.h"

VoiceChannelSideChat::Dependencies voiceChannelSideChatDependencies(AppContexts &ctx)
{
    VoiceChannelSideChat::Dependencies deps { .auth = ctx.account.auth,
        .rtc = ctx.calls.rtc,
        .conversations = ctx.messaging.conversations,
        .threads = ctx.messaging.threads,
        .bus = ctx.app.bus,
        .notifications = ctx.account.notifications };
    deps.threadPage = [&ctx](QString threadId, QString parentId, std::optional<Message> root) {
        return buildThreadPage(ctx, threadId, parentId, root);
    };
    // A store of the side chat's own, beside the main screen's.
    deps.makeStore = [&ctx]() -> std::shared_ptr<MessagesProvider> {
        return std::shared_ptr<MessagesProvider>(ctx.messaging.newMessageStore());
    };
    deps.paneServices = [&ctx](MessagesPanel::Inputs &inputs) {
        // Fetched anew for every pane and handed over field by field; inputs not named here stay
        // as the caller set them.
        const ThreadViewDependencies services = messagePaneDependencies(ctx);
        inputs.images = services.images;
        inputs.hovered = services.hovered;
        inputs.appearance = services.appearance;
        inputs.composer = services.composer;
        inputs.attachmentServices = services.attachmentServices;
        inputs.attachmentViews = services.attachmentViews;
        inputs.botViews = services.botViews;
        // Read on each call, so a changed avatar is picked up; with no user there is no address.
        inputs.ownAvatarUrl = [auth = &services.auth]() -> std::optional<QString> {
            return auth->user() ? auth->user()->avatarUrl() : std::nullopt;
        };
    };
    return deps;
}
