/*
 * Plays the meme catalogue from one queue of answers per call type. A method builds a Call, and
 * next() logs it and takes the oldest answer for its type; the method then waits out the delay and
 * returns the part of the answer it needs. Both the logging and the taking happen before the first
 * suspension, so overlapping calls are matched to answers in the order they were made, even when a
 * later one has the shorter delay and finishes first.
 */
#pragma once

#include "core/errors/api_exception.h"
#include "domain/repositories/meme_repository.h"
#include "virtual_clock.h"

#include <QHash>
#include <QList>

#include <optional>

// The catalogue as a test scripts it: every call is recorded; each answer
// comes after its delay on the process clock (one loop turn when none), so
// tests decide in which order overlapping replies land. Unscripted calls
// get an empty page, no items, and the flipped favourite.
class FakeMemeRepository : public MemeRepository
{
public:
    struct Call
    {
        QString type; // "trending", "search", "recent", "categories", "favorite", "usage"
        QString contentType;
        QString query;
        int page = 0;
        QString itemId;
    };
    struct Answer
    {
        qint64 delayMs = 0;
        MemePageResult page {};
        std::optional<bool> favorite {};
        ApiExceptionPtr error {};
    };

    QList<Call> calls;
    QHash<QString, QList<Answer>> answers;

    // Appends to the queue of that type: two answers for "search" serve the next two searches in
    // turn, and a third search gets a default Answer.
    void answer(const QString &type, Answer answer) { answers[type].append(std::move(answer)); }
    int count(const QString &type) const
    {
        int n = 0;
        for (const Call &call : calls)
            n += call.type == type ? 1 : 0;
        return n;
    }
    // The page number and hasMore are passed through, not worked out from ids. With ids a and b,
    // and b in favorites, the items are titled "title a" and "title b" and only b is marked as
    // favourite.
    static MemePageResult pageOf(const QStringList &ids, int page, bool hasMore, const QStringList &favorites = {})
    {
        MemePageResult result;
        for (const QString &id : ids) {
            ContentItem::Fields f;
            f.id = id;
            f.title = QStringLiteral("title ") + id;
            f.isFavorite = favorites.contains(id);
            result.items.append(ContentItem(std::move(f)));
        }
        result.page = page;
        result.hasMore = hasMore;
        return result;
    }

    QCoro::Task<QList<ContentItem>> getRecent(QString contentType) override
    {
        const Answer a = next({ QStringLiteral("recent"), contentType, {}, 0, {} });
        co_await wait(a.delayMs);
        raiseIfFailed(a);
        co_return a.page.items;
    }
    QCoro::Task<QList<MemeCategory>> getCategories(QString contentType) override
    {
        // Only the delay and the error of a "categories" answer count, as the list returned is
        // always empty.
        const Answer a = next({ QStringLiteral("categories"), contentType, {}, 0, {} });
        co_await wait(a.delayMs);
        raiseIfFailed(a);
        co_return QList<MemeCategory> {};
    }
    QCoro::Task<MemePageResult> getTrending(QString contentType, int page) override
    {
        const Answer a = next({ QStringLiteral("trending"), contentType, {}, page, {} });
        co_await wait(a.delayMs);
        raiseIfFailed(a);
        co_return a.page;
    }
    QCoro::Task<MemePageResult> search(QString contentType, QString query, int page) override
    {
        const Answer a = next({ QStringLiteral("search"), contentType, query, page, {} });
        co_await wait(a.delayMs);
        raiseIfFailed(a);
        co_return a.page;
    }
    QCoro::Task<bool> toggleFavorite(QString itemId) override
    {
        const Answer a = next({ QStringLiteral("favorite"), {}, {}, 0, itemId });
        co_await wait(a.delayMs);
        raiseIfFailed(a);
        // Without a scripted value the toggle reports true, whatever the item's state was before.
        co_return a.favorite.value_or(true);
    }
    QCoro::Task<> recordUsage(QString itemId) override
    {
        const Answer a = next({ QStringLiteral("usage"), {}, {}, 0, itemId });
        co_await wait(a.delayMs);
    }

private:
    Answer next(Call call)
    {
        // Copied first because call is moved into the log on the next line, while the type is
        // still needed as the key of the queue.
        const QString type = call.type;
        calls.append(std::move(call));
        QList<Answer> &queue = answers[type];
        return queue.isEmpty() ? Answer {} : queue.takeFirst();
    }
    static QCoro::Task<> wait(qint64 ms) { co_await delay(ms); }
    static void raiseIfFailed(const Answer &a)
    {
        if (a.error)
            a.error->raise();
    }
};
