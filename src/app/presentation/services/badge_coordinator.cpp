#include "presentation/services/badge_coordinator.h"

#include "core/async/task_launcher.h"
#include "core/errors/error_text.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/storage/storage_repository.h"
#include "domain/events/message_events.h"
#include "domain/events/message_server_events.h"
#include "domain/events/notification_events.h"
#include "domain/events/server_event_stream.h"
#include "domain/events/space_events.h"
#include "domain/events/voice_server_events.h"
#include "domain/services/app_badge_service.h"
#include "presentation/providers/cross_space_activity_provider.h"
#include "presentation/providers/notification_provider.h"

#include <QGuiApplication>
#include <QPointer>

namespace {
// Runs on its own; the service stays alive until the host has answered.
QCoro::Task<> setCountOf(std::shared_ptr<AppBadgeService> badge, int count)
{
    co_await badge->setBadgeCount(count);
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool hasSpace(const server::Field<QString> &spaceId)
{
    return !spaceId.orNone().value_or(QString()).isEmpty();
}
} // namespace

BadgeCoordinator::BadgeCoordinator(std::shared_ptr<StorageRepository> storage, std::shared_ptr<AppBadgeService> badge,
    BadgeCoordinatorInputs inputs, QObject *parent)
    : QObject(parent)
    , _storage(std::move(storage))
    , _badge(std::move(badge))
    , _inputs(inputs)
{
    EventBus &bus = _inputs.bus;
    _subscriptions.push_back(
        bus.on<SpaceActivityUpdatedEvent>([this](const SpaceActivityUpdatedEvent &) { recalculateAppBadge(); }, this));
    _subscriptions.push_back(
        bus.on<MuteUpdatedEvent>([this](const MuteUpdatedEvent &) { recalculateAppBadge(); }, this));
    _subscriptions.push_back(bus.on<NotificationSettingsUpdatedEvent>(
        [this](const NotificationSettingsUpdatedEvent &) { recalculateAppBadge(); }, this));
    _subscriptions.push_back(
        bus.on<MessageReadEvent>([this](const MessageReadEvent &) { scheduleActivityRefresh(); }, this));
    _subscriptions.push_back(
        bus.on<MentionReadEvent>([this](const MentionReadEvent &) { scheduleActivityRefresh(); }, this));
    _subscriptions.push_back(
        bus.on<AttentionSeenEvent>([this](const AttentionSeenEvent &) { scheduleActivityRefresh(); }, this));
    ServerEventStream &server = _inputs.server;
    _subscriptions.push_back(server.on<server::MessageNew>(
        [this](const server::MessageNew &event) {
            if (hasSpace(event.spaceId))
                scheduleActivityRefresh();
        },
        this));
    _subscriptions.push_back(server.on<server::ConversationRead>(
        [this](const server::ConversationRead &event) {
            if (hasSpace(event.spaceId))
                scheduleActivityRefresh();
        },
        this));
    _subscriptions.push_back(server.on<server::ConversationUnreadCounts>(
        [this](const server::ConversationUnreadCounts &event) {
            if (hasSpace(event.spaceId))
                scheduleActivityRefresh();
        },
        this));
    // A room that starts, fills, empties or ends changes the space's voice pill.
    _subscriptions.push_back(server.on<server::VoiceEvent>(
        [this](const server::VoiceEvent &event) {
            const auto *presence = std::get_if<server::VoicePresence>(&event);
            if (presence && !presence->spaceId.isEmpty())
                scheduleActivityRefresh();
        },
        this));
    // Back at the front: whatever arrived meanwhile shows at once.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                recalculateAppBadge();
        });
    }
}

BadgeCoordinator::~BadgeCoordinator() = default;

void BadgeCoordinator::scheduleActivityRefresh()
{
    _inputs.activity.scheduleRefresh();
}

int BadgeCoordinator::currentCount() const
{
    if (!_enabled)
        return 0;
    const NotificationProvider &notifications = _inputs.notifications;
    const std::optional<NotificationSettings> global = notifications.globalSettings();
    int sum = 0;
    const auto &summaries = _inputs.activity.summaries();
    for (auto it = summaries.cbegin(); it != summaries.cend(); ++it) {
        // The cached flag: an end time that has passed still counts as muted.
        if (notifications.isMuted(it.key()))
            continue;
        const std::optional<NotificationSettings> space
            = notifications.getCachedSettings(NotificationProvider::settingsCacheKey(it.key()));
        if (space ? space->level() == NotificationLevel::nothing
                  : global && global->level() == NotificationLevel::nothing)
            continue;
        sum += it->unreadCount();
    }
    return sum;
}

void BadgeCoordinator::recalculateAppBadge()
{
    setCount(currentCount());
}

void BadgeCoordinator::setCount(int count)
{
    launchTask(this, setCountOf(_badge, count), "set badge count");
}

QCoro::Task<bool> BadgeCoordinator::setBadgeEnabled(bool enabled)
{
    QPointer<BadgeCoordinator> self(this);
    auto storage = _storage;
    auto badge = _badge;
    const bool previous = _enabled;
    _enabled = enabled;
    emit changed();
    bool stored = true;
    try {
        QCoro::Task<> writing = storage->write(enabledKey, yesNo(enabled));
        co_await std::move(writing);
    } catch (const std::exception &e) {
        stored = false;
        consolePrint(lcData(), QStringLiteral("BadgeCoordinator: badge choice not stored: ") + errorTextForm(e));
    }
    if (!self)
        co_return stored;
    if (!stored) {
        // The choice did not stick: the switch and the badge show what is stored.
        _enabled = previous;
        emit changed();
        recalculateAppBadge();
        co_return false;
    }
    co_await badge->setBadgeEnabled(enabled);
    if (!self)
        co_return true;
    consolePrint(lcData(), QStringLiteral("BadgeCoordinator: badge enabled=") + yesNo(enabled));
    if (enabled)
        recalculateAppBadge();
    else
        setCount(0);
    co_return true;
}

QCoro::Task<> BadgeCoordinator::loadBadgePreference()
{
    QPointer<BadgeCoordinator> self(this);
    auto storage = _storage;
    auto badge = _badge;
    const std::optional<QString> stored = co_await storage->read(enabledKey);
    if (!self)
        co_return;
    const bool enabled = stored != QStringLiteral("false");
    _enabled = enabled;
    emit changed();
    co_await badge->setBadgeEnabled(enabled);
    consolePrint(lcData(), QStringLiteral("BadgeCoordinator: badge enabled=") + yesNo(enabled));
}

void BadgeCoordinator::reset()
{
    setCount(0);
}

#include "moc_badge_coordinator.cpp"
