/*
 * Tracks who waits in one room's lobby by combining full loads with single knock events. A load
 * replaces the whole list, a knock appends one guest, and a lobby update or a new connection leads
 * to another load. Decisions go through decide, which marks the guest busy, awaits the use case
 * and takes the guest off the list. A generation number and a QPointer guard the replies, so one
 * that arrives after a newer load, clearRoom or destruction changes nothing.
 */
#include "presentation/providers/guest_lobby_provider.h"

#include "core/async/task_launcher.h"
#include "core/events/connection_events.h"
#include "core/services/call_sound_service.h"
#include "core/time/clock.h"
#include "domain/events/voice_server_events.h"
#include "domain/use_cases/calls/rtc_use_cases.h"

#include <QCoro/QCoroTask>
#include <QPointer>

GuestLobbyProvider::GuestLobbyProvider(
    Clock &clock, EventBus &bus, UseCases useCases, std::shared_ptr<CallSoundService> sounds, QObject *parent)
    : QObject(parent)
    , _useCases(std::move(useCases))
    , _sounds(std::move(sounds))
    , _clock(clock)
{
    _reloadTimer = new Timer(_clock, this);
    _reloadTimer->setSingleShot(true);
    _reloadTimer->setInterval(kReloadDelayMs);
    // The room is read when the timer fires, so the reload uses the one named by the last update.
    connect(_reloadTimer, &Timer::timeout, this,
        [this] { launchTask(this, loadWaitingGuests(_reloadRoomId), "lobby reload"); });
    _subscriptions.push_back(bus.on<GuestWaitingEvent>(
        [this](const GuestWaitingEvent &event) {
            onGuestWaiting(event.roomId, event.guestId, event.displayName, event.inviteLabel);
        },
        this));
    _subscriptions.push_back(bus.on<GuestLobbyUpdatedEvent>(
        [this](const GuestLobbyUpdatedEvent &event) { onLobbyUpdated(event.roomId); }, this));
    // Every connection, the first as well: what changed while we were away.
    _subscriptions.push_back(bus.on<WebSocketConnectedEvent>(
        [this](const WebSocketConnectedEvent &) {
            // There is nothing to reload before a room is known or after clearRoom.
            if (_roomId)
                launchTask(this, loadWaitingGuests(*_roomId), "lobby reload");
        },
        this));
}

GuestLobbyProvider::~GuestLobbyProvider() = default;

// The timer is stopped along with the events, or a reload already scheduled would still start
// afterwards.
void GuestLobbyProvider::dispose()
{
    _reloadTimer->stop();
    for (EventSubscription &subscription : _subscriptions)
        subscription.cancel();
}

bool GuestLobbyProvider::adopt(const QString &roomId)
{
    if (_roomId && *_roomId != roomId)
        return false;
    if (!_roomId)
        _roomId = roomId;
    return true;
}

QCoro::Task<> GuestLobbyProvider::loadWaitingGuests(QString roomId)
{
    QPointer<GuestLobbyProvider> self(this);
    // If one load takes 5 and the next takes 6, the reply to 5 is dropped and _isLoading stays
    // true until the reply to 6 arrives.
    const quint64 generation = ++_generation;
    _roomId = roomId;
    _isLoading = true;
    _error.reset();
    emit changed();
    const Result<QList<WaitingGuest>> listed = co_await _useCases.list->execute(roomId);
    if (!self || generation != _generation)
        co_return;
    // After a failure the guests already listed stay.
    if (listed.isSuccess())
        _waitingGuests = *listed.data();
    else
        _error = QStringLiteral("Не удалось загрузить список ожидающих");
    _isLoading = false;
    emit changed();
}

