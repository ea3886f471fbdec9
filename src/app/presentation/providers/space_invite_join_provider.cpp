/*
 * Takes an invite token through preview, sign-in and e-mail checks, then a join or a request for
 * approval, and ends by selecting the joined space. Tokens from deep links, pending links and
 * storage meet in loadPreviewForToken; submit() then runs joinWithFallback, and completeJoined
 * finishes both direct joins and approvals that arrive as events. The invite is stored along the
 * way so that a restart can resume it. _previewGeneration ties the coroutines together: replacing
 * or ending a flow raises it, and a coroutine that finds another number after a suspension drops
 * its result. A stored pending request also needs updateAuthState() before it can resume.
 */
#include "presentation/providers/space_invite_join_provider.h"

#include "core/async/task_launcher.h"
#include "core/errors/api_exception.h"
#include "core/errors/error_text.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/storage/storage_repository.h"
#include "core/time/clock.h"
#include "domain/events/auth_events.h"
#include "domain/events/space_invite_events.h"
#include "domain/events/space_server_events.h"
#include "domain/services/pending_invite_links.h"
#include "domain/use_cases/invitations/invite_join_use_cases.h"
#include "presentation/providers/spaces_provider.h"

#include <QCoro/QCoroSignal>

namespace {

// These stage names are written to storage, so changing one affects records left by an earlier
// run.
const QString kStagePreview = QStringLiteral("preview");
const QString kStagePending = QStringLiteral("pending");
// Applies to each wait separately. loadAndSelectSpace waits twice, so the waits alone can add up
// to 20 seconds.
constexpr qint64 kSpacesWaitMs = 10000;

// Resolves once the space list is not loading, or after the wait's limit.
class SpacesIdleWait : public QObject
{
    Q_OBJECT
public:
    // Needs a live provider. Three things can end the wait: a change that leaves it not loading,
    // its destruction, or the timer.
    SpacesIdleWait(Clock &clock, SpacesProvider *spaces)
        : _spaces(spaces)
        , _limit(new Timer(clock, this))
    {
        _limit->setSingleShot(true);
        connect(_limit, &Timer::timeout, this, &SpacesIdleWait::finish);
        // The signal does not say what changed, so the loading flag is read again; changes during
        // the load leave the wait running.
        connect(spaces, &SpacesProvider::changed, this, [this] {
            if (!_spaces || !_spaces->isLoading())
                finish();
        });
        // Without this, a provider destroyed in mid-load would hold the waiter until the time
        // limit.
        connect(spaces, &QObject::destroyed, this, &SpacesIdleWait::finish);
        _limit->start(kSpacesWaitMs);
    }

signals:
    void done();

private:
    void finish()
    {
        // More than one of the three sources can fire, but the waiter must be resumed once.
        if (_finished)
            return;
        _finished = true;
        _limit->stop();
        // Queued so the waiter resumes from the event loop. This object lives in the waiting
        // coroutine's frame, so a direct emit could destroy it while finish() and the provider's
        // own signal are still on the stack.
        QMetaObject::invokeMethod(this, &SpacesIdleWait::done, Qt::QueuedConnection);
    }

    QPointer<SpacesProvider> _spaces;
    Timer *_limit;
    bool _finished = false;
};

QCoro::Task<> waitWhileSpacesLoad(Clock &clock, QPointer<SpacesProvider> spaces)
{
    if (!spaces || !spaces->isLoading())
        co_return;
    // Kept in the coroutine frame, so it lives exactly as long as the wait needs it.
    SpacesIdleWait wait(clock, spaces.data());
    co_await qCoro(&wait, &SpacesIdleWait::done);
}

// Treats a missing value and an empty one alike. The result can be empty, so callers still test
// it.
QString nonEmpty(const std::optional<QString> &text)
{
    return text.value_or(QString());
}

} // namespace

