/*
 * Holds the notification state in memory and keeps it current from three sides: loads started on
 * connect and after the spaces arrive, frames from the server, and the user's own changes.
 * Questions such as shouldSuppressInApp are answered from that state without a request. Coroutines
 * check a QPointer to this object after a wait before they touch members, and the loads and
 * changes of settings and mutes also compare _epoch, so a reply that clearCache has overtaken is
 * dropped. Changes reach listeners through the _changes batcher, and several paths also publish on
 * the event bus.
 */
#include "presentation/providers/notification_provider.h"

#include "core/async/task_launcher.h"
#include "core/errors/error_text.h"
#include "core/events/connection_events.h"
#include "core/events/state_wait.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "domain/events/notification_events.h"
#include "domain/events/notification_server_events.h"
#include "domain/events/server_event_stream.h"
#include "domain/events/space_events.h"
#include "domain/services/push_notification_target.h"
#include "domain/services/push_token_service.h"
#include "domain/use_cases/notifications/notification_use_cases.h"

#include <QPointer>
#include <QSysInfo>

namespace {
void log(const QString &line)
{
    consolePrint(lcPresentation(), QStringLiteral("NotificationProvider: ") + line);
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Permission states are compared as text. The member's initial value equals kNotDetermined, so the
// first check starts from that state.
const QString kGranted = QStringLiteral("granted");
const QString kDenied = QStringLiteral("denied");
const QString kNotDetermined = QStringLiteral("notDetermined");
} // namespace

// A connection starts the account-wide loads and the push registration, and loaded spaces start
// the per-space loads. The links are optional, so each is tested before it is used.
NotificationProvider::NotificationProvider(EventBus &bus, UseCases useCases, Links links, QObject *parent)
    : QObject(parent)
    , _bus(bus)
    , _useCases(std::move(useCases))
    , _links(links)
    , _changes(this, [this] { emit changed(); })
{
    _subscriptions.push_back(_bus.on<WebSocketConnectedEvent>(
        [this](const WebSocketConnectedEvent &) { launchTask(this, onConnected(), "notifications on connect"); },
        this));
    _subscriptions.push_back(_bus.on<SpacesLoadedEvent>(
        [this](const SpacesLoadedEvent &event) {
            // Only the ids are taken, and the coroutine receives its list by value, so it holds no
            // reference to the event after the handler returns.
            QStringList ids;
            for (const Space &space : event.spaces)
                ids.append(space.spaceId());
            launchTask(this, loadSpaceSettings(ids), "load space notification settings");
        },
        this));
    if (_links.server)
        subscribeToServer(*_links.server);
    if (_links.push) {
        // The push target keeps this callback, so it holds a QPointer instead of relying on this
        // object: once the object is gone the answer is false and nothing is suppressed.
        QPointer<NotificationProvider> self(this);
        _links.push->setSuppression([self](const QString &conversationId, bool isMention) {
            return self && self->shouldSuppressInApp(conversationId, isMention);
        });
    }
}

NotificationProvider::~NotificationProvider()
{
    // The link is a plain pointer, so the push target must still exist when this object is
    // destroyed.
    if (_links.push)
        _links.push->setSuppression({});
}

void NotificationProvider::subscribeToServer(ServerEventStream &server)
{
    _subscriptions.push_back(server.on<server::NotifyMuteUpdated>(
        [this](const server::NotifyMuteUpdated &event) {
            if (event.muted) {
                // A frame can report a mute without its details. The entry is then built with no
                // end time and with mentions not suppressed.
                _mutes.insert(event.scopeId,
                    event.mute.value_or(MuteState({ event.scope, event.scopeId, true, std::nullopt, false })));
            } else {
                _mutes.remove(event.scopeId);
            }
            _bus.publish<MuteUpdatedEvent>();
            _changes.mark();
        },
        this));
    _subscriptions.push_back(server.on<server::NotifySettingsUpdated>(
        [this](const server::NotifySettingsUpdated &event) {
            // A frame without settings leaves the cache as it is, but the event and the change
            // mark still go out.
            if (event.settings) {
                if (event.scope == QLatin1String("GLOBAL")) {
                    _globalSettings = event.settings;
                    // An account-wide change drops the cached entries of all scopes, so
                    // getCachedSettings returns none for them until they are fetched or pushed
                    // again.
                    _settingsCache.clear();
                } else {
                    const QString key = settingsCacheKey(event.spaceId, event.scopeId);
                    if (event.scope == QLatin1String("SPACE")) {
                        // A space's change reaches everything under it: what
                        // was cached for its conversations is stale.
                        const QString prefix = event.spaceId.value_or(QString()) + QLatin1Char(':');
                        // The colon in the prefix ends the space id: a change to "s1" erases
                        // "s1:c7" but leaves "s12:c7". The entry under key itself is spared
                        // because the insert below overwrites it. erase returns the next iterator,
                        // so only the other branch advances.
                        for (auto it = _settingsCache.begin(); it != _settingsCache.end();) {
                            if (it.key() != key && it.key().startsWith(prefix))
                                it = _settingsCache.erase(it);
                            else
                                ++it;
                        }
                    }
                    _settingsCache.insert(key, *event.settings);
                }
            }
            _bus.publish<NotificationSettingsUpdatedEvent>();
            _changes.mark();
        },
        this));
    _subscriptions.push_back(server.on<server::NotifyDndUpdated>(
        [this](const server::NotifyDndUpdated &event) {
            _dndState = event.dnd;
            _bus.publish<DndUpdatedEvent>();
            _changes.mark();
        },
        this));
    _subscriptions.push_back(
        server.on<server::NotificationPush>([this](const server::NotificationPush &push) { handlePush(push); }, this));
}

// Routes a server push to the handler for its kind; without a push target the frame is dropped.
void NotificationProvider::handlePush(const server::NotificationPush &push)
{
    if (!_links.push)
        return;
    switch (push.kind) {
    case server::NotificationPush::Kind::message:
        _links.push->handlePushMessage(push.push);
        break;
    case server::NotificationPush::Kind::call:
        _links.push->handlePushCall(push.push);
        break;
    case server::NotificationPush::Kind::joinApproved:
    case server::NotificationPush::Kind::joinRejected:
        // Over the link a decision is shown as a notification; its tap raises the event.
        _links.push->handleInviteJoinPush(push.push, false);
        break;
    }
}

bool NotificationProvider::isMuted(const QString &scopeId) const
{
    // An entry alone does not mean muted, since a stored state carries its own flag.
    const auto it = _mutes.constFind(scopeId);
    return it != _mutes.constEnd() && it->muted();
}

bool NotificationProvider::isMentionsSuppressed(const QString &scopeId) const
{
    const auto it = _mutes.constFind(scopeId);
    return it != _mutes.constEnd() && it->suppressMentionsWhenMuted();
}

QString NotificationProvider::settingsCacheKey(
    const std::optional<QString> &spaceId, const std::optional<QString> &conversationId)
{
    // The colon is written even when a part is absent, so a space's own key "s1:" is also the
    // prefix of its conversations' keys. The eviction in subscribeToServer depends on this form.
    return spaceId.value_or(QString()) + QLatin1Char(':') + conversationId.value_or(QString());
}

std::optional<NotificationSettings> NotificationProvider::getCachedSettings(const QString &key) const
{
    const auto it = _settingsCache.constFind(key);
    if (it == _settingsCache.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<MuteState> NotificationProvider::getMuteState(const QString &scopeId) const
{
    const auto it = _mutes.constFind(scopeId);
    if (it == _mutes.constEnd())
        return std::nullopt;
    return *it;
}

bool NotificationProvider::shouldSuppressInApp(const QString &conversationId, bool isMention) const
{
    // Until the account-wide settings are loaded, nothing may break do-not-disturb.
    const bool mayBreakDnd = _globalSettings && _globalSettings->allowBreakDnd();
    if (_dndState && _dndState->enabled() && !mayBreakDnd)
        return true;
    // A mute settles the question and the account-wide level is not consulted. With mentions not
    // suppressed, a plain message stays quiet while a mention gets through, even if the level is
    // nothing.
    if (isMuted(conversationId))
        return !isMention || isMentionsSuppressed(conversationId);
    // With no settings loaded and no rule above matching, the message is shown.
    if (!_globalSettings)
        return false;
    switch (_globalSettings->level()) {
    case NotificationLevel::nothing:
        return true;
    case NotificationLevel::mentionsOnly:
        return !isMention;
    case NotificationLevel::allMessages:
        break;
    }
    return false;
}

// The two loads run on their own, while the permission check is awaited so that the registration
// after it starts with a fresh status.
QCoro::Task<> NotificationProvider::onConnected()
{
    QPointer<NotificationProvider> self(this);
    launchTask(this, loadGlobalSettings(), "load global notification settings");
    launchTask(this, loadMutes(), "load mutes");
    QCoro::Task<> checking = checkSystemPermissionStatus();
    co_await std::move(checking);
    // The object may have been destroyed during the wait, and launching the next task needs it.
    if (!self)
        co_return;
    launchTask(this, registerPushTokenOnConnect(), "register push token");
}

QCoro::Task<> NotificationProvider::loadGlobalSettings()
{
    auto useCase = _useCases.getSettings;
    if (!useCase)
        co_return;
    QPointer<NotificationProvider> self(this);
    const quint64 epoch = _epoch;
    _changes.mark();
    QCoro::Task<Result<NotificationSettings>> request = useCase->execute();
    const Result<NotificationSettings> result = co_await std::move(request);
    // Without the epoch check, a reply requested before sign-out would bring the previous user's
    // settings back after clearCache.
    if (!self || _epoch != epoch)
        co_return;
    if (result.isSuccess()) {
        // Do-not-disturb arrives within the same reply, so both are replaced together and cannot
        // come from different loads here.
        _globalSettings = *result.data();
        _dndState = _globalSettings->dnd();
    }
    _changes.mark();
}

QCoro::Task<> NotificationProvider::loadMutes()
{
    auto useCase = _useCases.listMutes;
    if (!useCase)
        co_return;
    QPointer<NotificationProvider> self(this);
    const quint64 epoch = _epoch;
    QCoro::Task<Result<QList<MuteState>>> request = useCase->execute();
    const Result<QList<MuteState>> result = co_await std::move(request);
    if (!self || _epoch != epoch)
        co_return;
    if (result.isFailure()) {
        log(QStringLiteral("mutes not loaded: ") + result.error().message());
        co_return;
    }
    // The new table is built aside and replaces the old one whole, so a mute missing from the
    // reply disappears. Entries that are not muted are left out.
    QHash<QString, MuteState> mutes;
    for (const MuteState &mute : *result.data()) {
        if (mute.muted())
            mutes.insert(mute.scopeId(), mute);
    }
    _mutes = std::move(mutes);
    _bus.publish<MuteUpdatedEvent>();
    _changes.mark();
}

// Adds the ids to a shared queue and starts workers up to the limit. Calls made while workers are
// running only extend the queue once the limit is reached.
QCoro::Task<> NotificationProvider::loadSpaceSettings(QStringList spaceIds)
{
    if (!_useCases.getSettings)
        co_return;
    for (const QString &id : std::as_const(spaceIds)) {
        // Only ids still waiting count as duplicates. An id a worker has already taken may be
        // queued again and is then fetched a second time.
        if (!id.isEmpty() && !_spaceSettingsQueue.contains(id))
            _spaceSettingsQueue.append(id);
    }
    const quint64 epoch = _epoch;
    while (_spaceSettingsRunning < kSpaceSettingsInFlight && !_spaceSettingsQueue.isEmpty()) {
        // Counted before the launch, because a QCoro task starts running as soon as it is called
        // and the worker lowers the count when it ends. With ten ids, no worker running and
        // requests that suspend, four workers start and share the remaining six ids between them.
        ++_spaceSettingsRunning;
        launchTask(this, runSpaceSettingsLoad(epoch), "load one space's notification settings");
    }
}

// One worker: it takes ids from the front of the shared queue until none is left, with one request
// open at a time. The epoch comes from the launching call, so a worker started before clearCache
// never takes ids queued after it.
QCoro::Task<> NotificationProvider::runSpaceSettingsLoad(quint64 epoch)
{
    QPointer<NotificationProvider> self(this);
    auto useCase = _useCases.getSettings;
    while (self && _epoch == epoch && !_spaceSettingsQueue.isEmpty()) {
        const QString spaceId = _spaceSettingsQueue.takeFirst();
        QCoro::Task<Result<NotificationSettings>> request = useCase->execute(spaceId);
        const Result<NotificationSettings> result = co_await std::move(request);
        // The count is not lowered here: clearCache has already set it to zero, and lowering it
        // would spoil the count of workers started since.
        if (!self || _epoch != epoch)
            co_return;
        // One failed space does not end the worker; it goes on with the next id.
        if (result.isFailure())
            continue;
        const NotificationSettings &settings = *result.data();
        _settingsCache.insert(settingsCacheKey(spaceId), settings);
        if (settings.muted()) {
            // The settings reply also carries the space's mute, so the mute table is brought in
            // line with it, including the end time and the mention flag.
            _mutes.insert(spaceId,
                MuteState(
                    { MuteScope::space, spaceId, true, settings.mutedUntil(), settings.suppressMentionsWhenMuted() }));
        } else if (const auto held = _mutes.constFind(spaceId);
                   held != _mutes.cend() && held->scope() == MuteScope::space) {
            // Mutes of spaces and conversations share one table under the bare id, so the entry is
            // removed only if it was stored with space scope.
            _mutes.remove(spaceId);
        }
        _changes.mark();
    }
    if (!self || _epoch != epoch)
        co_return;
    // The last worker to finish announces the whole batch. With four running, the first three
    // lower the count to 3, 2 and 1 and publish nothing.
    if (--_spaceSettingsRunning == 0) {
        _bus.publish<NotificationSettingsUpdatedEvent>();
        _bus.publish<MuteUpdatedEvent>();
    }
}

QCoro::Task<std::optional<NotificationSettings>> NotificationProvider::getSettingsFor(
    QString conversationId, QString spaceId)
{
    auto useCase = _useCases.getSettings;
    if (!useCase)
        co_return std::nullopt;
    QPointer<NotificationProvider> self(this);
    const quint64 epoch = _epoch;
    QCoro::Task<Result<NotificationSettings>> request = useCase->execute(spaceId, conversationId);
    const Result<NotificationSettings> result = co_await std::move(request);
    // A reply that arrives after clearCache is treated like a failure, so it is neither cached nor
    // returned.
    if (!self || _epoch != epoch || result.isFailure())
        co_return std::nullopt;
    const NotificationSettings settings = *result.data();
    _settingsCache.insert(settingsCacheKey(spaceId, conversationId), settings);
    _changes.mark();
    co_return settings;
}

// Unlike a mute, a settings change is not shown ahead of the reply: the cache takes the settings
// the server returns, and a refusal leaves it untouched.
QCoro::Task<bool> NotificationProvider::updateSettings(QString conversationId, QString spaceId,
    NotificationRepository::LevelChange level, std::optional<bool> suppressMentionsWhenMuted)
{
    auto useCase = _useCases.updateSettings;
    if (!useCase)
        co_return false;
    QPointer<NotificationProvider> self(this);
    const quint64 epoch = _epoch;
    QCoro::Task<Result<NotificationSettings>> request
        = useCase->execute(level, conversationId, spaceId, suppressMentionsWhenMuted);
    const Result<NotificationSettings> result = co_await std::move(request);
    // The caller still learns whether the server accepted, but the cache now belongs to a later
    // session and is left alone.
    if (!self || _epoch != epoch)
        co_return result.isSuccess();
    if (result.isFailure()) {
        log(QStringLiteral("settings of %1 not changed: %2").arg(conversationId, result.error().message()));
        co_return false;
    }
    _settingsCache.insert(settingsCacheKey(spaceId, conversationId), *result.data());
    _changes.mark();
    co_return true;
}

QCoro::Task<bool> NotificationProvider::muteConversation(
    QString conversationId, qint64 durationSeconds, bool suppressMentionsWhenMuted)
{
    QCoro::Task<bool> task
        = mute(MuteScope::conversation, std::move(conversationId), durationSeconds, suppressMentionsWhenMuted);
    co_return co_await std::move(task);
}

QCoro::Task<bool> NotificationProvider::unmuteConversation(QString conversationId)
{
    QCoro::Task<bool> task = unmute(MuteScope::conversation, std::move(conversationId));
    co_return co_await std::move(task);
}

QCoro::Task<bool> NotificationProvider::muteSpace(QString spaceId, qint64 durationSeconds)
{
    // A space mute is sent with mention suppression off; only muteConversation lets the caller
    // choose it.
    QCoro::Task<bool> task = mute(MuteScope::space, std::move(spaceId), durationSeconds, false);
    co_return co_await std::move(task);
}

QCoro::Task<bool> NotificationProvider::unmuteSpace(QString spaceId)
{
    QCoro::Task<bool> task = unmute(MuteScope::space, std::move(spaceId));
    co_return co_await std::move(task);
}

// Stores the mute first and asks the server afterwards. Acceptance replaces the provisional entry
// with the server's state, while a refusal or an exception puts the earlier entry back.
QCoro::Task<bool> NotificationProvider::mute(
    MuteScope scope, QString scopeId, qint64 durationSeconds, bool suppressMentions)
{
    // Must be read before the insert below overwrites it. If the conversation was already muted, a
    // refusal then returns it to that mute and not to an unmuted state.
    const std::optional<MuteState> previous = getMuteState(scopeId);
    // The end time is left empty because the server's reply supplies the real one.
    _mutes.insert(scopeId, MuteState({ scope, scopeId, true, std::nullopt, suppressMentions }));
    _changes.mark();

    QPointer<NotificationProvider> self(this);
    const quint64 epoch = _epoch;
    auto useCase = _useCases.mute;
    bool accepted = false;
    try {
        QCoro::Task<Result<MuteState>> request = useCase->execute(durationSeconds, scope, scopeId, suppressMentions);
        const Result<MuteState> result = co_await std::move(request);
        // Neither committing nor rolling back is right after clearCache, since either would write
        // an old mute into the emptied table.
        if (!self || self->_epoch != epoch)
            co_return result.isSuccess();
        accepted = result.isSuccess();
        if (accepted) {
            _mutes.insert(scopeId, *result.data());
            // Bus listeners hear only of accepted mutes, while the change mark is set both for the
            // provisional entry and for the final result.
            _bus.publish<MuteUpdatedEvent>();
        } else {
            log(QStringLiteral("mute of %1 refused: %2").arg(scopeId, result.error().message()));
        }
    } catch (const std::exception &e) {
        if (!self || self->_epoch != epoch)
            co_return false;
        log(QStringLiteral("mute of %1 failed: %2").arg(scopeId, errorTextForm(e)));
    }
    // Refusals and exceptions both arrive here with accepted still false, so one rollback serves
    // them.
    if (!accepted)
        restore(scopeId, previous);
    _changes.mark();
    co_return accepted;
}

// The mirror of mute: the entry is removed at once and returns only if the server does not accept.
QCoro::Task<bool> NotificationProvider::unmute(MuteScope scope, QString scopeId)
{
    const std::optional<MuteState> previous = getMuteState(scopeId);
    _mutes.remove(scopeId);
    _changes.mark();

    QPointer<NotificationProvider> self(this);
    const quint64 epoch = _epoch;
    auto useCase = _useCases.unmute;
    bool accepted = false;
    try {
        QCoro::Task<VoidResult> request = useCase->execute(scope, scopeId);
        const VoidResult result = co_await std::move(request);
        if (!self || self->_epoch != epoch)
            co_return result.isSuccess();
        accepted = result.isSuccess();
        // The table is already right on acceptance, so only the event remains to be sent.
        if (accepted)
            _bus.publish<MuteUpdatedEvent>();
        else
            log(QStringLiteral("unmute of %1 refused: %2").arg(scopeId, result.error().message()));
    } catch (const std::exception &e) {
        if (!self || self->_epoch != epoch)
            co_return false;
        log(QStringLiteral("unmute of %1 failed: %2").arg(scopeId, errorTextForm(e)));
    }
    // If nothing was held before, the removal changed nothing and there is nothing to put back.
    if (!accepted && previous)
        _mutes.insert(scopeId, *previous);
    _changes.mark();
    co_return accepted;
}

// An empty previous state means the scope had no entry, so the provisional one is removed and not
// replaced.
void NotificationProvider::restore(const QString &scopeId, const std::optional<MuteState> &previous)
{
    if (previous)
        _mutes.insert(scopeId, *previous);
    else
        _mutes.remove(scopeId);
}

QCoro::Task<> NotificationProvider::checkSystemPermissionStatus()
{
    PushTokenService *tokens = _links.pushTokens;
    if (!tokens)
        co_return;
    QPointer<NotificationProvider> self(this);
    // The link is a plain pointer that cannot tell when the service is destroyed, so a guarded
    // copy is checked after each wait.
    QPointer<PushTokenService> service(tokens);
    const QString before = _permissionStatus;
    QCoro::Task<QString> asking = tokens->getPermissionStatus();
    const QString status = co_await std::move(asking);
    if (!self || !service)
        co_return;
    _permissionStatus = status;
    log(QStringLiteral("permission status %1 \u2192 %2").arg(before, status));
    // This branch does its own registration and then returns, so the transition checks below do
    // not apply to it.
    if (status == kNotDetermined) {
        // Registering asks the desktop for the permission.
        QCoro::Task<> registering = registerPushTokenOnConnect();
        co_await std::move(registering);
        if (!self || !service)
            co_return;
        // Read a second time because the registration may have led to an answer; the status stored
        // above could now be out of date.
        QCoro::Task<QString> again = service->getPermissionStatus();
        const QString after = co_await std::move(again);
        if (!self)
            co_return;
        _permissionStatus = after;
        _changes.mark();
        co_return;
    }
    if (status == before)
        co_return;
    // Only a direct move between denied and granted acts here. A first reading of granted follows
    // the initial notDetermined and matches neither case; on a connect, onConnected registers the
    // token right after this check.
    if (status == kGranted && before == kDenied) {
        launchTask(this, registerPushTokenOnConnect(), "register push token after grant");
    } else if (status == kDenied && before == kGranted) {
        launchTask(this, deactivateAfterDenied(), "deactivate push endpoint after denial");
    }
    _changes.mark();
}

QCoro::Task<> NotificationProvider::deactivateAfterDenied()
{
    // Without this reset, attemptRegister would take the same token for already registered once
    // the permission returns, and would skip sending it.
    _lastAttempt.reset();
    auto useCase = _useCases.deactivatePushEndpoint;
    if (!useCase)
        co_return;
    try {
        QCoro::Task<VoidResult> request = useCase->execute();
        const VoidResult result = co_await std::move(request);
        Q_UNUSED(result)
    } catch (const std::exception &e) {
        log(QStringLiteral("failed to deactivate endpoint on denied: ") + errorTextForm(e));
    }
}

// Acquires the device token, registers it, and then follows later token refreshes. When no token
// is available it stops early and leaves an existing refresh connection in place.
QCoro::Task<> NotificationProvider::registerPushTokenOnConnect()
{
    PushTokenService *tokens = _links.pushTokens;
    if (!tokens)
        co_return;
    QPointer<NotificationProvider> self(this);
    try {
        log(QStringLiteral("platform diagnostics \u2014 os: %1 %2, permission: %3")
                .arg(QSysInfo::productType(), QSysInfo::productVersion(), _permissionStatus));
        QCoro::Task<std::optional<PushTokenInfo>> acquiring = tokens->acquireToken();
        const std::optional<PushTokenInfo> token = co_await std::move(acquiring);
        if (!self)
            co_return;
        if (!token) {
            log(QStringLiteral("push token not available"));
            co_return;
        }
        QCoro::Task<> attempt = attemptRegister(*token);
        co_await std::move(attempt);
        if (!self || !_links.pushTokens)
            co_return;
        // This method runs more than once, so the old connection goes first; otherwise one refresh
        // would start several registrations.
        QObject::disconnect(_tokenRefresh);
        _tokenRefresh = connect(
            _links.pushTokens, &PushTokenService::tokenRefreshed, this, [this](const PushTokenInfo &refreshed) {
                log(QStringLiteral("push token refreshed (%1)").arg(refreshed.logForm()));
                launchTask(this, attemptRegister(refreshed), "register refreshed push token");
            });
    } catch (const std::exception &e) {
        log(QStringLiteral("failed to register push token: ") + errorTextForm(e));
    }
}

QCoro::Task<> NotificationProvider::attemptRegister(PushTokenInfo token)
{
    // Only a token the server took is not sent again: one that failed is
    // tried on the next connect.
    if (_lastAttempt && _lastAttempt->succeeded && _lastAttempt->transport == token.transport
        && _lastAttempt->token == token.token) {
        log(QStringLiteral("push endpoint unchanged (success=true), skipping upsert"));
        co_return;
    }
    QPointer<NotificationProvider> self(this);
    QCoro::Task<bool> registering = registerPushToken(token.token, token.transport);
    const bool succeeded = co_await std::move(registering);
    if (!self)
        co_return;
    // A failure is recorded as well, but with succeeded false it does not hold back the next
    // attempt.
    _lastAttempt = EndpointAttempt { token.transport, token.token, succeeded };
    log(QStringLiteral("push token registered (%1, success=%2)").arg(token.logForm(), yesNo(succeeded)));
}

QCoro::Task<bool> NotificationProvider::registerPushToken(QString token, QString transport)
{
    // With no use case the answer is false, which attemptRegister records as a failed attempt.
    auto useCase = _useCases.registerPushEndpoint;
    if (!useCase)
        co_return false;
    QCoro::Task<VoidResult> request = useCase->execute(token, transport);
    const VoidResult result = co_await std::move(request);
    co_return result.isSuccess();
}

// Starts the request as its own task and waits for its completion signal or the time limit, so a
// silent server cannot hold up sign-out beyond that limit.
QCoro::Task<> NotificationProvider::deactivateBeforeSignOut()
{
    auto useCase = _useCases.deactivatePushEndpoint;
    if (!useCase)
        co_return;
    // Cleared before the launch, or a value left from an earlier sign-out would end the wait at
    // once.
    _signOutDeactivationDone = false;
    QPointer<NotificationProvider> self(this);
    // The use case is a parameter and not a capture: parameters live in the coroutine frame, while
    // captures live in the lambda object, which may be gone before the coroutine ends.
    auto deactivate = [](std::shared_ptr<DeactivatePushEndpointUseCase> deactivation) -> QCoro::Task<> {
        const VoidResult result = co_await deactivation->execute();
        Q_UNUSED(result) // best effort: the session ends either way
    };
    launchTask(this, deactivate(useCase), "deactivate push endpoint before sign-out", [self] {
        if (!self)
            return;
        // The flag is set before the signal because the wait's condition reads the flag. It also
        // covers a request that finishes before the wait begins.
        self->_signOutDeactivationDone = true;
        emit self->signOutDeactivationFinished();
    });
    QCoro::Task<bool> waiting = StateWait::until(
        this, &NotificationProvider::signOutDeactivationFinished,
        [self] { return !self || self->_signOutDeactivationDone; }, kSignOutDeactivationMs);
    const bool finished = co_await std::move(waiting);
    if (!finished && self)
        log(QStringLiteral("push endpoint deactivation did not answer in time"));
    // Reset even after a timeout, so the next sign-in registers the token again.
    if (self)
        _lastAttempt.reset();
}

QCoro::Task<> NotificationProvider::clearCache()
{
    // Forgotten before the server is told: a slow or hanging request must not
    // leave the last user's mutes around for the next one.
    ++_epoch;
    // A token refreshed after sign-out must not register this device again.
    QObject::disconnect(_tokenRefresh);
    _globalSettings.reset();
    _dndState.reset();
    _mutes.clear();
    _settingsCache.clear();
    _lastAttempt.reset();
    _spaceSettingsQueue.clear();
    // Workers still waiting for a reply leave on the epoch check without lowering the count, so it
    // is zeroed here; otherwise the next session would start with fewer free slots.
    _spaceSettingsRunning = 0;
    _changes.mark();

    auto useCase = _useCases.deactivatePushEndpoint;
    if (!useCase)
        co_return;
    // No member is touched after this wait, so no check that the object still exists is needed.
    try {
        QCoro::Task<VoidResult> request = useCase->execute();
        const VoidResult result = co_await std::move(request);
        Q_UNUSED(result) // normally refused: the link is closed by now
    } catch (const std::exception &e) {
        log(QStringLiteral("failed to deactivate push endpoint: ") + errorTextForm(e));
    }
}

#include "moc_notification_provider.cpp"
