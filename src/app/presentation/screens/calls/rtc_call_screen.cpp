/*
 * Rebuilds the whole page from provider state instead of patching single widgets: a change in the
 * call, members, profiles, soundboard or effects ends in refresh(), which reads the state afresh
 * and feeds the tiles, top bar, controls and error layer. Button presses go the other way, as
 * tasks launched on the call provider, and their outcome returns through its change signal. Once
 * closeSelf() has removed the page, _closing stays set and turns refresh() and the delayed
 * callbacks into no-ops. An ended call without an error shows a short label and then closes the
 * page by itself.
 */
#include "presentation/screens/calls/rtc_call_screen.h"

#include "presentation/screens/calls/call_page_support.h"

#include "core/async/task_launcher.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/time/clock.h"
#include "domain/entities/thread_info.h"
#include "domain/events/voice_events.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/providers/rtc_provider.h"
#include "presentation/providers/soundboard_provider.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/providers/thread_provider.h"
#include "presentation/providers/video_effects_provider.h"
#include "presentation/widgets/calls/call_bars.h"
#include "presentation/widgets/calls/call_sheets.h"
#include "presentation/widgets/calls/rtc_notifications.h"
#include "presentation/widgets/calls/screen_share_layout.h"
#include "presentation/widgets/calls/soundboard_panel.h"
#include "presentation/widgets/calls/voice_channel_side_chat.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// A dimming layer over the whole screen.
class CallErrorLayer : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // The black is only 54% opaque, so the tiles and bars stay visible behind the error.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.54)); }
};

} // namespace

