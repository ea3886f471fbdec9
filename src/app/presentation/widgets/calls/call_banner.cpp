/*
 * Two bars that mirror the state of RtcProvider: one sits over a conversation with a call, the
 * other shows a held incoming call. Both build their widgets once in the constructor, hide or show
 * them later, and rerun refresh() when the provider emits changed or the theme changes. The click
 * handlers start provider tasks or post an event and leave the widgets alone, so what is seen
 * follows the provider's state and not the click. A running call also needs the timer, because its
 * duration grows without a changed signal; tick() rewrites just the text.
 */
#include "presentation/widgets/calls/call_banner.h"

#include "core/async/task_launcher.h"
#include "core/events/call_events.h"
#include "core/time/clock.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/rtc_provider.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/calls/voice_channel_texts.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/elided_label.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "presentation/widgets/users/user_avatar_with_status.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/text_theme.h"
#include "theme/theme_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {

constexpr int kBannerIconSize = 20;
// Half of this is the corner radius in styleBannerRound, 36 / 2 = 18, which turns the square
// button into a circle.
constexpr int kBannerRoundButton = 36;

// fromRgba keeps the alpha byte of 0xFFED4245, so the colour is fully opaque; styleBannerRound
// picks its hover colour by that.
QColor bannerRed()
{
    return QColor::fromRgba(CallBanner::kRed);
}

QColor bannerGreen()
{
    return QColor::fromRgba(CallBanner::kGreen);
}

// A word button: red text, or filled green with dark text.
QPushButton *bannerWordButton(const QString &text, bool filledGreen, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    // Twice the 16 px corner radius of the style sheets below, so the ends are half circles.
    button->setFixedHeight(32);
    // The colours are literals here: a new kRed or kGreen, or another theme, does not reach these
    // buttons, and refresh() does not restyle them.
    button->setStyleSheet(filledGreen
            ? QStringLiteral("QPushButton { background: #57F287; color: #0B3D1B; border: none; border-radius: 16px;"
                             " padding: 0 16px; font-weight: 600; } QPushButton:hover { background: #6FF59A; }")
            : QStringLiteral(
                "QPushButton { background: transparent; color: #ED4245; border: none; border-radius: 16px;"
                " padding: 0 12px; font-weight: 600; } QPushButton:hover { background: rgba(237,66,69,0.12); }"));
    return button;
}

// Sets just the frame. The icon, the colours and the tooltip come from styleBannerRound, which has
// to run before the button is shown.
QPushButton *bannerRoundButton(QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(kBannerRoundButton, kBannerRoundButton);
    button->setIconSize(QSize(kBannerIconSize, kBannerIconSize));
    return button;
}

// Called again on each refresh of a running call, since the icon is drawn in a fixed colour and
// has to be redrawn when the mute state or the theme changes.
void styleBannerRound(
    QPushButton *button, const QString &icon, const QColor &color, const QColor &fill, const QString &tip)
{
    button->setIcon(appIcon(icon, kBannerIconSize, color, button->devicePixelRatioF()));
    button->setToolTip(tip);
    // The button has no text, so the tooltip also serves as its name for a screen reader.
    button->setAccessibleName(tip);
    // HexArgb writes #AARRGGBB, which keeps the alpha of a translucent fill. An opaque fill, such
    // as the red of the end button, becomes 15% lighter under the pointer; a translucent one gets
    // a fixed grey instead, as lightening a faint tint would hardly show.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: %2px; }"
                                         " QPushButton:hover { background: %3; }")
                              .arg(fill.name(QColor::HexArgb))
                              .arg(kBannerRoundButton / 2)
                              .arg(fill.alpha() == 255 ? fill.lighter(115).name(QColor::HexArgb)
                                                       : QStringLiteral("rgba(127,127,127,0.18)")));
}