SpaceInviteJoinProvider::SpaceInviteJoinProvider(Clock &clock, UseCases useCases,
    std::shared_ptr<StorageRepository> storage, EventBus &bus, ServerEventStream &server, PendingInviteLinks &links,
    SpacesProvider &spaces, QObject *parent)
    : QObject(parent)
    , _useCases(std::move(useCases))
    , _storage(std::move(storage))
    , _links(&links)
    , _spaces(&spaces)
    , _batcher(this, [this] {
        // notify() tests the same flag before marking; this second test covers a dispose() that
        // comes between the mark and this callback.
        if (!_disposed)
            emit changed();
    })
    , _clock(clock)
{
    _subscriptions.push_back(bus.on<SpaceInviteDeepLinkReceivedEvent>(
        [this](const SpaceInviteDeepLinkReceivedEvent &event) {
            // Captures nothing on purpose: a lambda's captures live in the closure, which is gone
            // once this handler returns, while parameters are copied into the coroutine frame.
            auto run = [](QPointer<SpaceInviteJoinProvider> self, QString token) -> QCoro::Task<> {
                if (!self)
                    co_return;
                co_await self->openToken(token);
                // Cleared only after the token has been handled, and both pointers are tested
                // again because either object may have gone during the wait.
                if (self && self->_links)
                    self->_links->clearPendingInvite(token);
            };
            launchTask(this, run(QPointer<SpaceInviteJoinProvider>(this), event.token), "open invite link");
        },
        this));
    _subscriptions.push_back(bus.on<SpaceJoinApprovedEvent>(
        [this](const SpaceJoinApprovedEvent &event) {
            if (_state == SpaceInviteJoinState::idle || !matchesPending(event.requestId, event.spaceId))
                return;
            launchTask(this, completeJoined(event.spaceId, QStringLiteral("JOINED")), "complete approved join");
        },
        this));
    _subscriptions.push_back(bus.on<SpaceJoinRejectedEvent>(
        [this](const SpaceJoinRejectedEvent &event) {
            if (_state == SpaceInviteJoinState::idle || !matchesPending(event.requestId, event.spaceId))
                return;
            // Raised first so that a reply still on its way cannot overwrite the rejection.
            ++_previewGeneration;
            _rejectionReason = event.reason;
            _rejectionCode = event.reasonCode;
            // A waiting request may have been hidden by the user; the rejection has to bring it
            // back into view.
            _isFlowHidden = false;
            setState(SpaceInviteJoinState::rejected);
            startDeleteStoredInvite();
            notify();
        },
        this));
    _subscriptions.push_back(server.on<server::SpaceMemberJoined>(
        [this](const server::SpaceMemberJoined &event) {
            // An empty request id is refused here because matchesPending would then go by the
            // space alone, and another person joining the same space would complete this flow.
            if (_state != SpaceInviteJoinState::pendingApproval || event.requestId.isEmpty()
                || !matchesPending(event.requestId, event.spaceId))
                return;
            launchTask(this, completeJoined(event.spaceId, QStringLiteral("JOINED")), "complete joined member");
        },
        this));
    _subscriptions.push_back(bus.on<AuthSessionClearedEvent>(
        [this](const AuthSessionClearedEvent &) {
            // The reset makes the state idle before the deletion starts. writeStoredInvite looks
            // for that state to remove a record whose write finishes late.
            resetForAuthBoundary();
            notify();
            startDeleteStoredInvite();
        },
        this));
}

SpaceInviteJoinProvider::~SpaceInviteJoinProvider() = default;

bool SpaceInviteJoinProvider::hasExistingSpaces() const
{
    return _spaces && !_spaces->spaces().isEmpty();
}

bool SpaceInviteJoinProvider::isAcceptableToken(const QString &token)
{
    // A token of exactly kMaxTokenLength passes. Inner spaces are refused too: "ab cd" fails even
    // after the caller has trimmed it.
    if (token.isEmpty() || token.size() > kMaxTokenLength)
        return false;
    return std::none_of(token.begin(), token.end(), [](QChar c) {
        return c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
    });
}

// Stored invites.