RtcCallScreen::RtcCallScreen(Dependencies deps, QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(deps))
    , _rtc(&_deps.rtc)
{
    setObjectName(QStringLiteral("rtcCallScreen"));
    // Qt no longer clears the background before painting, so paintEvent() has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Orientation requests have no meaning on the desktop.

    _subscriptions = subscribeScreenShareNotices(_deps.bus, this, [this](const QString &text) {
        if (isShown())
            notice(text);
    });
    // The host functions below hold this guarded pointer rather than this, so a call that comes
    // after the screen is deleted gets no conversation id and closes nothing.
    QPointer<RtcCallScreen> self(this);
    _notifications = new RtcNotificationsMixin(
        RtcNotificationsMixin::Host {
            .screen = this,
            .bus = _deps.bus,
            .serverEvents = _deps.serverEvents,
            .conversations = _deps.conversations,
            .rtc = _deps.rtc,
            .parentConversationId = [self] { return self ? self->parentConversationId() : std::nullopt; },
            .chatPanelOpen = {},
            .translucentNotices = true,
            .closeScreen =
                [self] {
                    if (self)
                        self->closeSelf();
                },
        },
        this);
    _notifications->initRtcNotifications();
    // The top bar is built further down, so a change that comes before it exists is skipped;
    // refresh() reads the count again anyway.
    connect(_notifications, &RtcNotificationsMixin::badgeChanged, this, [this](int count) {
        if (_top)
            _top->setUnreadCount(count);
    });

    // Parent of both the grid and the share layout, so hiding it hides whichever of the two is in
    // use.
    _tilesArea = new QWidget(this);
    _grid = new ParticipantsGrid([this](const ParticipantTileData &tile) { onParticipantTileTap(tile); }, _tilesArea);
    _grid->setImages(&_deps.images);
    _top = new CallTopBar(
        CallTopBar::Actions {
            .back = [this] { closeSelf(); },
            .chat =
                [this] {
                    _notifications->clearCallChatBadge();
                    openChat();
                },
            .settings = [this] { launchTask(this, showDeviceSelectionSheet(this, *_rtc), "device selection sheet"); },
        },
        this);
    CallControlsBar::Actions actions;
    actions.mic = [this] { launchTask(_rtc.data(), _rtc->toggleMic(), "toggle microphone"); };
    actions.camera = [this] { launchTask(_rtc.data(), _rtc->toggleCamera(), "toggle camera"); };
    actions.effects = [this] { showVideoEffectsSheet(this, &_deps.effects); };
    actions.screenShare = [this] { toggleScreenShare(*_rtc, this); };
    actions.soundboard = [this] {
        launchTask(this,
            showSoundboardPanel(_controls->control(QStringLiteral("soundboardControl")), &_deps.soundboard),
            "soundboard panel");
    };
    // The task gets the provider as its context, not this screen, because the screen closes right
    // after launching it.
    actions.endCall = [this] {
        launchTask(_rtc.data(), _rtc->endCall(), "end call");
        closeSelf();
    };
    actions.switchCamera = [this] { launchTask(_rtc.data(), _rtc->switchCamera(), "switch camera"); };
    // Accepting leaves the page open, and the provider's change signal redraws it. Without a room
    // id there is nothing to join and the press does nothing.
    actions.accept = [this] {
        if (_rtc->state().roomId())
            launchTask(_rtc.data(), _rtc->joinCall(*_rtc->state().roomId()), "accept call");
    };
    // The page closes even when there is no room id and so nothing to decline.
    actions.decline = [this] {
        if (_rtc->state().roomId())
            launchTask(_rtc.data(), _rtc->declineCall(*_rtc->state().roomId()), "decline call");
        closeSelf();
    };
    actions.settings = [this](QWidget *anchor) { showDeviceSelectionPopover(anchor, *_rtc); };
    _controls = new CallControlsBar(std::move(actions), this);

    _errorLayer = new CallErrorLayer(this);
    _errorLayer->setObjectName(QStringLiteral("callErrorLayer"));
    auto *column = new QVBoxLayout(_errorLayer);
    column->addStretch(1);
    _errorText = new QLabel(_errorLayer);
    // The text comes from the call state, so any markup in it is shown as plain characters.
    _errorText->setTextFormat(Qt::PlainText);
    _errorText->setWordWrap(true);
    _errorText->setAlignment(Qt::AlignCenter);
    _errorText->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    column->addWidget(_errorText);
    _errorInstruction = new QLabel(kMicrophoneInstruction, _errorLayer);
    _errorInstruction->setWordWrap(true);
    _errorInstruction->setAlignment(Qt::AlignCenter);
    _errorInstruction->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    column->addWidget(_errorInstruction);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // No settings pane to open here, so only "Закрыть".
    auto *close = new AppButton(QStringLiteral("Закрыть"), AppButton::Variant::filled, _errorLayer);
    close->setObjectName(QStringLiteral("callErrorClose"));
    // Leaves the call but does not close the page directly: refresh() does that once the status is
    // idle or ended and the error is gone.
    connect(close, &AppButton::clicked, this, [this] { launchTask(_rtc.data(), _rtc->leaveCall(), "leave call"); });
    buttons->addWidget(close);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);
    _errorLayer->hide();

    _ended = new QLabel(QStringLiteral("Звонок завершён"), this);
    _ended->setAlignment(Qt::AlignCenter);
    _ended->setStyleSheet(QStringLiteral("color: white; font-size: 18px; background: transparent;"));
    _ended->hide();

    // From here on the notices follow the hub too.
    _notifications->attachHub();
    // Connected only after all the widgets exist, because refresh() uses them without null checks.
    connect(_rtc, &RtcProvider::changed, this, &RtcCallScreen::refresh);
    // The avatar map is a cached copy, so it is rebuilt first; refresh() then hands the new one to
    // the tiles.
    connect(&_deps.members, &SpaceMembersProvider::changed, this, [this] {
        rebuildAvatars();
        refresh();
    });
    _profileSubscriptions = keepProfileChanges(_deps.bus, _deps.serverEvents, this, _profiles, [this] { refresh(); });
    connect(&_deps.soundboard, &SoundboardProvider::changed, this, &RtcCallScreen::refresh);
    connect(&_deps.effects, &VideoEffectsProvider::changed, this, &RtcCallScreen::refresh);
    rebuildAvatars();
    // The first build runs here, so a page opened on a call that is already over goes straight to
    // the ended label.
    refresh();
}

