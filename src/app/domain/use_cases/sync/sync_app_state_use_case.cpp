/*
 * Keeps spaces, conversations, direct chats and pinned threads up to date by reacting to
 * connection events on the bus. A first connection loads just the spaces; a reconnect after a long
 * enough break, or a sequence gap, starts an incremental sync that walks through the spaces and
 * publishes what it gets as events. One incremental sync runs at a time, and requests made
 * meanwhile merge into a single follow-up. A watermark per space marks where the next catch-up
 * begins. After an await, the coroutines check that the object still exists before they touch its
 * members.
 */
#include "domain/use_cases/sync/sync_app_state_use_case.h"

#include "core/async/task_launcher.h"
#include "core/errors/api_exception.h"
#include "core/events/connection_events.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/time/clock.h"
#include "domain/events/auth_events.h"
#include "domain/events/conversation_events.h"
#include "domain/events/space_events.h"
#include "domain/events/sync_events.h"
#include "domain/sync/sync_state_manager.h"
#include "domain/use_cases/conversations/conversation_use_cases.h"
#include "domain/use_cases/conversations/thread_use_cases.h"
#include "domain/use_cases/spaces/load_spaces_use_case.h"

#include <QPointer>
#include <QSet>

#include <random>

namespace {
// Used for triggers, skipped syncs and failures; progress goes through logStep instead.
void log(const QString &line)
{
    consolePrint(lcDomain(), line);
}

// The steps of a sync that went as planned: kept off the terminal by default.
void logStep(const QString &line)
{
    consoleDebug(lcDomain(), line);
}

// Keeps the milliseconds, so a watermark is not rounded down to a whole second: 14:00:00.250 at
// two hours ahead of UTC becomes 12:00:00.250Z.
QString isoUtc(const QDateTime &at)
{
    return at.toUTC().toString(Qt::ISODateWithMs);
}
} // namespace

// With the space loader alone, canCatchUp() is false: such an instance still loads spaces on a
// first connection but ignores requests for an incremental sync.
SyncAppStateUseCase::SyncAppStateUseCase(EventBus &bus, std::shared_ptr<LoadSpacesUseCase> loadSpaces, QObject *parent)
    : SyncAppStateUseCase(bus, Services { std::move(loadSpaces), {}, {}, {}, {}, {} }, Settings {}, {}, parent)
{
}

// An empty random source is replaced by a seeded one, because the sync body calls _random without
// testing it.
SyncAppStateUseCase::SyncAppStateUseCase(
    EventBus &bus, Services services, Settings settings, RandomSource random, QObject *parent)
    : QObject(parent)
    , _bus(bus)
    , _services(std::move(services))
    , _settings(settings)
    , _random(random ? std::move(random) : seededRandomSource())
{
    // Comes after the member initialisers, since the handlers read the services and settings.
    subscribe();
}

SyncAppStateUseCase::~SyncAppStateUseCase() = default;

void SyncAppStateUseCase::subscribe()
{
    _connectedSubscription = _bus.on<WebSocketConnectedEvent>(
        [this](const WebSocketConnectedEvent &event) { handleConnection(event); }, this);
    _seqGapSubscription = _bus.on<SeqGapDetectedEvent>([this](const SeqGapDetectedEvent &) { handleSeqGap(); }, this);
    _syncNotNeededSubscription
        = _bus.on<SyncNotNeededEvent>([this](const SyncNotNeededEvent &) { handleSyncNotNeeded(); }, this);
    _conversationsLoadedSubscription = _bus.on<ConversationsLoadedEvent>(
        [this](const ConversationsLoadedEvent &event) { handleConversationsLoaded(event.spaceId); }, this);
    // A list that arrives after sign-out belongs to the old session.
    _sessionClearedSubscription
        = _bus.on<AuthSessionClearedEvent>([this](const AuthSessionClearedEvent &) { ++_spacesLoad; }, this);
}

// The space loader is not tested here although each sync uses it, so it has to be set in either
// case.
bool SyncAppStateUseCase::canCatchUp() const
{
    return _services.loadConversations && _services.loadDirectChats && _services.syncConversations
        && _services.getPinnedThreads && _services.syncState;
}

