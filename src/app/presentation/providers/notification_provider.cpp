#include "presentation/providers/notification_provider.h"

#include "core/errors/error_text.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "domain/events/notification_events.h"
#include "domain/use_cases/notifications/notification_use_cases.h"

#include <QPointer>

namespace {
void log(const QString &line)
{
    consolePrint(lcPresentation(), QStringLiteral("NotificationProvider: ") + line);
}
} // namespace

NotificationProvider::NotificationProvider(EventBus &bus, UseCases useCases, QObject *parent)
    : QObject(parent)
    , _bus(bus)
    , _useCases(std::move(useCases))
    , _changes(this, [this] { emit changed(); })
{
}

NotificationProvider::~NotificationProvider() = default;

bool NotificationProvider::isMuted(const QString &scopeId) const
{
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

QCoro::Task<bool> NotificationProvider::muteSpace(QString spaceId, qint64 durationSeconds)
{
    QCoro::Task<bool> task = mute(MuteScope::space, std::move(spaceId), durationSeconds, false);
    co_return co_await std::move(task);
}

QCoro::Task<bool> NotificationProvider::unmuteSpace(QString spaceId)
{
    QCoro::Task<bool> task = unmute(MuteScope::space, std::move(spaceId));
    co_return co_await std::move(task);
}

QCoro::Task<bool> NotificationProvider::mute(
    MuteScope scope, QString scopeId, qint64 durationSeconds, bool suppressMentions)
{
    const std::optional<MuteState> previous = getMuteState(scopeId);
    _mutes.insert(scopeId, MuteState({ scope, scopeId, true, std::nullopt, suppressMentions }));
    _changes.mark();

    QPointer<NotificationProvider> self(this);
    const quint64 epoch = _epoch;
    auto useCase = _useCases.mute;
    bool accepted = false;
    try {
        QCoro::Task<Result<MuteState>> request = useCase->execute(durationSeconds, scope, scopeId, suppressMentions);
        const Result<MuteState> result = co_await std::move(request);
        if (!self || self->_epoch != epoch)
            co_return result.isSuccess();
        accepted = result.isSuccess();
        if (accepted) {
            _mutes.insert(scopeId, *result.data());
            _bus.publish<MuteUpdatedEvent>();
        } else {
            log(QStringLiteral("mute of %1 refused: %2").arg(scopeId, result.error().message()));
        }
    } catch (const std::exception &e) {
        if (!self || self->_epoch != epoch)
            co_return false;
        log(QStringLiteral("mute of %1 failed: %2").arg(scopeId, errorTextForm(e)));
    }
    if (!accepted)
        restore(scopeId, previous);
    _changes.mark();
    co_return accepted;
}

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
        if (accepted)
            _bus.publish<MuteUpdatedEvent>();
        else
            log(QStringLiteral("unmute of %1 refused: %2").arg(scopeId, result.error().message()));
    } catch (const std::exception &e) {
        if (!self || self->_epoch != epoch)
            co_return false;
        log(QStringLiteral("unmute of %1 failed: %2").arg(scopeId, errorTextForm(e)));
    }
    if (!accepted && previous)
        _mutes.insert(scopeId, *previous);
    _changes.mark();
    co_return accepted;
}

void NotificationProvider::restore(const QString &scopeId, const std::optional<MuteState> &previous)
{
    if (previous)
        _mutes.insert(scopeId, *previous);
    else
        _mutes.remove(scopeId);
}

QCoro::Task<> NotificationProvider::clearCache()
{
    // Forgotten before the server is told: a slow or hanging request must not
    // leave the last user's mutes around for the next one.
    ++_epoch;
    _mutes.clear();
    _settingsCache.clear();
    _changes.mark();

    auto useCase = _useCases.deactivatePushEndpoint;
    if (!useCase)
        co_return;
    try {
        QCoro::Task<VoidResult> request = useCase->execute();
        const VoidResult result = co_await std::move(request);
        Q_UNUSED(result) // normally refused: the link is closed by now
    } catch (const std::exception &e) {
        log(QStringLiteral("failed to deactivate push endpoint: ") + errorTextForm(e));
    }
}
