/*
 * Watches incoming frames for jumps in two counters and keeps the per-user one in storage.
 * onMessage checks a frame, updates the counters and reports whether something was missed. A
 * raised per-user number only marks a write as pending; a single worker coroutine,
 * drainStorageWork, does the storage calls one after another. reset queues a deletion with the
 * same worker and waits for it, so a deletion and a write never overlap. init should run before
 * the stored number is relied on, since until then the count starts from zero.
 */
#include "core/network/seq_tracker.h"

#include "core/session/session_scope.h"

#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/storage/storage_repository.h"

#include <QCoro/QCoroSignal>
#include <QJsonValue>
#include <QPointer>

#include <limits>
#include <optional>
#include <stdexcept>

namespace {

QString storageKeyText()
{
    return QString::fromLatin1(SeqTracker::storageKey);
}

[[noreturn]] void wrongType(const QString &name, const char *expected)
{
    throw std::runtime_error(
        QStringLiteral("SeqTracker: \"%1\" is not %2").arg(name, QLatin1String(expected)).toStdString());
}

// An integer field; absent or null reads as none. A number with a fraction is
// not an integer (toInteger falls back to its default for those).
std::optional<qint64> integerField(const QJsonObject &object, const QString &name)
{
    const QJsonValue value = object.value(name);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    // A value that is not an integer returns the default, so it gives 0 here and 1 below, which
    // differ; a real 5 gives 5 both times.
    const qint64 number = value.toInteger(0);
    if (number != value.toInteger(1))
        wrongType(name, "an integer");
    return number;
}

// A boolean field; absent or null reads as false.
bool booleanField(const QJsonObject &object, const QString &name)
{
    const QJsonValue value = object.value(name);
    if (value.isUndefined() || value.isNull())
        return false;
    // Numbers and text are not converted: a 1 in place of true is refused.
    if (!value.isBool())
        wrongType(name, "a boolean");
    return value.toBool();
}

} // namespace

SeqTracker::SeqTracker(StorageRepository *storage, QObject *parent)
    : QObject(parent)
    , _storage(storage)
{
}

SeqTracker::~SeqTracker() = default;

QCoro::Task<> SeqTracker::init()
{
    if (_initialized)
        co_return;
    // Set before the read suspends, so a second call made meanwhile returns at once, without
    // waiting for the number to load.
    _initialized = true;
    // The tracker may be destroyed while a coroutine is suspended; members may be touched after a
    // wait only if this pointer is still set.
    QPointer<SeqTracker> self(this);
    std::optional<QString> stored;
    try {
        stored = co_await _storage->read(storageKeyText());
    } catch (...) {
        if (self)
            _initialized = false; // start-up may try again
        throw;
    }
    if (!self)
        co_return;
    // Missing or unparsable text leaves this false and the count unchanged. Frames handled during
    // the read may already have raised the count, hence the comparison below.
    bool ok = false;
    const qint64 loaded = stored ? stored->toLongLong(&ok) : 0;
    // Never below a number already seen.
    if (ok && loaded > _lastUserSeq)
        _lastUserSeq = loaded;
    consolePrint(lcCore(), QStringLiteral("SeqTracker: initialized with last_user_seq=%1").arg(_lastUserSeq));
}

bool SeqTracker::onMessage(const QJsonObject &frame)
{
    // Every field this frame's type looks at is checked before any state
    // changes, so a frame that is dropped as unreadable leaves no trace.
    const std::optional<qint64> userSeq = integerField(frame, QStringLiteral("user_seq"));
    // A missing type reads as empty text and takes the general path at the end.
    const QString type = frame.value(QStringLiteral("type")).toString();
    const QJsonObject payload = frame.value(QStringLiteral("payload")).toObject();

    // Here the server states outright whether a sync is needed, so the answer is its flag and no
    // counters are compared.
    if (type == QLatin1String("sync.status")) {
        const bool needed = booleanField(payload, QStringLiteral("needed"));
        const std::optional<qint64> payloadUserSeq = integerField(payload, QStringLiteral("user_seq"));
        if (userSeq)
            raiseUserSeq(*userSeq);
        if (payloadUserSeq)
            raiseUserSeq(*payloadUserSeq);
        return needed;
    }

    if (type == QLatin1String("heartbeat")) {
        // A frame without a payload object reads as one with neither field.
        const std::optional<qint64> beatUserSeq = integerField(payload, QStringLiteral("user_seq"));
        const std::optional<qint64> beatSeq = integerField(payload, QStringLiteral("seq"));
        // The frame's own number is raised before the payload's is compared, so a payload number
        // no higher than it is not reported as a gap.
        if (userSeq)
            raiseUserSeq(*userSeq);
        if (beatUserSeq && *beatUserSeq > _lastUserSeq) {
            consolePrint(lcCore(),
                QStringLiteral("SeqTracker: heartbeat user_seq gap (heartbeat=%1, local=%2)")
                    .arg(*beatUserSeq)
                    .arg(_lastUserSeq));
            // With 10 held locally and 12 in the heartbeat, the count moves to 12 and the gap is
            // reported once. The link counter is not compared in this case.
            raiseUserSeq(*beatUserSeq);
            return true;
        }
        // A heartbeat repeats the last number; it never starts the count.
        if (beatSeq && _seqSet && *beatSeq != _seq) {
            consolePrint(lcCore(),
                QStringLiteral("SeqTracker: heartbeat seq gap (heartbeat=%1, local=%2)").arg(*beatSeq).arg(_seq));
            // Taking over the server's number keeps the next heartbeat with the same number from
            // reporting this gap again.
            _seq = *beatSeq;
            return true;
        }
        return false;
    }

    // For other frames a jump in the per-user number raises the count silently; only the link
    // counter can reveal a gap.
    const std::optional<qint64> seq = integerField(frame, QStringLiteral("seq"));
    if (userSeq)
        raiseUserSeq(*userSeq);
    if (!seq)
        return false;
    // After 7 only 8 is in order. A 10, or a repeated 7, reports a gap and becomes the new base,
    // so the frame after 10 is expected to be 11.
    if (_seqSet && (_seq == std::numeric_limits<qint64>::max() || *seq != _seq + 1)) {
        consolePrint(
            lcCore(), QStringLiteral("SeqTracker: seq gap detected (expected=%1, got=%2)").arg(_seq + 1).arg(*seq));
        _seq = *seq;
        return true;
    }
    // The first number on a link is accepted whatever it is, because there is nothing to compare
    // it with.
    _seq = *seq;
    _seqSet = true;
    return false;
}