void SyncAppStateUseCase::handleConnection(const WebSocketConnectedEvent &event)
{
    // The client announces a fresh authenticated link (start or sign-in) as
    // not reconnected; reconnects come from the supervisor.
    if (!event.isReconnected) {
        log(QStringLiteral("SyncAppStateUseCase: Initial connection. Loading spaces only."));
        launchTask(this, execute(), "load spaces");
        return;
    }
    const auto &duration = event.disconnectDuration;
    // Without a duration the break could have been of any length, so it is treated as long enough
    // to need a sync.
    if (!duration) {
        log(QStringLiteral("SyncAppStateUseCase: Disconnect duration unknown. Performing incremental sync."));
        requestIncrementalSync(false);
        return;
    }
    // Whole seconds are for the log alone; the decision below compares milliseconds. With a
    // minimum of 30000, a break of 29999 ms is logged as 29s and skipped, while 30000 ms leads to
    // a sync.
    const qint64 seconds = duration->count() / 1000;
    if (duration->count() < _settings.minimumBreakMs) {
        log(QStringLiteral("SyncAppStateUseCase: Disconnect duration %1s < %2s. Skipping sync.")
                .arg(seconds)
                .arg(_settings.minimumBreakMs / 1000));
        return;
    }
    log(QStringLiteral("SyncAppStateUseCase: Disconnect duration %1s. Performing incremental sync.").arg(seconds));
    requestIncrementalSync(false);
}

void SyncAppStateUseCase::handleSeqGap()
{
    log(QStringLiteral("SyncAppStateUseCase: Seq gap detected → incremental sync (no jitter)"));
    // Events are known to be missing here, so the random delay is left out.
    requestIncrementalSync(true);
}

void SyncAppStateUseCase::handleSyncNotNeeded()
{
    // With no run active and nothing queued there is nothing to drop.
    if (!_running && !_followUpQueued)
        return;
    logStep(QStringLiteral("SyncAppStateUseCase: sync.status{needed:false} — dropping any queued follow-up sync. "
                           "In-flight sync (if any) will complete normally."));
    // Both flags go together; otherwise the next queued request would inherit a jitter setting
    // from the dropped one.
    _followUpQueued = false;
    _followUpSkipJitter = false;
}

void SyncAppStateUseCase::handleConversationsLoaded(const QString &spaceId)
{
    // An existing watermark is left alone: moving it to the present would pass over changes that
    // no sync has fetched yet. A space without one gets its starting point here, so its next sync
    // can be incremental.
    if (!_services.syncState || _services.syncState->hasSyncState(spaceId))
        return;
    // The list may have been asked for a while ago; the margin covers that.
    _services.syncState->setLastSyncedAt(spaceId, _services.syncState->safeServerTime(Clock::instance().now()));
    logStep(QStringLiteral("SyncAppStateUseCase: Initialized sync state for space ") + spaceId);
}

// Loads just the spaces and announces the outcome on the bus. The returned result tells the
// awaiting caller the same, even when the events are held back.
QCoro::Task<VoidResult> SyncAppStateUseCase::execute()
{
    // Each call takes a new number, and so does a sign-out. If load 4 is still waiting when load 5
    // starts, the answer to 4 no longer matches _spacesLoad and publishes nothing.
    const quint64 load = ++_spacesLoad;
    QPointer<SyncAppStateUseCase> self(this);
    // The bus reference and the loader are copied into locals, so they can be used after the await
    // without going through this.
    EventBus &bus = _bus;
    auto loadSpaces = _services.loadSpaces;
    logStep(QStringLiteral("SyncAppStateUseCase: Executing sync (fullSync: true, spacesOnly: true)"));
    // A placeholder that is overwritten on both paths, by the loader's answer or by the handler
    // below.
    Result<QList<Space>> result = Result<QList<Space>>::failure(UnknownApiException(QString()));
    try {
        QCoro::Task<Result<QList<Space>>> work = loadSpaces->execute();
        result = co_await std::move(work);
    } catch (const std::exception &e) {
        const QString error = QString::fromUtf8(e.what());
        log(QStringLiteral("SyncAppStateUseCase: Error during sync: ") + error);
        result = Result<QList<Space>>::failure(UnknownApiException(QStringLiteral("Sync failed: ") + error));
    }
    // The null test has to come first, as reading _spacesLoad needs a living object.
    if (!self || load != self->_spacesLoad)
        co_return result.isSuccess() ? VoidResult::success({}) : VoidResult::failure(result.errorPtr());
    if (result.isFailure()) {
        const QString message = result.error().message();
        log(QStringLiteral("SyncAppStateUseCase: Failed to load spaces - ") + message);
        bus.publish<SpacesLoadFailedEvent>(message);
        co_return VoidResult::failure(result.errorPtr());
    }
    bus.publish<SpacesLoadedEvent>(*result.data());
    logStep(QStringLiteral("SyncAppStateUseCase: spacesOnly mode, skipping conversations sync"));
    co_return VoidResult::success({});
}