QCoro::Task<std::optional<StoredInvite>> SpaceInviteJoinProvider::readStoredInvite()
{
    // The local copy keeps the storage alive if the provider is destroyed during the read.
    auto storage = _storage;
    std::optional<QString> raw;
    // Carries the failure out of the handler, because C++ does not allow co_await inside a catch
    // block.
    bool unreadable = false;
    try {
        raw = co_await storage->read(storageKey);
    } catch (const std::exception &) {
        unreadable = true;
    }
    if (unreadable) {
        co_await deleteStoredInvite();
        co_return std::nullopt;
    }
    if (!raw || raw->isEmpty())
        co_return std::nullopt;
    std::optional<StoredInvite> stored = stored_invite::decode(*raw);
    // Text that starts with a brace but does not decode is a damaged record rather than a bare
    // token, so it falls through to the deletion below.
    if (!stored && !raw->trimmed().startsWith(QLatin1Char('{')) && isAcceptableToken(raw->trimmed())) {
        // An earlier version kept the bare token: read once as a fresh invite.
        StoredInvite invite;
        invite.token = raw->trimmed();
        // A bare token carries no date, so its lifetime starts now.
        invite.createdAt = _clock.now();
        stored = invite;
    }
    // A record whose age equals the limit is still accepted; one millisecond more and it is
    // deleted.
    if (!stored || stored->createdAt.msecsTo(_clock.now()) > kInviteLifetimeMs) {
        co_await deleteStoredInvite();
        co_return std::nullopt;
    }
    co_return stored;
}

// Copies the fields into a record before the first suspension, so later changes to the flow cannot
// mix into what is written.
QCoro::Task<> SpaceInviteJoinProvider::writeStoredInvite(QString stage)
{
    if (!_token || _token->isEmpty())
        co_return;
    StoredInvite invite;
    invite.token = *_token;
    invite.createdAt = _createdAt.value_or(_clock.now());
    invite.stage = stage;
    invite.requestId = nonEmpty(_requestId);
    // The first write of a fresh link happens before its preview is loaded, so neither source has
    // a space yet and the id is stored empty.
    invite.spaceId = !nonEmpty(_spaceId).isEmpty() ? *_spaceId : (_preview ? _preview->spaceId() : QString());
    const QString text = stored_invite::encode(invite);
    QPointer<SpaceInviteJoinProvider> self(this);
    const quint64 generation = _previewGeneration;
    auto storage = _storage;
    try {
        co_await storage->write(storageKey, text);
        // The flow ended while the write ran (sign-out, dismissal): it must not outlive it.
        if (!self || self->_previewGeneration != generation) {
            // With the provider gone or idle nobody else owns the key, so the late record is
            // removed. In another state a newer flow may have written its own record there, and
            // removing it would lose that one.
            if (!self || self->_state == SpaceInviteJoinState::idle)
                co_await storage->remove(storageKey);
        }
    } catch (const std::exception &e) {
        // A lost write only costs the invite across a restart.
        consolePrint(lcPresentation(),
            QStringLiteral("SpaceInviteJoinProvider: could not store the invite - ") + errorTextForm(e));
    }
}

// Uses no member after the suspension, so the provider may be destroyed meanwhile. A failed
// removal is logged and the caller carries on.
QCoro::Task<> SpaceInviteJoinProvider::deleteStoredInvite()
{
    auto storage = _storage;
    try {
        co_await storage->remove(storageKey);
    } catch (const std::exception &e) {
        consolePrint(lcPresentation(),
            QStringLiteral("SpaceInviteJoinProvider: could not delete the invite - ") + errorTextForm(e));
    }
}

// For callers that are not coroutines and cannot wait for the removal.
void SpaceInviteJoinProvider::startDeleteStoredInvite()
{
    launchTask(this, deleteStoredInvite(), "delete stored invite");
}

// Start-up.

QCoro::Task<> SpaceInviteJoinProvider::initialize()
{
    if (_initialized)
        co_return;
    // Set before the first suspension, so a second call returns at once even while the first is
    // still reading.
    _initialized = true;
    QPointer<SpaceInviteJoinProvider> self(this);
    const std::optional<StoredInvite> stored = co_await readStoredInvite();
    if (!self || _disposed)
        co_return;
    if (stored)
        co_await restoreStoredInvite(*stored);
    // Evaluated after the restore, so it also sees a link that arrived during it.
    if (!self || _disposed || !_links || !_links->pendingInvite())
        co_return;
    const QString token = _links->pendingInvite()->token;
    if (token.isEmpty())
        co_return;
    // Runs after the restore, so a new link replaces the restored invite. If it is the same token
    // with a request already waiting, openToken only reveals that flow.
    co_await openToken(token);
    if (self && _links)
        _links->clearPendingInvite(token);
}

