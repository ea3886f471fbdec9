#include "presentation/providers/space_invite_join_provider.h"

#include "core/errors/error_text.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/storage/storage_repository.h"
#include "data/services/desktop_deep_link_handler.h"
#include "domain/events/auth_events.h"
#include "domain/events/space_invite_events.h"

SpaceInviteJoinProvider::SpaceInviteJoinProvider(
    DesktopDeepLinkHandler &links, EventBus &bus, std::shared_ptr<StorageRepository> storage, QObject *parent)
    : QObject(parent)
    , _links(&links)
    , _storage(std::move(storage))
    , _batcher(this, [this] { emit changed(); })
{
    _receivedSubscription = bus.on<SpaceInviteDeepLinkReceivedEvent>(
        [this](const SpaceInviteDeepLinkReceivedEvent &event) { openToken(event.token); }, this);
    _clearedSubscription = bus.on<AuthSessionClearedEvent>(
        [this](const AuthSessionClearedEvent &) {
            ++_epoch;
            const bool had = _pendingToken.has_value();
            _pendingToken.reset();
            (void)store(std::nullopt);
            if (had)
                _batcher.mark();
        },
        this);
}

SpaceInviteJoinProvider::~SpaceInviteJoinProvider() = default;

QCoro::Task<> SpaceInviteJoinProvider::initialize()
{
    if (_initialized)
        co_return;
    _initialized = true;
    QPointer<SpaceInviteJoinProvider> self(this);
    const quint64 epoch = _epoch;
    auto storage = _storage;
    std::optional<QString> stored;
    try {
        stored = co_await storage->read(storageKey);
    } catch (const std::exception &e) {
        consolePrint(lcPresentation(),
            QStringLiteral("SpaceInviteJoinProvider: could not read the pending invite - ") + errorTextForm(e));
    }
    if (!self || self->_epoch != epoch)
        co_return;
    if (stored && !stored->isEmpty() && !_pendingToken) {
        _pendingToken = stored;
        _batcher.mark();
    }
    if (_links && _links->pendingInvite() && !_links->pendingInvite()->token.isEmpty())
        openToken(_links->pendingInvite()->token);
}

void SpaceInviteJoinProvider::openToken(const QString &token)
{
    if (token.isEmpty())
        return;
    if (_links)
        _links->clearPendingInvite(token);
    if (_pendingToken == token)
        return;
    _pendingToken = token;
    (void)store(token);
    _batcher.mark();
}

QCoro::Task<> SpaceInviteJoinProvider::store(std::optional<QString> token)
{
    QPointer<SpaceInviteJoinProvider> self(this);
    const quint64 epoch = _epoch;
    auto storage = _storage;
    try {
        if (token) {
            co_await storage->write(storageKey, *token);
            // Signed out while the write ran: the invite must not outlive the session.
            if (self && self->_epoch != epoch)
                co_await storage->remove(storageKey);
        } else {
            co_await storage->remove(storageKey);
        }
    } catch (const std::exception &e) {
        // A lost write only costs the invite across a restart.
        consolePrint(lcPresentation(),
            QStringLiteral("SpaceInviteJoinProvider: could not store the pending invite - ") + errorTextForm(e));
    }
}