// Does nothing when a catch-up service is missing, so the sync body can use the services without
// testing them.
void SyncAppStateUseCase::requestIncrementalSync(bool skipJitter)
{
    if (!canCatchUp())
        return;
    launchTask(this, executeIncrementalSync(skipJitter), "incremental sync");
}

// Serialises the syncs around runIncrementalSyncBody: it starts a run, or records that another one
// is wanted, and afterwards starts the recorded one.
QCoro::Task<> SyncAppStateUseCase::executeIncrementalSync(bool skipJitter)
{
    // The test and the setting of _running happen with no await between them, so two requests
    // cannot both get past it.
    if (_running) {
        _followUpQueued = true;
        // Three requests during one run still give one follow-up, and it skips the jitter if at
        // least one of the three asked for that.
        _followUpSkipJitter = _followUpSkipJitter || skipJitter;
        logStep(QStringLiteral("SyncAppStateUseCase: Sync already in flight — queueing follow-up (skipJitter=%1)")
                    .arg(_followUpSkipJitter ? QStringLiteral("true") : QStringLiteral("false")));
        co_return;
    }
    _running = true;
    const quint64 generation = ++_generation;
    logStep(QStringLiteral("SyncAppStateUseCase: Sync gen=%1 started (skipJitter=%2)")
                .arg(generation)
                .arg(skipJitter ? QStringLiteral("true") : QStringLiteral("false")));
    QPointer<SyncAppStateUseCase> self(this);
    QCoro::Task<> body = runIncrementalSyncBody(generation, skipJitter);
    co_await std::move(body);
    // The members below must not be touched if the object was destroyed during the run.
    if (!self)
        co_return;
    // The flags are read and reset in one step before _running is cleared, so the next run begins
    // with an empty queue.
    const bool followUp = std::exchange(_followUpQueued, false);
    const bool followUpSkipJitter = std::exchange(_followUpSkipJitter, false);
    _running = false;
    if (followUp) {
        // After this run has finished unwinding.
        Timer::singleShot(0, this, [this, followUpSkipJitter] { requestIncrementalSync(followUpSkipJitter); });
    }
}