QCoro::Task<> SpaceInviteJoinProvider::restoreStoredInvite(StoredInvite stored)
{
    // A pending request belongs to an account, so it depends on the sign-in state: unknown
    // postpones it, signed out deletes it, signed in resumes it. An invite still at the preview
    // stage needs no account and loads straight away.
    if (stored.isPending()) {
        if (!_authStateKnown) {
            // Picked up by the first updateAuthState() call.
            _deferredStoredInvite = stored;
            co_return;
        }
        if (!_isAuthenticated) {
            co_await deleteStoredInvite();
            co_return;
        }
    }
    co_await loadPreviewForToken(stored.token, stored);
}

// The flow.

QCoro::Task<> SpaceInviteJoinProvider::openToken(QString token)
{
    const QString trimmed = token.trimmed();
    if (trimmed.isEmpty() || _disposed)
        co_return;
    // The link of a request already waiting: show it, never start a second one.
    if (_token == trimmed && !nonEmpty(_requestId).isEmpty()
        && (_state == SpaceInviteJoinState::pendingApproval || _state == SpaceInviteJoinState::loadingPreview
            || _state == SpaceInviteJoinState::redeeming)) {
        if (_isFlowHidden) {
            _isFlowHidden = false;
            notify();
        }
        co_return;
    }
    if (!isAcceptableToken(trimmed)) {
        // Sent nowhere: shown as an unknown link.
        ++_previewGeneration;
        _deferredStoredInvite.reset();
        // Must come before the status is set, since it resets that field as well.
        clearFlow();
        _invalidStatus = QStringLiteral("not_found");
        setState(SpaceInviteJoinState::invalidLink);
        notify();
        co_return;
    }
    co_await loadPreviewForToken(trimmed, std::nullopt);
}

// Starts a fresh flow when stored is empty, otherwise resumes the stored one with its date,
// request and space.
QCoro::Task<> SpaceInviteJoinProvider::loadPreviewForToken(QString token, std::optional<StoredInvite> stored)
{
    // Claims the flow. If this call takes number 5, a preview still running under 4 finds the
    // mismatch when it resumes and returns without touching the state.
    const quint64 generation = ++_previewGeneration;
    // A fresh link overrides a postponed invite, which the first updateAuthState() would otherwise
    // load over it.
    if (!stored)
        _deferredStoredInvite.reset();
    _token = token;
    // A resumed invite keeps its first date, so restarting the application does not extend its
    // lifetime.
    _createdAt = stored ? stored->createdAt : _clock.now();
    _requestId = stored ? std::optional<QString>(stored->requestId) : std::nullopt;
    _spaceId = stored ? std::optional<QString>(stored->spaceId) : std::nullopt;
    _preview.reset();
    _invalidStatus.reset();
    _errorMessage.reset();
    _rejectionReason.reset();
    _rejectionCode.reset();
    _joinStatus.reset();
    _isFlowHidden = false;
    setState(SpaceInviteJoinState::loadingPreview);
    notify();

    QPointer<SpaceInviteJoinProvider> self(this);
    // Stored before the preview is requested, so the invite survives a quit during the request. A
    // resumed record keeps its stage, so a pending one stays pending.
    co_await writeStoredInvite(stored ? stored->stage : kStagePreview);
    if (!self || !isCurrent(generation) || _token != token)
        co_return;

    // The local copy keeps the use case alive during the call even if the provider goes away.
    auto useCase = _useCases.preview;
    const Result<SpaceInvitePreview> result = co_await useCase->execute(token);
    if (!self || !isCurrent(generation) || _token != token)
        co_return;
    if (result.isFailure()) {
        // The token and the stored record stay, so retryPreview() or the next start can try again.
        _errorMessage = humanError(result.error());
        setState(SpaceInviteJoinState::error);
        notify();
        co_return;
    }
    const SpaceInvitePreview preview = *result.data();
    _preview = preview;
    // The stored id wins even when empty; writeStoredInvite and matchesPending then fall back to
    // the preview's.
    _spaceId = stored ? stored->spaceId : preview.spaceId();
    if (!preview.isActive()) {
        _invalidStatus = preview.status;
        setState(SpaceInviteJoinState::invalidLink);
        notify();
        co_await deleteStoredInvite();
        co_return;
    }
    // The request was made in an earlier run, so the flow goes back to waiting without sending
    // another.
    if (stored && stored->isPending()) {
        _requestId = stored->requestId;
        setState(SpaceInviteJoinState::pendingApproval);
        notify();
        co_await writeStoredInvite(kStagePending);
        co_return;
    }
    applyAuthGate();
    co_await writeStoredInvite(kStagePreview);
}

