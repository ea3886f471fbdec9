#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>

#include <functional>

namespace local_server {

// Time as the local server sees it. The program runs on the system clock;
// tests hand in one that they move by hand, so heartbeats, code expiry and the
// restore window are checked without waiting.
class ServerClock
{
public:
    using TimerId = quint64;

    virtual ~ServerClock() = default;

    // Current time in UTC.
    virtual QDateTime now() const = 0;
    // Runs `callback` once after `delayMs`.
    virtual TimerId schedule(qint64 delayMs, std::function<void()> callback) = 0;
    virtual void cancel(TimerId id) = 0;
};

class SystemServerClock final : public ServerClock
{
public:
    SystemServerClock() = default;
    ~SystemServerClock() override;

    QDateTime now() const override;
    TimerId schedule(qint64 delayMs, std::function<void()> callback) override;
    void cancel(TimerId id) override;

private:
    QObject _context;
    TimerId _nextId = 1;
    QHash<TimerId, QObject *> _timers;
};

} // namespace local_server
