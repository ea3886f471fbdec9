/*
 * Builds the call, voice channel and soundboard widgets out of the holders in AppContexts. Each
 * builder fills a set of dependencies for one widget and hands over callbacks for the pages that
 * widget may open later, so nothing further is built until it is asked for. Many of these
 * callbacks capture the contexts by reference, so AppContexts has to outlive the widgets and
 * factories made here. Builders that take a parent pass it on to the widget, while the page
 * builders return a page without a parent for the caller to place. The soundboard is the one page
 * registered as a named route.
 */
#include "main/routes/calls_route_table.h"

#include "main/app_context.h"
#include "main/routes/messaging_route_table.h"
#include "main/routes/spaces_route_table.h"
#include "main/voice_channel_routes.h"
#include "media/media_module.h"
#include "presentation/providers/soundboard_audio_provider.h"
#include "presentation/providers/rtc_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/screens/calls/create_voice_channel_screen.h"
#include "presentation/screens/calls/guest_participant_sheet.h"
#include "presentation/screens/calls/main_screen_call.h"
#include "presentation/screens/calls/rtc_call_screen.h"
#include "presentation/screens/calls/soundboard_management/editor/sound_file_picker.h"
#include "presentation/screens/calls/soundboard_management/soundboard_management_screen.h"
#include "presentation/screens/calls/voice_channel_screen.h"
#include "presentation/widgets/calls/call_sheets.h"
#include "presentation/widgets/calls/guest_profile_panel.h"
#include "presentation/widgets/calls/voice_channel_connected_bar.h"
#include "presentation/widgets/ui_kit/app_navigator.h"

QWidget *buildCreateVoiceChannelPage(AppContexts &ctx, const QString &spaceId)
{
    // The next step of the form is a callback that fixes the type to voice. The form for ordinary
    // conversations uses the same members page with the chat type, so the type must be given here
    // and not inside that page.
    CreateVoiceChannelScreen::Dependencies deps { .conversations = ctx.messaging.conversations,
        .context = conversationFormContext(ctx),
        .addMembersPage = [&ctx](QString name, QString space) {
            return buildAddMembersPage(ctx, std::move(name), std::move(space), ConversationType::voice);
        } };
    return new CreateVoiceChannelScreen(std::move(deps), spaceId);
}

QWidget *buildVoiceChannelPage(AppContexts &ctx, const QString &conversationId)
{

    // Holders are handed over from four areas of the contexts, so they must all be set up before a
    // channel page is built. The side chat gets a bundle of its own, made afresh for each page.
    VoiceChannelScreen::Dependencies deps { .rtc = ctx.calls.rtc,
        .conversations = ctx.messaging.conversations,
        .soundboard = ctx.calls.soundboard,
        .members = ctx.spaces.members,
        .spaces = ctx.spaces.spaces,
        .tags = ctx.spaces.tags,
        .lobby = ctx.calls.guestLobby,
        .invites = ctx.calls.guestInvites,
        .bus = ctx.app.bus,
        .serverEvents = ctx.app.serverEvents,
        .images = ctx.app.images,
        .sideChat = voiceChannelSideChatDependencies(ctx) };
    return new VoiceChannelScreen(conversationId, std::move(deps));
}

QWidget *buildCallScreen(AppContexts &ctx)
{

    // The thread page callback is added after the braces because it needs the contexts and not
    // just one holder. It passes the root message through as an optional, so a thread can also be
    // opened when its first message is not at hand.
    RtcCallScreen::Dependencies deps { .rtc = ctx.calls.rtc,
        .members = ctx.spaces.members,
        .spaces = ctx.spaces.spaces,
        .tags = ctx.spaces.tags,
        .soundboard = ctx.calls.soundboard,
        .effects = ctx.calls.videoEffects,
        .conversations = ctx.messaging.conversations,
        .threads = ctx.messaging.threads,
        .bus = ctx.app.bus,
        .serverEvents = ctx.app.serverEvents,
        .images = ctx.app.images };
    deps.threadPage = [&ctx](QString threadId, QString parentId, std::optional<Message> root) {
        return buildThreadPage(ctx, threadId, parentId, root);
    };
    return new RtcCallScreen(std::move(deps));
}