// Picks the step from the sign-in flags. For example, signed in with an unverified address gives
// emailVerificationRequired, and a later call with both flags true gives previewReady.
void SpaceInviteJoinProvider::applyAuthGate()
{
    if (!_preview || !_preview->isActive())
        return;
    if (_isAuthenticated) {
        setState(
            _isEmailVerified ? SpaceInviteJoinState::previewReady : SpaceInviteJoinState::emailVerificationRequired);
        // An account screen opened from the flow (registration with its own
        // code step) asks for the code itself: the flow's card waits until
        // that screen closes rather than asking a second time over it.
        if (_isEmailVerified)
            _isFlowHidden = false;
    } else {
        setState(SpaceInviteJoinState::authRequired);
    }
    notify();
}

void SpaceInviteJoinProvider::updateAuthState(bool signedIn, bool emailVerified)
{
    const bool wasKnown = _authStateKnown;
    const bool wasSignedIn = _isAuthenticated;
    // The first call counts as a change even if both flags keep their values, because until then
    // they were not known.
    const bool changedState = !wasKnown || wasSignedIn != signedIn || _isEmailVerified != emailVerified;
    _isAuthenticated = signedIn;
    _isEmailVerified = emailVerified;
    _authStateKnown = true;

    if (!wasKnown && _deferredStoredInvite) {
        // Copied out because the reset on the next line destroys the held value.
        const StoredInvite deferred = *_deferredStoredInvite;
        _deferredStoredInvite.reset();
        if (signedIn)
            launchTask(this, loadPreviewForToken(deferred.token, deferred), "resume stored invite");
        else
            startDeleteStoredInvite();
    }
    if (!changedState)
        return;
    // Only a real move from signed in to signed out ends the flow. Starting up signed out leaves a
    // loaded preview alone, so a link can be viewed before signing in.
    if (wasKnown && wasSignedIn && !signedIn) {
        resetForAuthBoundary();
        startDeleteStoredInvite();
        notify();
        return;
    }
    // Only the states that wait on the account move. A request in progress, a pending approval or
    // an error is left as it is.
    if (_preview && _preview->isActive()
        && (_state == SpaceInviteJoinState::authRequired || _state == SpaceInviteJoinState::emailVerificationRequired
            || _state == SpaceInviteJoinState::previewReady))
        applyAuthGate();
}

QCoro::Task<> SpaceInviteJoinProvider::submit()
{
    // The redeeming test stops a second press from sending a second request. The preview is
    // required because it decides between joining and asking.
    if (_state == SpaceInviteJoinState::redeeming || nonEmpty(_token).isEmpty() || !_preview || _disposed)
        co_return;
    _isFlowHidden = false;
    _errorMessage.reset();
    if (!_isAuthenticated) {
        setState(SpaceInviteJoinState::authRequired);
        notify();
        co_return;
    }
    if (!_isEmailVerified) {
        setState(SpaceInviteJoinState::emailVerificationRequired);
        notify();
        co_return;
    }
    setState(SpaceInviteJoinState::redeeming);
    notify();
    co_await joinWithFallback(_preview->requireApproval, _previewGeneration);
}

