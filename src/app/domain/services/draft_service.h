#pragma once

#include "core/session/session_scope.h"

#include <QHash>
#include <QString>

// Per-conversation drafts kept in memory only.
class DraftService
{
public:
    QString draft(const QString &conversationId) const { return _drafts.value(conversationId); }
    void setDraft(const QString &conversationId, const QString &text)
    {
        if (text.isEmpty())
            _drafts.remove(conversationId);
        else
            _drafts.insert(conversationId, text);
    }
    int count() const { return static_cast<int>(_drafts.size()); }
    void clear() { _drafts.clear(); }
    // Makes sign-out forget every draft.
    void enrolIn(SessionScope &scope)
    {
        _sessionEnrolment
            = scope.enrol(SessionScope::Stage::drafts, QStringLiteral("DraftService"), [this] { clear(); });
    }

private:
    QHash<QString, QString> _drafts;
    EventSubscription _sessionEnrolment;
};