// One complete run: spaces, an optional random wait, conversations, direct chats, threads and
// finally the message sync event. Spaces are handled one after another within each stage. A
// standard exception that reaches this level ends the run, so the remaining stages and the final
// event are left out.
QCoro::Task<> SyncAppStateUseCase::runIncrementalSyncBody(quint64 g, bool skipJitter)
{
    QPointer<SyncAppStateUseCase> self(this);
    EventBus &bus = _bus;
    // Tests self before asking isCurrent, because it can be called after an exception that arrived
    // when the object was already gone.
    const auto finalize = [&] {
        logStep(QStringLiteral("SyncAppStateUseCase: gen=%1 finalized (wasActive=%2)")
                    .arg(g)
                    .arg(self && self->isCurrent(g) ? QStringLiteral("true") : QStringLiteral("false")));
    };
    try {
        auto loadSpaces = _services.loadSpaces;
        QCoro::Task<Result<QList<Space>>> spacesTask = loadSpaces->execute();
        const Result<QList<Space>> spaces = co_await std::move(spacesTask);
        if (!self)
            co_return;
        // Without a list of spaces there is nothing to walk through, so the run ends here and no
        // message sync is announced.
        if (spaces.isFailure()) {
            log(QStringLiteral("SyncAppStateUseCase: Failed to load spaces: ") + spaces.error().message());
            finalize();
            co_return;
        }
        const QList<Space> list = *spaces.data();
        logStep(QStringLiteral("SyncAppStateUseCase: gen=%1 spaces loaded: %2").arg(g).arg(list.size()));
        bus.publish<SpacesLoadedEvent>(list);
        // The message catch-up starts from the watermarks held now.
        _services.syncState->beginCatchUp();

        // The delay comes after the spaces are published, so the list is not held up by it. With
        // the default source and a maximum of 5000, the wait is between 0 and 4999 ms. It keeps
        // clients that reconnect together from sending all their requests at once.
        if (!skipJitter) {
            QCoro::Task<> wait = delay(_random(_settings.maxDelayMs));
            co_await std::move(wait);
            if (!self)
                co_return;
        }

        // Collects the spaces whose conversation stage returned true, which the direct chat stage
        // then skips.
        QSet<QString> remembered;
        for (const Space &space : list) {
            QCoro::Task<bool> conversations = syncConversationsForSpace(space.spaceId(), g);
            const bool remember = co_await std::move(conversations);
            if (!self)
                co_return;
            if (remember)
                remembered.insert(space.spaceId());
        }
        // A full resync has already requested the direct chats, so loading them again would repeat
        // the request. Spaces that were synced by pages, or gave up on a rate limit, still need
        // it.
        for (const Space &space : list) {
            if (remembered.contains(space.spaceId()))
                continue;
            QCoro::Task<> chats = loadDirectChatsForSpace(space.spaceId(), g);
            co_await std::move(chats);
            if (!self)
                co_return;
        }
        for (const Space &space : list) {
            QCoro::Task<> threads = syncPinnedThreadsForSpace(space.spaceId(), g);
            co_await std::move(threads);
            if (!self)
                co_return;
            logStep(QStringLiteral("SyncAppStateUseCase: gen=%1 threads done for %2").arg(g).arg(space.spaceId()));
        }
        // Comes last, so the conversation and thread lists have been handled before listeners
        // start on messages.
        logStep(QStringLiteral("SyncAppStateUseCase: gen=%1 emitting SyncMessagesEvent (post-sync)").arg(g));
        bus.publish<SyncMessagesEvent>();
    } catch (const std::exception &e) {
        log(QStringLiteral("SyncAppStateUseCase: gen=%1 error during incremental sync: %2")
                .arg(g)
                .arg(QString::fromUtf8(e.what())));
    }
    finalize();
}