// Joins or asks for approval, and changes over when the server says the link's mode is the other
// one. Each direction is allowed once: join, "approval_required", ask, "approval_not_required",
// join, and a further "approval_required" is reported as an error. That bounds the loop at three
// requests.
QCoro::Task<> SpaceInviteJoinProvider::joinWithFallback(bool askFirst, quint64 generation)
{
    QPointer<SpaceInviteJoinProvider> self(this);
    const QString token = *_token;
    bool ask = askFirst;
    bool switchedToAsk = false;
    bool switchedToJoin = false;
    for (;;) {
        // Only a starting value; whichever branch runs replaces it.
        Result<SpaceInviteJoinResult> result = Result<SpaceInviteJoinResult>::failure(UnknownApiException(QString()));
        if (ask) {
            auto useCase = _useCases.request;
            result = co_await useCase->execute(token);
        } else {
            auto useCase = _useCases.join;
            result = co_await useCase->execute(token);
        }
        // A reply for a flow that ended meanwhile (sign-out, dismissal, a newer link) changes nothing.
        if (!self || !isCurrent(generation) || _token != token)
            co_return;
        if (!result.isFailure()) {
            // Sets the state for pending and unrecognised results. A joined result is left to
            // completeJoined below.
            handleJoinResult(*result.data(), generation);
            if (result.data()->isJoined())
                co_await completeJoined(result.data()->spaceId, result.data()->status);
            else if (result.data()->isPending())
                co_await writeStoredInvite(kStagePending);
            co_return;
        }
        // The message is compared as a machine-readable code here, not as text for the user.
        const QString code = result.error().message();
        if (!ask && code == QLatin1String("approval_required") && !switchedToAsk) {
            switchedToAsk = true;
            ask = true;
            continue;
        }
        if (ask && code == QLatin1String("approval_not_required") && !switchedToJoin) {
            switchedToJoin = true;
            ask = false;
            continue;
        }
        handleRedeemError(result.error());
        // A dead link is not worth restoring, while after other errors the stored invite is kept
        // for another try.
        if (_state == SpaceInviteJoinState::invalidLink)
            co_await deleteStoredInvite();
        co_return;
    }
}

void SpaceInviteJoinProvider::handleJoinResult(const SpaceInviteJoinResult &result, quint64 generation)
{
    if (!isCurrent(generation))
        return;
    if (result.isPending()) {
        // Both ids are set before the caller writes the pending record, which takes them from
        // these fields.
        _requestId = result.requestId;
        _spaceId = result.spaceId;
        setState(SpaceInviteJoinState::pendingApproval);
        notify();
    } else if (!result.isJoined()) {
        _errorMessage = QStringLiteral("Не удалось обработать приглашение");
        setState(SpaceInviteJoinState::error);
        notify();
    }
}

// Reached from a direct join and from two events. Each call raises the generation, so if two
// overlap only the latest one sets the final state.
QCoro::Task<> SpaceInviteJoinProvider::completeJoined(QString spaceId, QString status)
{
    ++_previewGeneration;
    const quint64 generation = _previewGeneration;
    _spaceId = spaceId;
    _joinStatus = status;
    QPointer<SpaceInviteJoinProvider> self(this);
    // Removed before the spaces load, so quitting during that load does not bring a used invite
    // back.
    co_await deleteStoredInvite();
    if (!self)
        co_return;
    if (!spaceId.isEmpty())
        co_await loadAndSelectSpace(spaceId);
    // A link opened while the spaces were loading has raised the generation, and its state must
    // not be wiped here.
    if (!self || _disposed || _previewGeneration != generation)
        co_return;
    // Resets fields one by one because clearFlow() would also drop _spaceId and _joinStatus, which
    // stay available in the joined state.
    _preview.reset();
    _token.reset();
    _createdAt.reset();
    _requestId.reset();
    _deferredStoredInvite.reset();
    _invalidStatus.reset();
    _errorMessage.reset();
    _rejectionReason.reset();
    _rejectionCode.reset();
    setState(SpaceInviteJoinState::joined);
    _isFlowHidden = false;
    notify();
}