void SeqTracker::onReconnect()
{
    _seq = 0;
    // Without clearing this, the first frame of the new link would be compared with the old link's
    // count and reported as a gap. The per-user number stays.
    _seqSet = false;
    consoleDebug(lcCore(), QStringLiteral("SeqTracker: reconnect — seq reset, user_seq=%1").arg(_lastUserSeq));
}

QCoro::Task<> SeqTracker::reset()
{
    _seq = 0;
    _seqSet = false;
    _lastUserSeq = 0;
    // Drops a write that has not started; one already running is followed by the deletion, which
    // removes what it stored.
    _writePending = false;
    // The ticket tells this call which deletion to wait for. It must be taken before the worker
    // starts, as the worker compares the two counters to find work.
    const quint64 ticket = ++_removalsRequested;
    startStorageWork();

    QPointer<SeqTracker> self(this);
    // The counter is tested before each wait, so a deletion that ended inside startStorageWork is
    // not waited for in vain.
    while (self && _removalsDone < ticket)
        co_await qCoro(this, &SeqTracker::storageOperationFinished);
    if (!self)
        co_return;
    // The kept error belongs to the latest finished deletion, so it is rethrown only if that one
    // carries this ticket.
    if (_removalsDone == ticket && _removalError)
        std::rethrow_exception(_removalError);
    consolePrint(lcCore(), QStringLiteral("SeqTracker: full reset (logout)"));
}

void SeqTracker::raiseUserSeq(qint64 value)
{
    // The number only grows; repeats and late lower numbers cause no write.
    if (value <= _lastUserSeq)
        return;
    _lastUserSeq = value;
    _writePending = true;
    startStorageWork();
}

void SeqTracker::startStorageWork()
{
    // A running worker looks for new work after each operation, so starting a second one is
    // unnecessary and would let operations overlap.
    if (!_storageBusy)
        drainStorageWork(); // runs on by itself; `_storageBusy` tracks it
}

// The one storage worker: a requested deletion first, then the newest number.
// Numbers raised while a write runs are folded into one later write.
QCoro::Task<> SeqTracker::drainStorageWork()
{
    QPointer<SeqTracker> self(this);
    StorageRepository *storage = _storage;
    _storageBusy = true;
    for (;;) {
        if (_removalsDone < _removalsRequested) {
            // Read before the wait: a reset arriving during the deletion gets a higher ticket, for
            // example 2 while 1 runs, and the loop then deletes once more.
            const quint64 ticket = _removalsRequested;
            std::exception_ptr error;
            try {
                co_await storage->remove(storageKeyText());
            } catch (...) {
                error = std::current_exception();
            }
            if (!self)
                co_return;
            // Both fields must be set before the signal, since a waiting reset reads them when it
            // wakes.
            _removalsDone = ticket;
            _removalError = error;
            emit storageOperationFinished();
            continue;
        }
        if (_writePending) {
            // Cleared before the wait so that a raise during the write sets it again. If 5 is
            // being written while 6 and 7 arrive, the next pass writes only 7.
            _writePending = false;
            const qint64 value = _lastUserSeq;
            QString failure;
            try {
                co_await storage->write(storageKeyText(), QString::number(value));
            } catch (const std::exception &e) {
                failure = QString::fromUtf8(e.what());
            } catch (...) {
                failure = QStringLiteral("unknown error");
            }
            if (!self)
                co_return;
            // The number in memory stays raised; the next raise writes again.
            if (!failure.isEmpty())
                consolePrint(lcCore(), QStringLiteral("SeqTracker: failed to store last_user_seq: ") + failure);
            continue;
        }
        break;
    }
    // Nothing suspends between finding no work and this line, so a later raise or reset finds the
    // worker idle and starts it anew.
    _storageBusy = false;
}

void SeqTracker::enrolIn(SessionScope &scope)
{
    // The step captures this tracker and awaits reset, so the stage ends only after the stored
    // number's deletion has ended, and a failed deletion surfaces there.
    _sessionEnrolment = scope.enrol(SessionScope::Stage::sequence, QStringLiteral("SeqTracker"),
        SessionScope::Step([this]() -> QCoro::Task<> { co_await reset(); }));
}

#include "moc_seq_tracker.cpp"
