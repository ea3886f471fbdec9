#pragma once

#include "core/session/session_scope.h"

#include <QDateTime>
#include <QHash>
#include <QString>

// Per-space sync watermarks kept in memory; the catch-up reads and advances
// them, sign-out forgets them.
class SyncStateManager
{
public:
    std::optional<QDateTime> watermark(const QString &spaceId) const
    {
        auto it = _watermarks.constFind(spaceId);
        if (it == _watermarks.constEnd())
            return std::nullopt;
        return *it;
    }
    void setWatermark(const QString &spaceId, const QDateTime &at) { _watermarks.insert(spaceId, at); }
    bool isEmpty() const { return _watermarks.isEmpty(); }
    void clear() { _watermarks.clear(); }
    // Makes sign-out forget the watermarks.
    void enrolIn(SessionScope &scope)
    {
        _sessionEnrolment
            = scope.enrol(SessionScope::Stage::syncState, QStringLiteral("SyncStateManager"), [this] { clear(); });
    }

private:
    QHash<QString, QDateTime> _watermarks;
    EventSubscription _sessionEnrolment;
};