QCoro::Task<> SpaceInviteJoinProvider::loadAndSelectSpace(QString spaceId)
{
    // Local copies, so nothing after a suspension goes through this object, which may be gone by
    // then.
    QPointer<SpacesProvider> spaces = _spaces;
    Clock &clock = _clock;
    // The first wait keeps the reload from being skipped by a load already running.
    co_await waitWhileSpacesLoad(clock, spaces);
    if (!spaces)
        co_return;
    co_await spaces->loadSpaces();
    // Covers a load that is still running when loadSpaces() returns, so the list below is not read
    // too early.
    co_await waitWhileSpacesLoad(clock, spaces);
    if (!spaces)
        co_return;
    // Selects the space only if the list contains it; otherwise the current selection stays.
    for (const Space &space : spaces->spaces()) {
        if (space.spaceId() == spaceId) {
            spaces->selectSpace(spaceId);
            break;
        }
    }
}

void SpaceInviteJoinProvider::handleRedeemError(const ApiException &error)
{
    static const QStringList linkCodes { QStringLiteral("link_not_found"), QStringLiteral("link_revoked"),
        QStringLiteral("link_disabled"), QStringLiteral("link_expired"), QStringLiteral("link_exhausted") };
    const QString code = error.message();
    if (linkCodes.contains(code)) {
        // Drops the five characters of "link_", so "link_expired" becomes "expired", the same form
        // as the "not_found" set by openToken.
        _invalidStatus = code.mid(5);
        setState(SpaceInviteJoinState::invalidLink);
    } else {
        _errorMessage = humanError(error);
        setState(SpaceInviteJoinState::error);
    }
    notify();
}

// Withdraws the request on the server first and clears the flow only when that succeeds. With no
// request id there is nothing to withdraw and the flow is simply dismissed.
QCoro::Task<> SpaceInviteJoinProvider::cancelPendingRequest()
{
    if (_disposed)
        co_return;
    const QString requestId = nonEmpty(_requestId);
    if (!requestId.isEmpty()) {
        const quint64 generation = _previewGeneration;
        // Reusing this state makes submit() return early while the cancellation runs.
        setState(SpaceInviteJoinState::redeeming);
        _errorMessage.reset();
        notify();
        QPointer<SpaceInviteJoinProvider> self(this);
        auto useCase = _useCases.cancel;
        const Result<SpaceJoinRequest> result = co_await useCase->execute(requestId);
        // An approval or rejection that arrived meanwhile has raised the generation, and its
        // outcome stands.
        if (!self || !isCurrent(generation))
            co_return;
        if (result.isFailure()) {
            _errorMessage = humanError(result.error());
            // The request is treated as still waiting, so the user sees the error and can cancel
            // again.
            setState(SpaceInviteJoinState::pendingApproval);
            notify();
            co_return;
        }
    }
    co_await dismiss();
}

QCoro::Task<> SpaceInviteJoinProvider::retryPreview()
{
    const QString token = nonEmpty(_token);
    // Loads as a fresh link: the creation date starts again and any request id is dropped.
    if (!token.isEmpty())
        co_await loadPreviewForToken(token, std::nullopt);
}

QCoro::Task<> SpaceInviteJoinProvider::dismiss()
{
    // Raised before the removal, so replies arriving during it are already stale. The fields are
    // cleared afterwards, and only if no newer flow has begun.
    ++_previewGeneration;
    const quint64 generation = _previewGeneration;
    QPointer<SpaceInviteJoinProvider> self(this);
    co_await deleteStoredInvite();
    if (!self || _disposed || _previewGeneration != generation)
        co_return;
    clearFlow();
    setState(SpaceInviteJoinState::idle);
    notify();
}

// Leaves the state, the generation and the notification to the caller.
void SpaceInviteJoinProvider::clearFlow()
{
    _preview.reset();
    _token.reset();
    _createdAt.reset();
    _requestId.reset();
    _spaceId.reset();
    _deferredStoredInvite.reset();
    _invalidStatus.reset();
    _errorMessage.reset();
    _rejectionReason.reset();
    _rejectionCode.reset();
    _joinStatus.reset();
    _isFlowHidden = false;
}

void SpaceInviteJoinProvider::resetForAuthBoundary()
{
    ++_previewGeneration;
    clearFlow();
    setState(SpaceInviteJoinState::idle);
    _isAuthenticated = false;
    _isEmailVerified = false;
    // Signed out counts as known, so a following updateAuthState(false, false) finds no change and
    // returns.
    _authStateKnown = true;
}

