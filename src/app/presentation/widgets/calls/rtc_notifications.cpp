#include "presentation/widgets/calls/rtc_notifications.h"

#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "domain/events/message_server_events.h"
#include "domain/events/server_event_stream.h"
#include "domain/events/voice_server_events.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/rtc_provider.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/snack_bar.h"

namespace {

constexpr qint64 kRtcNoticeMs = 3000;
// Long enough to be read: it says why nothing is heard.
constexpr qint64 kPlaybackNoticeMs = 8000;

} // namespace

RtcNotificationsMixin::RtcNotificationsMixin(Host host, QObject *parent)
    : QObject(parent)
    , _host(std::move(host))
{
}

RtcNotificationsMixin::~RtcNotificationsMixin()
{
    disposeRtcNotifications();
}

void RtcNotificationsMixin::initRtcNotifications()
{
    _subscriptions.push_back(_host.bus.on<ModerationAppliedEvent>(
        [this](const ModerationAppliedEvent &event) { handleModerationApplied(event); }, this));
    _subscriptions.push_back(_host.bus.on<CallMicrophoneUnavailableEvent>(
        [this](const CallMicrophoneUnavailableEvent &event) {
            if (_host.rtc.state().roomId() != event.roomId)
                return;
            _micNotice = { event.roomId, event.reason };
            if (SnackBarHost *host = SnackBarHost::of(_host.screen))
                host->show(event.reason, SnackBarKind::error, kPlaybackNoticeMs);
        },
        this));
    _subscriptions.push_back(_host.bus.on<CallPlaybackUnavailableEvent>(
        [this](const CallPlaybackUnavailableEvent &event) {
            if (_host.rtc.state().roomId() != event.roomId)
                return;
            QString text = QStringLiteral("Устройство вывода звука не найдено: собеседников не будет слышно. Проверьте "
                                          "звуковой сервер и наушники или колонки.");
            // One notice shows at a time: the microphone's, if missing too, is kept in it.
            if (_micNotice.first == event.roomId && _host.rtc.state().isMicUnavailable())
                text += QLatin1Char(' ') + _micNotice.second;
            if (SnackBarHost *host = SnackBarHost::of(_host.screen))
                host->show(text, SnackBarKind::error, kPlaybackNoticeMs);
        },
        this));
    _subscriptions.push_back(_host.bus.on<ParticipantKickedEvent>(
        [this](const ParticipantKickedEvent &event) { handleParticipantKicked(event); }, this));
    _subscriptions.push_back(_host.serverEvents.on<server::MessageUpdate>(
        [this](const server::MessageUpdate &event) { handleMessageUpdate(event); }, this));
    _subscriptions.push_back(_host.serverEvents.on<server::MessageNew>(
        [this](const server::MessageNew &event) { handleMessageNew(event); }, this));
}

void RtcNotificationsMixin::attachHub()
{
    if (_hubConnection || _disposed)
        return;
    _hubConnection = connect(&_host.rtc, &RtcProvider::changed, this, &RtcNotificationsMixin::onRtcProviderChanged);
    onRtcProviderChanged();
}

void RtcNotificationsMixin::disposeRtcNotifications()
{
    _disposed = true;
    _subscriptions.clear();
    disconnect(_hubConnection);
}

bool RtcNotificationsMixin::hostShown() const
{
    return !_disposed && _host.screen;
}

void RtcNotificationsMixin::setBadge(int count)
{
    if (count == _badge)
        return;
    _badge = count;
    emit badgeChanged(count);
}

void RtcNotificationsMixin::clearCallChatBadge()
{
    setBadge(0);
}

std::optional<QString> RtcNotificationsMixin::moderationNotice(const ModerationAppliedEvent &event,
    const QString &myUserId, const QString &moderatorName,
    const std::function<std::optional<QString>(const QString &)> &participantName)
{
    const QString &moderator = moderatorName;
    if (event.targetUserId == myUserId) {
        if (event.action == QLatin1String("mute_audio"))
            return QStringLiteral("Модератор ") + moderator + QStringLiteral(" заглушил ваш микрофон");
        if (event.action == QLatin1String("mute_video"))
            return QStringLiteral("Модератор ") + moderator + QStringLiteral(" выключил вашу камеру");
        if (event.action == QLatin1String("mute_screen"))
            return QStringLiteral("Модератор ") + moderator + QStringLiteral(" остановил демонстрацию экрана");
        return std::nullopt;
    }
    if (event.action == QLatin1String("kick"))
        return participantName(event.targetUserId).value_or(QStringLiteral("Участник"))
            + QStringLiteral(" удалён(а) из звонка");
    return std::nullopt;
}