void GuestLobbyProvider::onGuestWaiting(const QString &roomId, const QString &guestId, const QString &displayName,
    const std::optional<QString> &inviteLabel)
{
    if (!adopt(roomId))
        return;
    // A repeated knock from a listed guest adds no second row and plays no second sound.
    for (const WaitingGuest &guest : std::as_const(_waitingGuests)) {
        if (guest.guestId == guestId)
            return;
    }
    QList<WaitingGuest> guests = _waitingGuests;
    // The waiting time is stamped from our clock when the notice is handled.
    guests.append(WaitingGuest { guestId, displayName, _clock.now(), inviteLabel });
    _waitingGuests = guests;
    launchTask(this, _sounds->playKnockSound(), "knock sound");
    emit changed();
}

void GuestLobbyProvider::onLobbyUpdated(const QString &roomId)
{
    if (!adopt(roomId))
        return;
    // A burst of updates makes one reload, after the last.
    _reloadRoomId = roomId;
    // Starting a running timer begins the delay anew: updates at 0, 300 and 600 ms give one reload
    // at 1100 ms.
    _reloadTimer->start();
}

// Emits nothing itself; decide emits once, after the guest has left the busy set as well.
void GuestLobbyProvider::removeGuest(const QString &guestId)
{
    QList<WaitingGuest> guests;
    for (const WaitingGuest &guest : std::as_const(_waitingGuests)) {
        if (guest.guestId != guestId)
            guests.append(guest);
    }
    _waitingGuests = guests;
}

QCoro::Task<> GuestLobbyProvider::decide(QString roomId, QString guestId, bool admit)
{
    // Admitting and rejecting have separate sets, so this stops only a repeat of the same decision
    // for the same guest.
    QSet<QString> &busy = admit ? _admitting : _rejecting;
    if (busy.contains(guestId))
        co_return;
    QPointer<GuestLobbyProvider> self(this);
    busy.insert(guestId);
    _error.reset();
    emit changed();
    // Just a starting value: one of the two branches below overwrites it.
    VoidResult decided = VoidResult::success(Unit {});
    if (admit)
        decided = co_await _useCases.admit->execute(roomId, guestId);
    else
        decided = co_await _useCases.reject->execute(roomId, guestId);
    if (!self)
        co_return;
    if (decided.isSuccess() || decided.error().toString().contains(QLatin1String("INTERNAL_ERROR"))) {
        // An internal error: admitted elsewhere or gone already.
        removeGuest(guestId);
    } else {
        _error = admit ? QStringLiteral("Не удалось допустить гостя") : QStringLiteral("Не удалось отклонить гостя");
    }
    (admit ? _admitting : _rejecting).remove(guestId);
    emit changed();
}

QCoro::Task<> GuestLobbyProvider::admitGuest(QString roomId, QString guestId)
{
    co_await decide(roomId, guestId, true);
}

QCoro::Task<> GuestLobbyProvider::rejectGuest(QString roomId, QString guestId)
{
    co_await decide(roomId, guestId, false);
}

QCoro::Task<> GuestLobbyProvider::admitAll(QString roomId)
{
    // A copy, because each finished admission rebuilds _waitingGuests.
    const QList<WaitingGuest> guests = _waitingGuests;
    // A QCoro task starts running when it is created, so the first loop sends all the requests and
    // the second only waits for them. Awaiting inside the first loop would admit the guests one
    // after another.
    std::vector<QCoro::Task<>> admits;
    for (const WaitingGuest &guest : guests)
        admits.push_back(admitGuest(roomId, guest.guestId));
    for (QCoro::Task<> &admit : admits)
        co_await std::move(admit);
}

void GuestLobbyProvider::clearRoom()
{
    // Outdates a load still waiting for its reply, which would otherwise refill the list after the
    // clear.
    ++_generation;
    _roomId.reset();
    _waitingGuests.clear();
    _admitting.clear();
    _rejecting.clear();
    _error.reset();
    _isLoading = false;
    // A pending reload would call loadWaitingGuests and bring back the room just left.
    _reloadTimer->stop();
    emit changed();
}

#include "moc_guest_lobby_provider.cpp"
