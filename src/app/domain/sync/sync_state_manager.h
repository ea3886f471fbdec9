#pragma once

#include "core/session/session_scope.h"

#include <QDateTime>
#include <QHash>
#include <QString>

// Per-space sync watermarks kept in memory; the catch-up reads and advances
// them, sign-out forgets them.
//
// A watermark is a server time. The client clock may be off, so local times
// are shifted by the offset last seen in a server-stamped reply and moved
// back by a safety margin before they become a watermark (safeServerTime).
class SyncStateManager
{
public:
    // Covers request latency and the server's own clock steps.
    static constexpr qint64 kSafetyMarginMs = 5000;

    std::optional<QDateTime> getLastSyncedAt(const QString &spaceId) const
    {
        auto it = _watermarks.constFind(spaceId);
        if (it == _watermarks.constEnd())
            return std::nullopt;
        return *it;
    }
    void setLastSyncedAt(const QString &spaceId, const QDateTime &at) { _watermarks.insert(spaceId, at); }
    bool hasSyncState(const QString &spaceId) const { return _watermarks.contains(spaceId); }
    bool isEmpty() const { return _watermarks.isEmpty(); }

    // A server-stamped time read from a reply, and the local time it arrived.
    void noteServerTime(const QDateTime &serverTime, const QDateTime &localTime)
    {
        if (serverTime.isValid() && localTime.isValid())
            _serverOffsetMs = localTime.msecsTo(serverTime);
    }
    qint64 serverOffsetMs() const { return _serverOffsetMs; }
    // `localTime` taken before a load started, as a watermark that cannot
    // skip changes made while the load ran.
    QDateTime safeServerTime(const QDateTime &localTime) const
    {
        return localTime.addMSecs(_serverOffsetMs - kSafetyMarginMs);
    }

    // The message catch-up must cover everything since the watermark the
    // space had before the run, not the one the run has just written.
    void beginCatchUp() { _beforeCatchUp = _watermarks; }
    std::optional<QDateTime> getMessageSyncedAt(const QString &spaceId) const
    {
        const QHash<QString, QDateTime> &source = _beforeCatchUp ? *_beforeCatchUp : _watermarks;
        auto it = source.constFind(spaceId);
        if (it == source.constEnd())
            return std::nullopt;
        return *it;
    }

    void clear()
    {
        _watermarks.clear();
        _beforeCatchUp.reset();
        _serverOffsetMs = 0;
    }
    // Makes sign-out forget the watermarks.
    void enrolIn(SessionScope &scope)
    {
        _sessionEnrolment
            = scope.enrol(SessionScope::Stage::syncState, QStringLiteral("SyncStateManager"), [this] { clear(); });
    }

private:
    QHash<QString, QDateTime> _watermarks;
    std::optional<QHash<QString, QDateTime>> _beforeCatchUp;
    qint64 _serverOffsetMs = 0;
    EventSubscription _sessionEnrolment;
};