// Brings one space's conversations up to date page by page from its watermark, and falls back to a
// full resync when that is impossible. The result is not a success flag: true tells the caller to
// leave out the direct chat stage for this space, false to run it.
QCoro::Task<bool> SyncAppStateUseCase::syncConversationsForSpace(QString spaceId, quint64 g)
{
    QPointer<SyncAppStateUseCase> self(this);
    auto syncState = _services.syncState;
    auto syncConversations = _services.syncConversations;
    EventBus &bus = _bus;
    const std::optional<QDateTime> watermark = syncState->getLastSyncedAt(spaceId);
    // With no watermark there is no point to start from. The outcome of the resync is ignored, as
    // true is the right answer even when it failed.
    if (!watermark) {
        logStep(QStringLiteral("SyncAppStateUseCase: No sync state for space %1. Full resync.").arg(spaceId));
        QCoro::Task<bool> resync = fullResyncForSpace(spaceId, g);
        co_await std::move(resync);
        co_return true;
    }
    QString updatedSince = isoUtc(*watermark);
    int pages = 0;
    int rateLimitWaits = 0;
    bool hasMore = true;
    // Successful pages count towards the limit, while waits for the rate limit have their own
    // counter. A limit of zero pages goes straight to the full resync below.
    while (pages < _settings.maxPagesPerSpace && hasMore) {
        QCoro::Task<Result<ConversationSyncResult>> request = syncConversations->execute(spaceId, updatedSince);
        const Result<ConversationSyncResult> page = co_await std::move(request);
        if (!self)
            co_return true;
        if (page.isFailure()) {
            const ApiException &error = page.error();
            // The kind of failure decides what follows: a stale watermark or an unknown error
            // leads to a full resync, whereas a rate limit leads to a wait, since a full resync
            // would send still more requests.
            if (error.className() == QLatin1String("StaleSyncException")) {
                log(QStringLiteral("SyncAppStateUseCase: Stale sync for space %1. Falling back to full resync.")
                        .arg(spaceId));
            } else if (error.message().contains(QLatin1String("rate_limit_exceeded"))) {
                // Giving up keeps the watermark of the last committed page, so the next sync goes
                // on from there.
                if (rateLimitWaits >= _settings.maxRateLimitWaits) {
                    log(QStringLiteral("SyncAppStateUseCase: Rate limited after %1 retries for %2. Giving up on this "
                                       "sync; watermark unchanged, will retry on next reconnect/SeqGap trigger.")
                            .arg(_settings.maxRateLimitWaits)
                            .arg(spaceId));
                    co_return false;
                }
                // The wait doubles each time. With a first wait of 1000 ms and at most 3 waits, it
                // is 1000, 2000 and 4000 ms, and the fourth refusal gives up. The counter covers
                // the whole space and is not reset by a page that succeeds.
                const qint64 waitMs = _settings.firstRateLimitWaitMs << rateLimitWaits;
                ++rateLimitWaits;
                log(QStringLiteral("SyncAppStateUseCase: Rate limited. Waiting %1ms (attempt %2/%3) for %4.")
                        .arg(waitMs)
                        .arg(rateLimitWaits)
                        .arg(_settings.maxRateLimitWaits)
                        .arg(spaceId));
                QCoro::Task<> wait = delay(waitMs);
                co_await std::move(wait);
                if (!self)
                    co_return true;
                continue; // the same page again; it does not count
            } else {
                log(QStringLiteral("SyncAppStateUseCase: Sync failed for space %1: %2. Falling back to full resync.")
                        .arg(spaceId, error.message()));
            }
            QCoro::Task<bool> resync = fullResyncForSpace(spaceId, g);
            co_await std::move(resync);
            co_return true;
        }
        ++pages;
        const ConversationSyncResult &result = *page.data();
        hasMore = result.hasMore;
        logStep(QStringLiteral("SyncAppStateUseCase: gen=%1 conversation.sync done for %2: %3 changed, "
                               "fullResync=false, hasMore=%4")
                    .arg(g)
                    .arg(spaceId)
                    .arg(result.conversations.size())
                    .arg(hasMore ? QStringLiteral("true") : QStringLiteral("false")));
        // Published before the watermark moves, so the watermark does not pass changes that have
        // not been handed out.
        bus.publish<ConversationsSyncedEvent>(spaceId, result.conversations,
            QSet<QString>(result.allConversationIds.cbegin(), result.allConversationIds.cend()));
        // Without a valid timestamp neither the watermark nor updatedSince moves; the page limit
        // still ends the loop.
        if (!result.syncTimestamp.isEmpty()) {
            const QDateTime stamp = QDateTime::fromString(result.syncTimestamp, Qt::ISODateWithMs);
            if (!stamp.isValid()) {
                log(QStringLiteral("SyncAppStateUseCase: Invalid sync timestamp: ") + result.syncTimestamp);
            } else {
                // The page is already published, but just the current generation may write the
                // watermark.
                if (!isCurrent(g)) {
                    logStep(
                        QStringLiteral("SyncAppStateUseCase: gen=%1 watermark write skipped (current gen=%2) for %3 "
                                       "— breaking out of pagination loop")
                            .arg(g)
                            .arg(_generation)
                            .arg(spaceId));
                    co_return true;
                }
                logStep(QStringLiteral("SyncAppStateUseCase: gen=%1 committing watermark for %2 → %3 (%4 changed, "
                                       "hasMore=%5)")
                            .arg(g)
                            .arg(spaceId, result.syncTimestamp)
                            .arg(result.conversations.size())
                            .arg(hasMore ? QStringLiteral("true") : QStringLiteral("false")));
                // Gives the sync state the server's time together with the local time at which it
                // was received.
                syncState->noteServerTime(stamp, Clock::instance().now());
                syncState->setLastSyncedAt(spaceId, stamp);
                // The next page starts where this one ended, using the server's own text rather
                // than a reformatted date.
                updatedSince = result.syncTimestamp;
            }
        }
    }
    // False, because the pages carried conversations and the direct chats are still to be loaded.
    if (!hasMore)
        co_return false;
    log(QStringLiteral("SyncAppStateUseCase: Sync pagination limit reached for space %1. Falling back to full resync.")
            .arg(spaceId));
    // Reached when the page limit is used up and the server still has more. With a limit of 3, a
    // third page that reports no more returns above instead.
    QCoro::Task<bool> resync = fullResyncForSpace(spaceId, g);
    const bool resynced = co_await std::move(resync);
    if (!resynced)
        log(QStringLiteral("SyncAppStateUseCase: Full resync also failed for space %1. Will retry on next reconnect.")
                .arg(spaceId));
    co_return true;
}