QWidget *buildSoundboardManagementPage(AppContexts &ctx, const QString &spaceId)
{
    // Permission is worked out once, from the tags holder and the given space, and passed on as a
    // plain bool. A tag change while the page is open does not alter the value it was built with.
    const auto &uc = ctx.calls.useCases;
    // Only with this space's own permissions.
    const bool canManage = SoundboardManagementScreen::mayManage(ctx.spaces.tags, spaceId);
    SoundEditorServices editor;
    // The audio provider is made anew for each page and held through a shared pointer. The players
    // entry below is a factory, so a player is created when the editor asks and not when the page
    // opens.
    editor.audio = std::make_shared<SoundboardAudioProvider>(uc.probeSoundboardAudio, uc.prepareSoundboardAudio);
    editor.players = [] { return media_module::createSoundboardPlayer(); };
    editor.picker = SoundFilePicker::system();
    // The use cases are listed by position: delete, load, update, upload. The order has to follow
    // the fields of the struct, since no names are given here to show a mix-up.
    return new SoundboardManagementScreen(spaceId, canManage,
        SoundboardManagementProvider::UseCases {
            uc.deleteSoundboardSound, uc.loadSoundboard, uc.updateSoundboardSound, uc.uploadSoundboardSound },
        std::move(editor), ctx.app.bus, ctx.app.clock);
}

CallBannerFactory callBannerFactory(AppContexts &ctx)
{
    // The returned factory can be called many times, and each call makes a new banner for the
    // given conversation under the given parent. It keeps a reference to the contexts, not a copy.
    return [&ctx](const QString &conversationId, QWidget *parent) {
        return new CallBanner(
            CallBanner::Sources { ctx.calls.rtc, ctx.messaging.conversations, ctx.app.bus, &ctx.app.images },
            conversationId, parent);
    };
}

PendingInteractionBanner *buildPendingCallBanner(AppContexts &ctx, QWidget *parent)
{
    return new PendingInteractionBanner(ctx.calls.rtc, parent);
}

QWidget *buildConnectedVoiceBar(
    AppContexts &ctx, std::function<void(const QString &conversationId)> openChannel, QWidget *parent)
{
    VoiceChannelConnectedBar::Actions actions;
    // The address of the holder is captured, as this function has returned by the time the button
    // is used. The rectangle is ignored, so the popover gets just the anchor widget and the
    // holder.
    actions.showDevices = [rtc = &ctx.calls.rtc](QWidget *anchor, QRect) { showDeviceSelectionPopover(anchor, *rtc); };
    actions.openChannel = std::move(openChannel);
    return new VoiceChannelConnectedBar(ctx.calls.rtc, ctx.messaging.conversations, std::move(actions), parent);
}

MainScreenCallMixin *buildMainScreenCallHandling(AppContexts &ctx, QWidget *screen, std::function<bool()> isShown)
{
    // The screen is passed twice: in the host data as the widget to work on, and as the parent.
    // The call screen is given as a builder, so it is not constructed along with the main screen.
    return new MainScreenCallMixin(MainScreenCallMixin::Host { screen, ctx.calls.rtc, ctx.app.bus,
                                       [&ctx]() -> QWidget * { return buildCallScreen(ctx); }, std::move(isShown) },
        screen);
}

bool showCallGuestSheet(AppContexts &ctx, QWidget *context, const QString &displayName, const QString &userId)
{
    // The result goes back unchanged, and the profile taps and the mention sheet of the main
    // screen pass it on in turn, so its meaning must stay the same along that path.
    return tryShowGuestParticipantSheet(context, ctx.calls.rtc, ctx.spaces.tags, displayName, userId);
}

GuestProfilePanel *buildCallGuestPanel(
    AppContexts &ctx, const MemberProfileData &profile, std::function<void()> onClose)
{
    return buildGuestProfilePanel(ctx.calls.rtc, ctx.spaces.tags, &ctx.app.images, profile, std::move(onClose));
}

void registerCallsRoutes(AppNavigator &navigator, AppContexts &ctx)
{
    // The route captures the holder and not a space id. The id is read each time the route is
    // built, so after a switch from one space to another the page opens for the second.
    SpacesProvider *spaces = &ctx.spaces.spaces;
    // Reached by name too: the space's permissions decide, else the screen shows it may not manage.
    navigator.registerRoute(SoundboardManagementScreen::route,
        [&ctx, spaces] { return buildSoundboardManagementPage(ctx, currentSpaceId(*spaces)); });
}
