#pragma once

#include <QJsonObject>
#include <QObject>

#include "core/events/event_bus.h"
#include <QCoro/QCoroTask>

#include <exception>

class SessionScope;
class StorageRepository;

// Follows the server's two frame counters: "seq", which restarts on every
// link, and "user_seq", which survives links and restarts and is kept in
// storage so the next connect tells the server where the client stopped.
class SeqTracker : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *storageKey = "last_user_seq";

    // `storage` must outlive the tracker.
    explicit SeqTracker(StorageRepository *storage, QObject *parent = nullptr);
    ~SeqTracker() override;

    // Loads the stored per-user number; only the first call does anything.
    [[nodiscard]] QCoro::Task<> init();

    qint64 lastUserSeq() const { return _lastUserSeq; }
    qint64 seq() const { return _seq; }

    // True when frames were missed. Throws std::runtime_error when "seq",
    // "user_seq" or "needed" has the wrong JSON type.
    bool onMessage(const QJsonObject &frame);

    // A new authenticated link: its first "seq" is the new starting point.
    void onReconnect();

    // Sign-out: forgets both numbers and deletes the stored one.
    [[nodiscard]] QCoro::Task<> reset();
    // Makes sign-out reset the tracker.
    void enrolIn(SessionScope &scope);

signals:
    // A storage write or delete of the stored number has ended.
    void storageOperationFinished();

private:
    void raiseUserSeq(qint64 value);
    void startStorageWork();
    QCoro::Task<> drainStorageWork();

    StorageRepository *_storage;
    qint64 _seq = 0;
    bool _seqSet = false;
    qint64 _lastUserSeq = 0;
    bool _initialized = false;

    // Storage of the per-user number runs one operation at a time, so writes
    // finishing out of order can never leave an older number stored, and a
    // write still running cannot undo a reset.
    bool _storageBusy = false;
    bool _writePending = false;
    quint64 _removalsRequested = 0;
    quint64 _removalsDone = 0;
    std::exception_ptr _removalError;
    EventSubscription _sessionEnrolment;
};