// Loads the complete conversation and direct chat lists of one space, publishes those that arrive,
// and sets a new watermark if both did. Returns true just in that case; false covers a failed
// list, a superseded run and a destroyed object.
QCoro::Task<bool> SyncAppStateUseCase::fullResyncForSpace(QString spaceId, quint64 g)
{
    QPointer<SyncAppStateUseCase> self(this);
    auto syncState = _services.syncState;
    auto loadConversations = _services.loadConversations;
    auto loadDirectChats = _services.loadDirectChats;
    EventBus &bus = _bus;
    // Anything changed after this moment must show up in the next run.
    const QDateTime startedAt = Clock::instance().now();

    QCoro::Task<Result<QList<Conversation>>> conversationsTask = loadConversations->execute(
        spaceId, { QStringLiteral("chat"), QStringLiteral("channel"), QStringLiteral("voice") });
    const Result<QList<Conversation>> conversations = co_await std::move(conversationsTask);
    if (!self)
        co_return false;
    // Tested after the await and before publishing, so a superseded run does not put an older list
    // over a newer one.
    if (!isCurrent(g)) {
        logStep(
            QStringLiteral("SyncAppStateUseCase: gen=%1 superseded by %2 at _fullResyncForSpace/conversations for %3, "
                           "aborting")
                .arg(g)
                .arg(_generation)
                .arg(spaceId));
        co_return false;
    }
    if (conversations.isSuccess())
        bus.publish<ConversationsLoadedEvent>(spaceId, *conversations.data());
    else
        log(QStringLiteral("SyncAppStateUseCase: Failed to load conversations for space %1: %2. Keeping cached data.")
                .arg(spaceId, conversations.error().message()));

    // Requested even if the conversations failed, as each list is useful without the other.
    QCoro::Task<Result<QList<DirectChat>>> chatsTask = loadDirectChats->execute(spaceId);
    const Result<QList<DirectChat>> chats = co_await std::move(chatsTask);
    if (!self)
        co_return false;
    if (!isCurrent(g)) {
        logStep(QStringLiteral("SyncAppStateUseCase: gen=%1 superseded by %2 at _fullResyncForSpace/direct for %3, "
                               "aborting")
                    .arg(g)
                    .arg(_generation)
                    .arg(spaceId));
        co_return false;
    }
    if (chats.isSuccess())
        bus.publish<DirectChatsLoadedEvent>(spaceId, *chats.data());
    else
        log(QStringLiteral("SyncAppStateUseCase: Failed to load direct chats for space %1: %2. Keeping cached data.")
                .arg(spaceId, chats.error().message()));

    // One list is enough to publish but not to set the watermark: if the chats failed, a watermark
    // written here would claim that the whole space is up to date.
    if (conversations.isFailure() || chats.isFailure())
        co_return false;
    if (!isCurrent(g)) {
        logStep(QStringLiteral("SyncAppStateUseCase: _fullResyncForSpace watermark write skipped (gen=%1, current=%2) "
                               "for %3")
                    .arg(g)
                    .arg(_generation)
                    .arg(spaceId));
        co_return false;
    }
    syncState->setLastSyncedAt(spaceId, syncState->safeServerTime(startedAt));
    co_return true;
}