QString RtcNotificationsMixin::removalBody(
    const ParticipantKickedEvent &event, const std::function<QString(const QString &)> &displayNameOf)
{
    QString moderator = QStringLiteral("модератор");
    if (event.moderatorUsername)
        moderator = displayNameOf ? displayNameOf(*event.moderatorUsername) : *event.moderatorUsername;
    QString body = QStringLiteral("Модератор: ") + moderator;
    if (event.reason && !event.reason->isEmpty())
        body += QStringLiteral("\nПричина: ") + *event.reason;
    return body;
}

void RtcNotificationsMixin::handleModerationApplied(const ModerationAppliedEvent &event)
{
    if (!hostShown() || _host.rtc.state().roomId() != event.roomId)
        return;
    const RtcProvider &rtc = _host.rtc;
    const QString moderator
        = event.moderatorUsername.isEmpty() ? QString() : rtc.displayNameOf(event.moderatorUsername);
    const std::optional<QString> text = moderationNotice(event, rtc.currentUserId().value_or(QString()), moderator,
        [&rtc](const QString &userId) -> std::optional<QString> {
            for (const RtcParticipant &p : rtc.participants()) {
                if (p.userId() == userId)
                    return p.displayName();
            }
            return std::nullopt;
        });
    if (!text)
        return;
    if (SnackBarHost *host = SnackBarHost::of(_host.screen)) {
        SnackBar *bar = host->show(*text, SnackBarKind::info, kRtcNoticeMs);
        if (bar && _host.translucentNotices)
            bar->setStyleSheet(QStringLiteral("background: rgba(255,255,255,61);"));
    }
}

void RtcNotificationsMixin::handleParticipantKicked(const ParticipantKickedEvent &event)
{
    if (!hostShown() || _host.rtc.state().roomId() != event.roomId)
        return;
    auto *dialog = new AppDialog;
    dialog->setObjectName(QStringLiteral("removedFromCallDialog"));
    dialog->setTitle(QStringLiteral("Вы были удалены из звонка"));
    const RtcProvider &rtc = _host.rtc;
    dialog->setMessage(removalBody(event, [&rtc](const QString &username) { return rtc.displayNameOf(username); }));
    dialog->setDismissible(false);
    AppButton *ok = dialog->addButton(QStringLiteral("Понятно"), AppButton::Variant::filled, std::nullopt);
    QPointer<RtcNotificationsMixin> self(this);
    connect(ok, &AppButton::clicked, dialog, [dialog, self] {
        dialog->done(ModalPopup::Accepted);
        if (self && self->hostShown() && self->_host.closeScreen)
            self->_host.closeScreen();
    });
    dialog->open(_host.screen);
}

void RtcNotificationsMixin::adoptRoomThread()
{
    if (!_threadId.isEmpty() || !_host.rtc.room())
        return;
    if (const std::optional<QString> &thread = _host.rtc.room()->callThreadConversationId();
        thread && !thread->isEmpty())
        _threadId = *thread;
}

void RtcNotificationsMixin::handleMessageUpdate(const server::MessageUpdate &event)
{
    if (_disposed)
        return;
    adoptRoomThread();
    const std::optional<QString> parent = _host.parentConversationId ? _host.parentConversationId() : std::nullopt;
    const std::optional<QString> &conversation = event.conversationId.orNone();
    if (!parent || parent->isEmpty() || conversation != parent)
        return;
    if (!event.thread.isPresent() || event.thread.isUnreadable())
        return;
    const server::ThreadCounts &thread = *event.thread.orNone();
    const QString threadId = thread.threadId.orNone().value_or(QString());
    // Another thread of the same conversation says nothing about the call chat.
    if (!_threadId.isEmpty() && threadId != _threadId)
        return;
    if (_threadId.isEmpty())
        _threadId = threadId;
    const qint64 unread = thread.unreadCount.orNone().value_or(0);
    consolePrint(lcPresentation(),
        QStringLiteral("🏷️ CallChat badge: message.update matched, unread=") + QString::number(unread)
            + QStringLiteral(", threadId=") + _threadId);
    if (_host.chatPanelOpen && _host.chatPanelOpen())
        return;
    setBadge(int(unread));
}

void RtcNotificationsMixin::handleMessageNew(const server::MessageNew &event)
{
    if (!hostShown())
        return;
    adoptRoomThread();
    const std::optional<QString> &conversation = event.conversationId.orNone();
    if (_threadId.isEmpty() || !conversation || *conversation != _threadId)
        return;
    if (event.authorId.orNone() == _host.rtc.currentUserId())
        return;
    if (_host.chatPanelOpen && _host.chatPanelOpen())
        return;
    setBadge(_badge + 1);
}

void RtcNotificationsMixin::onRtcProviderChanged()
{
    if (!_threadId.isEmpty() || !_host.rtc.room())
        return;
    const std::optional<QString> &thread = _host.rtc.room()->callThreadConversationId();
    if (!thread || thread->isEmpty())
        return;
    _threadId = *thread;
    if (hostShown())
        _host.conversations.registerKnownThreadConversation(_threadId);
}

#include "moc_rtc_notifications.cpp"