bool SpaceInviteJoinProvider::matchesPending(const QString &requestId, const QString &spaceId) const
{
    const QString held = nonEmpty(_requestId);
    // When both ids exist they decide alone: holding "r1", an event for "r2" in the same space
    // does not match. If either is empty, the space is compared instead.
    if (!requestId.isEmpty() && !held.isEmpty())
        return requestId == held;
    const QString space = !nonEmpty(_spaceId).isEmpty() ? *_spaceId : (_preview ? _preview->spaceId() : QString());
    return !space.isEmpty() && spaceId == space;
}

void SpaceInviteJoinProvider::hideCurrentFlow()
{
    // Affects visibility only; requests in progress carry on and their results are still applied.
    _isFlowHidden = true;
    notify();
}

void SpaceInviteJoinProvider::showCurrentFlow()
{
    // An idle or joined flow has no card to bring back.
    if (!_isFlowHidden || _state == SpaceInviteJoinState::idle || _state == SpaceInviteJoinState::joined)
        return;
    _isFlowHidden = false;
    notify();
}

void SpaceInviteJoinProvider::hidePendingApproval()
{
    if (_state != SpaceInviteJoinState::pendingApproval)
        return;
    _isFlowHidden = true;
    notify();
}

void SpaceInviteJoinProvider::dispose()
{
    // The flag comes first, so from here on notify() and the batcher callback stay silent while
    // the subscriptions are cancelled.
    _disposed = true;
    for (EventSubscription &subscription : _subscriptions)
        subscription.cancel();
    _subscriptions.clear();
}

// Does not tell the views; callers follow it with notify() once the related fields are set.
void SpaceInviteJoinProvider::setState(SpaceInviteJoinState state)
{
    _state = state;
}

void SpaceInviteJoinProvider::notify()
{
    if (!_disposed)
        _batcher.mark();
}

QString SpaceInviteJoinProvider::humanError(const ApiException &error)
{
    // Kinds whose messages name no code the flow knows.
    if (dynamic_cast<const RateLimitException *>(&error))
        return QStringLiteral("Слишком много попыток. Попробуйте позже.");
    if (dynamic_cast<const PermissionException *>(&error))
        return QStringLiteral("Нужно войти в аккаунт.");
    return humanError(error.message());
}

QString SpaceInviteJoinProvider::humanError(const QString &message)
{
    // Built once, on the first call, and shared by later ones.
    static const QHash<QString, QString> texts {
        { QStringLiteral("rate limit exceeded"), QStringLiteral("Слишком много попыток. Попробуйте позже.") },
        { QStringLiteral("pending_limit_exceeded"),
            QStringLiteral("В этом пространстве слишком много заявок. Попробуйте позже.") },
        { QStringLiteral("approval_required"), QStringLiteral("Режим приглашения изменился. Повторите попытку.") },
        { QStringLiteral("approval_not_required"), QStringLiteral("Режим приглашения изменился. Повторите попытку.") },
        { QStringLiteral("unauthorized"), QStringLiteral("Нужно войти в аккаунт.") },
        { QStringLiteral("Invite preview timed out"),
            QStringLiteral("Сервер не ответил вовремя. Попробуйте ещё раз.") },
        { QStringLiteral("Failed to load invite preview"),
            QStringLiteral("Не удалось загрузить приглашение. Попробуйте позже.") },
        { QStringLiteral("The server is currently unavailable. Please try again later."),
            QStringLiteral("Сервер недоступен. Попробуйте позже.") },
        { QStringLiteral("Server not found. Please verify the server address."),
            QStringLiteral("Сервер не найден. Проверьте адрес сервера.") },
        { QStringLiteral("Unable to connect to server. Please check your internet connection."),
            QStringLiteral("Не удалось подключиться к серверу. Проверьте подключение к сети.") },
    };
    if (message.isEmpty())
        return QStringLiteral("Не удалось обработать приглашение");
    // A message missing from the table is shown unchanged, so a new server code reaches the user
    // as raw text until it gets an entry.
    return texts.value(message, message);
}

#include "space_invite_join_provider.moc"

#include "moc_space_invite_join_provider.cpp"
