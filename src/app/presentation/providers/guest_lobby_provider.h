#pragma once

#include "core/events/event_bus.h"
#include "domain/entities/rtc_room.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class AdmitGuestUseCase;
class CallSoundService;
class Clock;
class ListWaitingGuestsUseCase;
class RejectGuestUseCase;
class Timer;

// The guests waiting in the lobby of one room, for its moderators: loaded,
// appended as they knock, reloaded 500 ms after the last lobby change, and
// admitted or rejected one by one or all at once.
class GuestLobbyProvider : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kReloadDelayMs = 500;

    struct UseCases
    {
        std::shared_ptr<AdmitGuestUseCase> admit;
        std::shared_ptr<ListWaitingGuestsUseCase> list;
        std::shared_ptr<RejectGuestUseCase> reject;
    };

    // sounds is never null: the knock of a new guest always plays.
    GuestLobbyProvider(Clock &clock, EventBus &bus, UseCases useCases, std::shared_ptr<CallSoundService> sounds,
        QObject *parent = nullptr);
    ~GuestLobbyProvider() override;

    const std::optional<QString> &roomId() const { return _roomId; }
    const QList<WaitingGuest> &waitingGuests() const { return _waitingGuests; }
    int waitingCount() const { return int(_waitingGuests.size()); }
    bool isLoading() const { return _isLoading; }
    bool isAdmitting(const QString &guestId) const { return _admitting.contains(guestId); }
    bool isRejecting(const QString &guestId) const { return _rejecting.contains(guestId); }
    bool isAnyAdmitting() const { return !_admitting.isEmpty(); }
    const std::optional<QString> &error() const { return _error; }

    [[nodiscard]] QCoro::Task<> loadWaitingGuests(QString roomId);
    [[nodiscard]] QCoro::Task<> admitGuest(QString roomId, QString guestId);
    [[nodiscard]] QCoro::Task<> rejectGuest(QString roomId, QString guestId);
    [[nodiscard]] QCoro::Task<> admitAll(QString roomId);
    void clearRoom();
    void dispose();

signals:
    void changed();

private:
    // Another room's notice is ignored; with no room yet, its room becomes ours.
    bool adopt(const QString &roomId);
    void onGuestWaiting(const QString &roomId, const QString &guestId, const QString &displayName,
        const std::optional<QString> &inviteLabel);
    void onLobbyUpdated(const QString &roomId);
    QCoro::Task<> decide(QString roomId, QString guestId, bool admit);
    void removeGuest(const QString &guestId);

    UseCases _useCases;
    std::shared_ptr<CallSoundService> _sounds;
    std::optional<QString> _roomId;
    QList<WaitingGuest> _waitingGuests;
    bool _isLoading = false;
    QSet<QString> _admitting;
    QSet<QString> _rejecting;
    std::optional<QString> _error;
    Timer *_reloadTimer = nullptr;
    QString _reloadRoomId;
    // Bumped by clearRoom and by each load: a list reply of an older one is dropped.
    quint64 _generation = 0;
    std::vector<EventSubscription> _subscriptions;
    Clock &_clock;
};