RtcCallScreen::~RtcCallScreen()
{
    consolePrint(lcPresentation(), QStringLiteral("RtcCallScreen: dispose() called, NOT ending call"));
    // The handler captures this directly, so it is dropped while all members are still whole.
    _subscriptions.clear();
    _notifications->disposeRtcNotifications();
}

bool RtcCallScreen::isShown() const
{
    // Tells whether the page has been removed, not whether the widget is visible: a page hidden
    // under another one still counts as shown.
    return !_closing;
}

std::optional<QString> RtcCallScreen::parentConversationId() const
{
    return _rtc->state().conversationId();
}

// Tries the sources in order: the caller's roster entry, the name that came with the ring, then
// the first participant who is not the current user. Gives nothing when all three fail.
std::optional<QString> RtcCallScreen::resolveDisplayName() const
{
    // Once the caller is in the roster the call may know more of their name
    // than the handle the ring came with.
    const auto current = [this](const RtcParticipant &held) {
        // Lays a later profile change over the roster entry; without a change, or when applying it
        // gives nothing, the entry is used as it is.
        const auto change = _profiles.constFind(held.userId());
        return change == _profiles.cend() ? held : change->applyTo(held).value_or(held);
    };
    if (const std::optional<QString> &callerId = _rtc->state().callerId()) {
        for (const RtcParticipant &p : _rtc->participants()) {
            // A caller entry with no username yet is passed over, so the name from the ring is
            // used in the meantime.
            if (p.userId() != *callerId || p.username().isEmpty())
                continue;
            // A known profile change wins over the name the provider would look up by username.
            if (_profiles.contains(p.userId()))
                return current(p).displayName();
            return _rtc->displayNameOf(p.username());
        }
    }
    if (_rtc->state().callerName())
        return _rtc->state().callerName();
    const std::optional<QString> me = _rtc->currentUserId();
    for (const RtcParticipant &p : _rtc->participants()) {
        // If the current user id is unknown, the comparison holds for every participant and the
        // first one in the list is taken.
        if (p.userId() != me)
            return current(p).displayName();
    }
    return std::nullopt;
}

bool RtcCallScreen::showsEnded() const
{
    // Asks relative to this screen, so the answer is right even before the screen itself is on
    // display.
    return _ended->isVisibleTo(this);
}

void RtcCallScreen::notice(const QString &text)
{
    // Without a snack bar host above this widget the notice is dropped silently. The alpha of 61
    // out of 255 gives a white of about 24%.
    if (SnackBarHost *host = SnackBarHost::of(this)) {
        if (SnackBar *bar = host->show(text, SnackBarKind::info, kNoticeMs))
            bar->setStyleSheet(QStringLiteral("background: rgba(255,255,255,61);"));
    }
}

void RtcCallScreen::rebuildAvatars()
{
    _avatars = memberAvatarUrls(_deps.members);
}

void RtcCallScreen::closeSelf()
{
    if (_closing)
        return;
    // The flag is set only if the page was really removed; after a failed removal the screen keeps
    // working and a later call can try again.
    if (removePage(this))
        _closing = true;
}

void RtcCallScreen::showEnded()
{
    _tilesArea->hide();
    _top->hide();
    _controls->hide();
    _errorLayer->hide();
    _ended->show();
    QPointer<RtcCallScreen> self(this);
    // Closing is put off with a zero timer because refresh() may have come here from the
    // constructor or from inside a provider's signal. The page may also be deleted or closed
    // before the timer fires, hence both checks.
    Timer::singleShot(0, this, [self] {
        if (self && self->isShown())
            self->closeSelf();
    });
}