// Takes the same square as the avatar, so the text starts at the same place whichever of the two
// is shown.
QLabel *bannerCallIcon(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFixedSize(CallBanner::kAvatarSize, CallBanner::kAvatarSize);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

void paintBannerGround(QWidget *widget)
{
    const AppThemeData &theme = appTheme(widget);
    QPainter painter(widget);
    painter.fillRect(widget->rect(), theme.colorScheme.surfaceContainerHigh);
    // The divider is the bottom pixel row, y = 55 in a bar 56 high. It is painted after the
    // ground, which would otherwise cover it.
    painter.fillRect(QRect(0, widget->height() - 1, widget->width(), 1), theme.colorScheme.outlineVariant);
}

ElidedLabel *bannerText(QWidget *parent)
{
    auto *label = new ElidedLabel(parent);
    label->setFont(appFont(14, QFont::Medium));
    // Names of other people end up in this text; as plain text, markup in a name is shown as
    // typed.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Callers pass the name as seedId when they have no id, so the seed is not left empty for a named
// person.
UserAvatarSpec bannerAvatarSpec(const QString &imageUrl, const QString &name, const QString &seedId)
{
    UserAvatarSpec spec;
    spec.imageUrl = imageUrl;
    spec.name = name;
    spec.seedId = seedId;
    spec.size = CallBanner::kAvatarSize;
    return spec;
}

// An absent name and an empty one count the same, so the texts do not begin with a blank.
bool hasName(const std::optional<QString> &name)
{
    return name && !name->isEmpty();
}

} // namespace

// CallBanner

CallBanner::CallBanner(Sources sources, QString conversationId, QWidget *parent)
    : QWidget(parent)
    , _s(std::move(sources))
    , _conversationId(std::move(conversationId))
{
    setObjectName(QStringLiteral("callBanner"));
    setFixedHeight(kHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    // An empty spec for now; refresh() puts in the real one before the avatar is shown.
    _avatar = new UserAvatarWithStatus(_s.images, bannerAvatarSpec(QString(), QString(), QString()), this);
    _callIcon = bannerCallIcon(this);
    _text = bannerText(this);
    row->addWidget(_avatar);
    row->addWidget(_callIcon);
    // The stretch gives the text the leftover width and pushes the buttons to the right edge.
    // Hidden widgets take no room in the layout, so one row serves all the looks.
    row->addWidget(_text, 1);
    _decline = bannerWordButton(QStringLiteral("Отклонить"), false, this);
    _accept = bannerWordButton(QStringLiteral("Принять"), true, this);
    _cancel = bannerWordButton(QStringLiteral("Отмена"), false, this);
    _join = bannerWordButton(QStringLiteral("Присоединиться"), true, this);
    _mic = bannerRoundButton(this);
    _camera = bannerRoundButton(this);
    _open = bannerRoundButton(this);
    _end = bannerRoundButton(this);
    for (QPushButton *button : { _decline, _accept, _cancel, _join, _mic, _camera, _open, _end })
        row->addWidget(button);

    // The lambdas below refer to the provider object itself, not to this local name, so they stay
    // valid after the constructor returns as long as the provider outlives the banner.
    RtcProvider &rtc = _s.rtc;
    connect(_decline, &QPushButton::clicked, this, [&rtc] {
        // The room is read at the click, not when the button was shown, so a call that has gone in
        // the meantime starts no task.
        if (rtc.roomId())
            launchTask(&rtc, rtc.declineCall(*rtc.roomId()), "decline call");
    });
    connect(_accept, &QPushButton::clicked, this, [&rtc] {
        if (rtc.roomId())
            launchTask(&rtc, rtc.joinCall(*rtc.roomId()), "accept call");
    });
    // Cancelling an outgoing call and hanging up a running one are the same provider call.
    const auto end = [&rtc] { launchTask(&rtc, rtc.endCall(), "end call"); };
    connect(_cancel, &QPushButton::clicked, this, end);
    connect(_end, &QPushButton::clicked, this, end);
    connect(_mic, &QPushButton::clicked, this, [&rtc] { launchTask(&rtc, rtc.toggleMic(), "toggle microphone"); });
    connect(_camera, &QPushButton::clicked, this, [&rtc] { launchTask(&rtc, rtc.toggleCamera(), "toggle camera"); });
    // Both ids are read at the click; a missing one is sent as an empty string.
    connect(_open, &QPushButton::clicked, this, [this] {
        const RtcCallState &state = _s.rtc.state();
        _s.bus.emitEvent(
            OpenCallScreenEvent { state.roomId().value_or(QString()), state.conversationId().value_or(QString()) });
    });
    const QString conversation = _conversationId;
    connect(_join, &QPushButton::clicked, this, [&rtc, conversation] {
        // The room is looked up again at the click, as it may have closed or been replaced since
        // the button appeared. Without one the click does nothing.
        if (const std::optional<QString> room = rtc.activeRoomForConversation(conversation))
            launchTask(&rtc, rtc.rejoinRoom(*room, conversation), "join room");
    });

    _ticks = new Timer(this);
    _ticks->setInterval(kTickMs);
    connect(_ticks, &Timer::timeout, this, &CallBanner::tick);
    connect(&_s.rtc, &RtcProvider::changed, this, &CallBanner::refresh);
    ThemeController::follow(this, [this] { refresh(); });
    // Has to come last: refresh() touches the label, the avatar, the buttons and the timer made
    // above.
    refresh();
}

QString CallBanner::durationText(qint64 ms)
{
    // A negative duration counts as zero, and the division drops the part second: 59999 ms gives
    // 59 and so 00:59.
    const qint64 seconds = qMax<qint64>(0, ms) / 1000;
    // Two digits are the least width, not the most: 6000000 ms is 6000 seconds and reads 100:00.
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString CallBanner::activeCallerName(const std::optional<QString> &callerName,
    const QList<RtcParticipant> &participants, const std::optional<QString> &currentUserId)
{
    if (callerName)
        return *callerName;
    for (const RtcParticipant &p : participants) {
        // Without a known current user the first participant is taken at once, as nobody can be
        // ruled out.
        if (!currentUserId || p.userId() != *currentUserId)
            return p.displayName();
    }
    // Reached with participants only when each of them is the current user.
    if (!participants.isEmpty())
        return participants.first().displayName();
    return QStringLiteral("Звонок");
}

// A status other than incoming gets the outgoing words, so callers should pass just the two
// ringing states, as refresh() does.
QString CallBanner::ringingText(RtcStatus status, const std::optional<QString> &name)
{
    if (status == RtcStatus::incoming)
        return hasName(name) ? *name + QStringLiteral(" звонит...") : QStringLiteral("Входящий звонок...");
    return hasName(name) ? QStringLiteral("Вызов ") + *name + QStringLiteral("...") : QStringLiteral("Вызов...");
}

// The label keeps its last text while the banner is hidden, so the look decides and not the label.
QString CallBanner::text() const
{
    return _look == Look::none ? QString() : _text->text();
}

bool CallBanner::isTicking() const
{
    return _ticks->isActive();
}

bool CallBanner::showsAvatar() const
{
    // isHidden looks at the avatar's own flag and so answers rightly even before the banner's
    // window is shown, when isVisible would be false.
    return !_avatar->isHidden();
}

// Searches the direct chats for the conversation of the call. Without a match, as for a
// conversation that is not a direct chat, the caller's name from the call state is used.
std::optional<QString> CallBanner::companionName() const
{
    if (_s.rtc.conversationId()) {
        for (const DirectChat &chat : _s.conversations.directChats()) {
            if (chat.id() == *_s.rtc.conversationId())
                return chat.companion().displayName();
        }
    }
    return _s.rtc.state().callerName();
}

// Has no fallback to the caller's picture, because refresh() tries that one first.
std::optional<QString> CallBanner::companionAvatar() const
{
    if (_s.rtc.conversationId()) {
        for (const DirectChat &chat : _s.conversations.directChats()) {
            if (chat.id() == *_s.rtc.conversationId())
                return chat.companion().avatarUrl();
        }
    }
    return std::nullopt;
}

// Works out the look from the provider alone, then hides everything and shows what that look
// needs. Nothing carries over from the previous look, so it may run at any time and in any order
// of states.
void CallBanner::refresh()
{
    RtcProvider *rtc = &_s.rtc;
    Look look = Look::none;
    if (!rtc->isInVoiceChannel()) {
        // A missing conversation id equals no conversation. A call in another conversation falls
        // through to the branch below, so this banner can still offer to join a room here while
        // the user is in a call elsewhere.
        if (rtc->status() != RtcStatus::idle && rtc->conversationId() == _conversationId) {
            switch (rtc->status()) {
            case RtcStatus::incoming:
                look = Look::incoming;
                break;
            case RtcStatus::outgoing:
                look = Look::outgoing;
                break;
            case RtcStatus::connecting:
                look = Look::connecting;
                break;
            case RtcStatus::active:
                look = Look::active;
                break;
            case RtcStatus::ended:
                look = Look::ended;
                break;
            // Already ruled out by the condition above; listed so that the switch names every
            // status it handles.
            case RtcStatus::idle:
                break;
            }
        } else if (rtc->activeRoomForConversation(_conversationId)) {
            look = Look::join;
        }
    }
    // Stored before the rest, because tick() below stops the timer unless the look is active.
    _look = look;
    setVisible(look != Look::none);
    // Each branch below only shows its own widgets and relies on this clean start.
    for (QPushButton *button : { _decline, _accept, _cancel, _join, _mic, _camera, _open, _end })
        button->hide();
    _avatar->hide();
    _callIcon->hide();
    if (look == Look::none) {
        _ticks->stop();
        return;
    }
    const AppThemeData &theme = appTheme(this);
    const RtcCallState &state = rtc->state();
    const auto showCallIcon = [&](const QColor &color) {
        _callIcon->setPixmap(appIconPixmap(QStringLiteral("call"), 24, color, devicePixelRatioF()));
        _callIcon->show();
    };
    if (look == Look::incoming || look == Look::outgoing) {
        const std::optional<QString> name = companionName();
        _text->setText(ringingText(rtc->status(), name));
        if (name) {
            // The caller's picture comes first, then the companion's, then an empty address. The
            // companion is looked up even when the caller has a picture, since the argument of
            // value_or is evaluated in either case.
            const QString avatar = state.callerAvatarUrl().value_or(companionAvatar().value_or(QString()));
            _avatar->setSpec(bannerAvatarSpec(avatar, *name, state.callerId().value_or(*name)));
            _avatar->show();
        } else {
            showCallIcon(theme.colorScheme.onSurface);
        }
        if (look == Look::incoming) {
            _decline->show();
            _accept->show();
        } else {
            _cancel->show();
        }
    } else if (look == Look::connecting) {
        showCallIcon(theme.colorScheme.onSurface);
        _text->setText(QStringLiteral("Подключение..."));
    } else if (look == Look::ended) {
        showCallIcon(theme.colorScheme.onSurface);
        _text->setText(QStringLiteral("Звонок завершен"));
    } else if (look == Look::active) {
        showCallIcon(bannerGreen());
        const QColor ground = withAlpha(theme.colorScheme.onSurface, 0.08);
        const bool muted = state.isMicMuted();
        styleBannerRound(_mic, muted ? QStringLiteral("voice_mic_off") : QStringLiteral("mic"),
            muted ? bannerRed() : theme.colorScheme.onSurface, ground,
            voice_texts::micControlTooltip(muted, state.isMicUnavailable()));
        _mic->show();
        // An audio call leaves the camera button hidden, as it was set above.
        if (!state.isAudioOnly()) {
            const bool paused = state.isCameraPaused();
            styleBannerRound(_camera, paused ? QStringLiteral("voice_videocam_off") : QStringLiteral("voice_videocam"),
                paused ? bannerRed() : theme.colorScheme.onSurface, ground,
                paused ? QStringLiteral("Включить камеру") : QStringLiteral("Выключить камеру"));
            _camera->show();
        }
        styleBannerRound(_open, QStringLiteral("voice_open_in_full"), theme.colorScheme.onSurface, ground,
            QStringLiteral("Открыть звонок"));
        _open->show();
        styleBannerRound(_end, QStringLiteral("call_end"), Qt::white, bannerRed(), QStringLiteral("Завершить"));
        _end->show();
        // Writes the name and the duration at once; otherwise the text of the former look would
        // stay until the first timeout a second later.
        tick();
        // The provider may change many times during a call; a timer that already runs is left
        // alone.
        if (!_ticks->isActive())
            _ticks->start();
        // Leaves before the stop at the end, which the other visible looks reach.
        return;
    } else if (look == Look::join) {
        showCallIcon(bannerGreen());
        const auto room = rtc->activeRooms().constFind(_conversationId);
        // The room may be missing from the map or have no creator's name; both give the general
        // text without a name.
        const std::optional<QString> starter
            = room != rtc->activeRooms().constEnd() ? room->createdByUsername : std::nullopt;
        _text->setText(
            starter ? rtc->displayNameOf(*starter) + QStringLiteral(" в звонке") : QStringLiteral("Активный звонок"));
        _join->show();
    }
    _ticks->stop();
}

void CallBanner::tick()
{
    // A second guard beside the stop in refresh(): a timeout outside a running call ends the timer
    // and leaves the text as it is.
    if (_look != Look::active) {
        _ticks->stop();
        return;
    }
    RtcProvider *rtc = &_s.rtc;
    _text->setText(activeCallerName(rtc->state().callerName(), rtc->participants(), rtc->currentUserId())
        + QStringLiteral(" • ") + durationText(rtc->callDurationMs()));
}

void CallBanner::paintEvent(QPaintEvent *)
{
    paintBannerGround(this);
}

// PendingInteractionBanner

PendingInteractionBanner::PendingInteractionBanner(RtcProvider &rtc, QWidget *parent)
    : QWidget(parent)
    , _rtc(rtc)
{
    setObjectName(QStringLiteral("pendingInteractionBanner"));
    setFixedHeight(kHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    // No image cache is needed, since refresh() gives this avatar no image address.
    _avatar = new UserAvatarWithStatus(nullptr, bannerAvatarSpec(QString(), QString(), QString()), this);
    _callIcon = bannerCallIcon(this);
    _text = bannerText(this);
    _decline = bannerWordButton(QStringLiteral("Отклонить"), false, this);
    _accept = bannerWordButton(QStringLiteral("Принять"), true, this);
    row->addWidget(_avatar);
    row->addWidget(_callIcon);
    row->addWidget(_text, 1);
    row->addWidget(_decline);
    row->addWidget(_accept);
    // No room id is passed here or below: the provider itself holds the call that is to be
    // declined or accepted.
    connect(_decline, &QPushButton::clicked, this,
        [this] { launchTask(&_rtc, _rtc.declinePendingInteraction(), "decline held call"); });
    connect(_accept, &QPushButton::clicked, this,
        [this] { launchTask(&_rtc, _rtc.acceptPendingInteraction(), "accept held call"); });
    connect(&rtc, &RtcProvider::changed, this, &PendingInteractionBanner::refresh);
    ThemeController::follow(this, [this] { refresh(); });
    refresh();
}

QString PendingInteractionBanner::textFor(const std::optional<QString> &callerName)
{
    return hasName(callerName) ? *callerName + QStringLiteral(" звонит...") : QStringLiteral("Входящий звонок...");
}

QString PendingInteractionBanner::text() const
{
    // After the held call goes, the label still has its old text, which must not be reported.
    return _showing ? _text->text() : QString();
}

bool PendingInteractionBanner::showsAvatar() const
{
    return !_avatar->isHidden();
}

QSize PendingInteractionBanner::sizeHint() const
{
    // The width is only a wish to the parent's layout; the height repeats the fixed one.
    return { 480, kHeight };
}

void PendingInteractionBanner::refresh()
{
    const std::optional<PendingMediaInteraction> pending = _rtc.pendingInteraction();
    // A held interaction of another type leaves the bar hidden.
    _showing = pending && pending->type == MediaInteractionType::incomingCall;
    setVisible(_showing);
    if (!_showing)
        return;
    // The call carries a username, which the provider turns into the name to show. Without one
    // there is no name, and the general text is used.
    const std::optional<QString> name
        = pending->createdByUsername ? std::optional(_rtc.displayNameOf(*pending->createdByUsername)) : std::nullopt;
    _text->setText(textFor(name));
    // An empty name also gets the call icon, so the picture and the text agree on whether the
    // caller is known.
    const bool withAvatar = hasName(name);
    if (withAvatar)
        _avatar->setSpec(bannerAvatarSpec(QString(), *name, pending->createdBy.value_or(*name)));
    else
        _callIcon->setPixmap(
            appIconPixmap(QStringLiteral("call"), 24, appTheme(this).colorScheme.onSurface, devicePixelRatioF()));
    // Both are set from one flag, so exactly one of the two leads the row.
    _avatar->setVisible(withAvatar);
    _callIcon->setVisible(!withAvatar);
}

void PendingInteractionBanner::paintEvent(QPaintEvent *)
{
    paintBannerGround(this);
}

#include "moc_call_banner.cpp"
