/*
 * Answers the preview, join, request and cancel calls of an invite flow from scripts a test fills
 * beforehand. A call logs itself, picks its answer, waits, and then either throws or returns the
 * one field of the answer that fits its return type. Previews are looked up by token, while joins,
 * requests and cancels each use up a queue of their own from the front. The answer is picked
 * before the wait, so when calls overlap, the order of calling decides who gets which answer, not
 * the order of finishing.
 */
#pragma once

#include "core/errors/api_exception.h"
#include "core/time/clock.h"
#include "domain/repositories/invite_join_repository.h"

#include <QMap>
#include <QStringList>

#include <deque>
#include <exception>

// The joiner's requests for flow tests: every call is recorded ("preview:T",
// "join:T", "request:T", "cancel:R") and answered from a script, after an
// optional delay on the process clock.
class FakeInviteJoinRepository : public InviteJoinRepository
{
public:
    struct Answer
    {
        SpaceInvitePreview preview {};
        SpaceInviteJoinResult result {};
        SpaceJoinRequest request {};
        std::exception_ptr error {};
        qint64 delayMs = 0;
    };

    static SpaceInvitePreview active(bool requireApproval, const QString &spaceId = QStringLiteral("s9"))
    {
        SpaceInvitePreview preview;
        preview.status = QStringLiteral("active");
        preview.requireApproval = requireApproval;
        SpaceInvitePreviewSpace space;
        space.id = spaceId;
        space.name = QStringLiteral("Дизайн");
        preview.space = space;
        return preview;
    }
    static SpaceInviteJoinResult joined(const QString &spaceId = QStringLiteral("s9"))
    {
        return SpaceInviteJoinResult { QStringLiteral("JOINED"), spaceId, QString(), {} };
    }
    static SpaceInviteJoinResult pending(const QString &requestId, const QString &spaceId = QStringLiteral("s9"))
    {
        return SpaceInviteJoinResult { QStringLiteral("PENDING"), spaceId, requestId, {} };
    }
    // Keeps the type E inside the exception pointer, so a catch clause for that type still matches
    // after the rethrow in wait(). For example, failing(error, 50) throws once delay(50) is over.
    template <typename E> static Answer failing(E error, qint64 delayMs = 0)
    {
        Answer answer;
        answer.error = std::make_exception_ptr(std::move(error));
        answer.delayMs = delayMs;
        return answer;
    }

    QStringList calls;
    // Previews by token; an unscripted token is active without approval.
    QMap<QString, Answer> previews;
    // Consumed in order; when empty the join answers "JOINED", the request "PENDING r1".
    std::deque<Answer> joins, requests, cancels;

    QCoro::Task<SpaceInvitePreview> previewInviteLink(QString token) override
    {
        calls << QStringLiteral("preview:") + token;
        // Looked up, not removed: a second preview of the same token gets the same answer again,
        // error and delay included.
        Answer answer = previews.value(token, Answer { active(false) });
        co_await wait(answer);
        co_return answer.preview;
    }
    QCoro::Task<SpaceInviteJoinResult> joinInviteLink(QString token) override
    {
        calls << QStringLiteral("join:") + token;
        Answer answer = take(joins, Answer { {}, joined() });
        co_await wait(answer);
        co_return answer.result;
    }
    QCoro::Task<SpaceInviteJoinResult> requestInviteJoin(QString token) override
    {
        calls << QStringLiteral("request:") + token;
        Answer answer = take(requests, Answer { {}, pending(QStringLiteral("r1")) });
        co_await wait(answer);
        co_return answer.result;
    }
    QCoro::Task<SpaceJoinRequest> cancelInviteJoinRequest(QString requestId) override
    {
        calls << QStringLiteral("cancel:") + requestId;
        Answer answer = take(cancels, Answer {});
        co_await wait(answer);
        co_return answer.request;
    }

private:
    static Answer take(std::deque<Answer> &queue, Answer fallback)
    {
        if (queue.empty())
            return fallback;
        Answer answer = queue.front();
        queue.pop_front();
        return answer;
    }
    // Takes a copy, so the coroutine owns the delay and the error while it is suspended. The error
    // is thrown only after the delay, and the caller's co_return is then skipped.
    static QCoro::Task<> wait(Answer answer)
    {
        co_await delay(answer.delayMs);
        if (answer.error)
            std::rethrow_exception(answer.error);
    }
};