void RtcCallScreen::refresh()
{
    if (_closing)
        return;
    ++_refreshes;
    const RtcCallState &state = _rtc->state();
    const RtcStatus status = state.status();
    const std::optional<QString> &error = state.error();
    // An ended call that still carries an error does not count as over: the page stays with the
    // error layer on top until the error is cleared.
    if ((status == RtcStatus::idle || status == RtcStatus::ended) && !error) {
        showEnded();
        return;
    }
    // Brings back what showEnded() hid; the error layer is decided at the end of this method.
    _ended->hide();
    _tilesArea->show();
    _top->show();
    _controls->show();
    checkForNewLeaves();
    requestMissingProfiles();

    const QList<ParticipantTileData> tiles = buildParticipantTiles(*_rtc, _avatars, _profiles);
    QList<ScreenShareTileData> shares = buildScreenShareTiles(*_rtc);
    const BurstsByUser bursts = _deps.soundboard.burstsByUserId();
    // Kept as a member so that the tap handler of the share layout opens the first share of the
    // latest rebuild, not the one present when the layout was made.
    _shareTiles = shares;
    if (!shares.isEmpty()) {
        if (!_share) {
            _share = new ScreenShareLayout(
                [this] {
                    if (!_shareTiles.isEmpty())
                        openFullscreenScreenShare(_shareTiles.first());
                },
                [this](const ParticipantTileData &tile) { onParticipantTileTap(tile); }, _tilesArea);
            _share->setImages(&_deps.images);
            // relayout() runs only on a resize, so a layout created between two resizes needs its
            // geometry set here.
            _share->setGeometry(_tilesArea->rect());
            _share->show();
        }
        _grid->hide();
        _share->setTiles(shares, tiles, bursts);
    } else {
        if (_share) {
            // Deleted later in case this rebuild was started from one of the layout's own
            // handlers. Until then it is hidden, and the cleared pointer keeps relayout() away
            // from it.
            _share->deleteLater();
            _share->hide();
            _share = nullptr;
        }
        _grid->show();
        // The second argument is true only for a single tile in an active call: one tile while the
        // call is still ringing gives false, and so do two tiles in an active call.
        _grid->setTiles(tiles, tiles.size() == 1 && status == RtcStatus::active, bursts);
    }

    _top->setTitle(resolveDisplayName());
    _top->setUnreadCount(_notifications->callChatBadgeCount());

    CallControlsBar::Inputs inputs;
    inputs.status = status;
    inputs.isMicMuted = state.isMicMuted();
    inputs.isMicUnavailable = state.isMicUnavailable();
    inputs.isCameraPaused = state.isCameraPaused();
    inputs.isScreenSharing = state.isScreenSharing();
    inputs.effectsActive = _deps.effects.isActive();
    const SoundboardUiStatus sb = _deps.soundboard.status();
    const bool attached = _deps.soundboard.roomId().has_value();
    // The control appears only in an active call with a room, an attached soundboard and a status
    // other than unavailable. Whether it can be pressed is worked out separately below, so it can
    // be visible but disabled.
    inputs.soundboardShown
        = status == RtcStatus::active && state.roomId() && attached && sb != SoundboardUiStatus::unavailable;
    inputs.soundboardMuted = _deps.soundboard.muted();
    inputs.soundboardTooltip = _deps.soundboard.controlTooltip();
    const bool soundboardEnabled = attached && soundboardControlUsable(sb);
    _controls->setInputs(inputs, soundboardEnabled);

    if (error) {
        _errorText->setText(errorText(*error));
        _errorInstruction->setVisible(showsSettingsInstruction(*error));
        _errorLayer->show();
        // Raised above the tiles and bars, so clicks land on this layer and not on the controls
        // under it.
        _errorLayer->raise();
    } else {
        _errorLayer->hide();
    }
}

// Compares the departed users with the set from the previous rebuild and announces the difference.
// If the set goes from {A} to {A, B}, only B is announced.
void RtcCallScreen::checkForNewLeaves()
{
    const QHash<QString, LeftParticipantInfo> &left = _rtc->leftParticipants();
    QSet<QString> keys;
    for (auto it = left.constBegin(); it != left.constEnd(); ++it)
        keys.insert(it.key());
    const QSet<QString> fresh = keys - _departed;
    // Stored before the early return, so people who left while no notice was due are not announced
    // later. It replaces the old set instead of adding to it: someone who drops out of the list
    // and then leaves again is announced again.
    _departed = keys;
    if (!_rtc->isInVoiceChannel() || fresh.isEmpty())
        return;
    for (const QString &userId : fresh) {
        const QString name = left.value(userId).displayName;
        QPointer<RtcCallScreen> self(this);
        // The notice waits until the current rebuild is over, and the name is copied because the
        // provider's list may have changed by then.
        Timer::singleShot(0, this, [self, name] {
            if (self && self->isShown())
                self->notice(name + QStringLiteral(" покинул(а) звонок"));
        });
    }
}