// Publishes the space's direct chats, or logs the failure and publishes nothing, which leaves the
// run free to go on with the next space.
QCoro::Task<> SyncAppStateUseCase::loadDirectChatsForSpace(QString spaceId, quint64 g)
{
    // Nothing after the await uses this, just these locals and the parameters, so no check on the
    // object's lifetime is needed here; the bus itself has to outlive the request.
    auto loadDirectChats = _services.loadDirectChats;
    EventBus &bus = _bus;
    QCoro::Task<Result<QList<DirectChat>>> chatsTask = loadDirectChats->execute(spaceId);
    const Result<QList<DirectChat>> chats = co_await std::move(chatsTask);
    if (chats.isFailure()) {
        log(QStringLiteral("SyncAppStateUseCase: gen=%1 direct_list failed for %2: %3")
                .arg(g)
                .arg(spaceId, chats.error().message()));
        co_return;
    }
    logStep(QStringLiteral("SyncAppStateUseCase: gen=%1 direct_list done for %2: %3 chats")
                .arg(g)
                .arg(spaceId)
                .arg(chats.data()->size()));
    bus.publish<DirectChatsLoadedEvent>(spaceId, *chats.data());
}

// Fetches the pinned and the unread threads of one space and publishes them in one event. An
// exception is caught here, so a failure in one space does not stop the thread sync of the others.
QCoro::Task<> SyncAppStateUseCase::syncPinnedThreadsForSpace(QString spaceId, quint64 g)
{
    QPointer<SyncAppStateUseCase> self(this);
    auto getPinnedThreads = _services.getPinnedThreads;
    EventBus &bus = _bus;
    try {
        // Both requests go out before either is awaited.
        QCoro::Task<Result<QList<ThreadInfo>>> pinnedTask
            = getPinnedThreads->execute(QStringLiteral("pinned"), spaceId);
        QCoro::Task<Result<QList<ThreadInfo>>> unreadTask
            = getPinnedThreads->execute(QStringLiteral("unread"), spaceId);
        const Result<QList<ThreadInfo>> pinned = co_await std::move(pinnedTask);
        const Result<QList<ThreadInfo>> unread = co_await std::move(unreadTask);
        // Checked once both answers are in, before isCurrent reads a member.
        if (!self)
            co_return;
        if (!isCurrent(g)) {
            logStep(QStringLiteral("SyncAppStateUseCase: gen=%1 superseded by %2 at _syncPinnedThreadsForSpace for %3, "
                                   "aborting")
                        .arg(g)
                        .arg(_generation)
                        .arg(spaceId));
            co_return;
        }
        // The two failures are logged separately and do not end the method: if both lists fail,
        // the event still goes out with two empty optionals.
        if (pinned.isFailure())
            log(QStringLiteral("SyncAppStateUseCase: Pinned threads sync failed for %1: %2")
                    .arg(spaceId, pinned.error().message()));
        if (unread.isFailure())
            log(QStringLiteral("SyncAppStateUseCase: Unread threads sync failed for %1: %2")
                    .arg(spaceId, unread.error().message()));
        // A failed list is left out rather than sent as empty: the store
        // keeps what it shows instead of dropping every pinned thread.
        bus.publish<PinnedThreadsLoadedEvent>(spaceId,
            pinned.isSuccess() ? std::optional(*pinned.data()) : std::nullopt,
            unread.isSuccess() ? std::optional(*unread.data()) : std::nullopt);
    } catch (const std::exception &e) {
        log(QStringLiteral("SyncAppStateUseCase: Exception loading threads for %1: %2")
                .arg(spaceId, QString::fromUtf8(e.what())));
    }
}

// Returns a function that draws a whole number from 0 up to, but not including, its bound.
std::function<qint64(qint64)> seededRandomSource()
{
    // Held by a shared pointer so that copies of the returned function advance one engine instead
    // of repeating the same sequence. It also lets the const call operator change the engine's
    // state.
    auto engine = std::make_shared<std::mt19937_64>(std::random_device {}());
    return [engine](qint64 bound) {
        // A distribution from 0 to bound - 1 needs a bound of at least 1. A maximum delay of zero
        // therefore gives no wait.
        if (bound <= 0)
            return qint64(0);
        std::uniform_int_distribution<qint64> pick(0, bound - 1);
        return pick(*engine);
    };
}

#include "moc_sync_app_state_use_case.cpp"