void RtcCallScreen::requestMissingProfiles()
{
    QPointer<RtcCallScreen> self(this);
    // The check passed last turns false once the page is closed or deleted, so the loader can tell
    // that nobody waits for its answer.
    loadMissingProfiles(
        this, *_rtc, _deps.members, _deps.spaces, _profilesAsked, [self] { return self && self->isShown(); });
}

// Has three outcomes: no conversation does nothing, a conversation without a thread anchor only
// closes this page, and an anchor opens the call's thread on top of it.
void RtcCallScreen::openChat()
{
    const std::optional<QString> anchor = _rtc->room() ? _rtc->room()->callThreadAnchorId() : std::nullopt;
    const std::optional<QString> conversation = _rtc->state().conversationId();
    if (!conversation)
        return;
    if (!anchor) {
        closeSelf();
        return;
    }
    // The room can be used without a check here, since an anchor can only have come from an
    // existing room.
    const Message message
        = VoiceChannelSideChat::callThreadRoot(*anchor, *anchor, *conversation, _rtc->room()->startedAt());
    _deps.conversations.clearPinnedThreadUnread(*anchor);
    _deps.threads.openThread(*anchor, *conversation, message);
    if (!_deps.threadPage)
        return;
    QWidget *page = _deps.threadPage(*anchor, *conversation, message);
    AppNavigator *navigator = AppNavigator::of(this);
    if (!page || !navigator) {
        // Deleting a null page does nothing, so this covers both a missing page and a missing
        // navigator. Nothing has taken ownership of the page at this point.
        delete page;
        return;
    }
    QPointer<RtcCallScreen> self(this);
    QPointer<ThreadProvider> threads = &_deps.threads;
    // Closes the thread when its page goes away, but only if this screen is still open. The
    // provider is held weakly because it may be destroyed before the page.
    connect(page, &QObject::destroyed, this, [self, threads] {
        if (self && self->isShown() && threads)
            threads->closeThread();
    });
    navigator->push(page);
}

void RtcCallScreen::onParticipantTileTap(const ParticipantTileData &tile)
{
    showParticipantSheetForTile(this, *_rtc, _deps.tags, _deps.members, tile, _deps.images);
}

void RtcCallScreen::openFullscreenScreenShare(const ScreenShareTileData &tile)
{
    pushScreenShareFullscreen(this, tile);
}

// With zero insets the tiles start at 88 and end 108 above the bottom edge. In a window 800 high
// they take 88 to 692, and the controls start at 800 - 16 - 72 = 712, which leaves a gap of 20.
void RtcCallScreen::relayout()
{
    const int w = width();
    const int h = height();
    const int top = participantsTopInset(0);
    const int bottom = participantsBottomInset(0);
    // A window lower than 196 would give a negative height, so it is held at zero.
    _tilesArea->setGeometry(0, top, w, std::max(0, h - top - bottom));
    _grid->setGeometry(_tilesArea->rect());
    if (_share)
        _share->setGeometry(_tilesArea->rect());
    const int topHeight = _top->sizeHint().height();
    _top->setGeometry(0, 0, w, topHeight);
    // Must equal the 72 used in participantsBottomInset(), or the tiles and the controls would
    // overlap or drift apart.
    const int controlsHeight = 72;
    _controls->setGeometry(0, h - controlsBottomOffset(0) - controlsHeight, w, controlsHeight);
    _errorLayer->setGeometry(rect());
    _ended->setGeometry(rect());
}

void RtcCallScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void RtcCallScreen::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), Qt::black);
}

#include "moc_rtc_call_screen.cpp"
