// The queue of outgoing work: which steps each state takes, what a failure
// records of its error, how items move and leave, and the checks a message
// passes before it goes.
#include "core/network/network_exception.h"
#include "domain/errors/auth_exception.h"
#include "domain/outgoing/message_checks.h"
#include "domain/outgoing/outgoing_queue.h"

#include <gtest/gtest.h>

#include <QObject>

#include <memory>

using namespace std::chrono_literals;

namespace {

// The dash stands for an empty optional, a step the state does not take, and lets such cells sit
// in the same list as state names.
QString stateName(std::optional<OutgoingState> state)
{
    return state ? outgoingStateName(*state) : QStringLiteral("-");
}

QString fateName(OutgoingFate fate)
{
    // There is no default branch, so compilers that check enum switches can point out a fate added
    // later without a name here.
    switch (fate) {
    case OutgoingFate::neverLeft:
        return QStringLiteral("neverLeft");
    case OutgoingFate::maybeStored:
        return QStringLiteral("maybeStored");
    case OutgoingFate::refused:
        return QStringLiteral("refused");
    }
    return QStringLiteral("?");
}

} // namespace

// Rows: the state an item is in; columns: upload, progress, send, confirm,
// fail, restart; "-": the step is ignored.
TEST(OutgoingQueueTest, TransitionTable)
{
    using S = OutgoingState;
    // The order must match the columns of every row below, because results are compared by
    // position.
    const OutgoingStep steps[] = { OutgoingStep::upload, OutgoingStep::progress, OutgoingStep::send,
        OutgoingStep::confirm, OutgoingStep::fail, OutgoingStep::restart };
    // A drafted item may go straight to sent, which is how a message without an upload travels.
    // Uploading answers progress with uploading, a step that is taken and differs from "-". Once
    // confirmed or failed, an item accepts nothing but a restart.
    const struct
    {
        S from;
        QStringList to;
    } rows[] = {
        { S::drafted, { "uploading", "-", "sent", "-", "failed", "drafted" } },
        { S::uploading, { "-", "uploading", "sent", "-", "failed", "drafted" } },
        { S::sent, { "-", "-", "-", "confirmed", "failed", "drafted" } },
        { S::confirmed, { "-", "-", "-", "-", "-", "drafted" } },
        { S::failed, { "-", "-", "-", "-", "-", "drafted" } },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(stateName(row.from).toStdString());
        QStringList got;
        // The table is asked directly, without a queue or an item, so neither stored items nor
        // signals play a part in this test.
        for (const OutgoingStep step : steps)
            got << stateName(OutgoingQueue::next(row.from, step));
        // Comparing the whole row at once shows every wrong cell of that state in one failure.
        EXPECT_EQ(got, row.to);
    }
}

// What a failure keeps of its error: the kind, the message the user sees, and
// whether a send may have reached the server anyway.
TEST(OutgoingQueueTest, FailuresKeepTheKindTheTextAndTheFate)
{
    const struct
    {
        const char *name;
        // Held through a pointer to the common base so that different exception types fit one
        // column; clone gives each row its own copy.
        ApiExceptionPtr error;
        ErrorKind kind;
        QString text;
        // Not derivable from the kind alone: both network rows share a kind, yet the one raised
        // before sending is neverLeft and the other is maybeStored, as a timeout is.
        OutgoingFate fate;
    } cases[] = {
        { "offline before sending", NetworkException::beforeSending("Нет соединения с сервером").clone(),
            ErrorKind::network, "Нет соединения с сервером", OutgoingFate::neverLeft },
        { "link lost while waiting", NetworkException("Connection error").clone(), ErrorKind::network,
            "Connection error", OutgoingFate::maybeStored },
        { "no answer", TimeoutException("slow", 45s).clone(), ErrorKind::timeout, "slow", OutgoingFate::maybeStored },
        { "server's refusal", UnknownApiException("nope").withKind(ErrorKind::refused).clone(), ErrorKind::refused,
            "nope", OutgoingFate::refused },
        { "own check", ValidationException("Message must contain either text or attachments").clone(),
            ErrorKind::invalid, "Message must contain either text or attachments", OutgoingFate::refused },
        { "too large",
            ValidationException("Размер файла не может превышать 1.0 MB").withKind(ErrorKind::tooLarge).clone(),
            ErrorKind::tooLarge, "Размер файла не может превышать 1.0 MB", OutgoingFate::refused },
        { "signed out", AuthException::unauthorized().clone(), ErrorKind::unauthorised,
            "Unauthorized. Please login again.", OutgoingFate::refused },
        { "rate limited", RateLimitException::tooManyRequests().clone(), ErrorKind::rateLimited,
            "Too many requests. Please try again later.", OutgoingFate::refused },
        { "unreadable reply", UnknownApiException("Failed to send message: x").withKind(ErrorKind::badReply).clone(),
            ErrorKind::badReply, "Failed to send message: x", OutgoingFate::refused },
        { "recipient gone", RecipientDeletedException("c-1").clone(), ErrorKind::refused,
            "recipient deleted their account", OutgoingFate::refused },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const OutgoingFailure failure = OutgoingFailure::of(*c.error);
        // Compared by name so that a mismatch prints words instead of bare enum numbers.
        EXPECT_EQ(errorKindName(failure.kind), errorKindName(c.kind));
        EXPECT_EQ(failure.text, c.text);
        EXPECT_EQ(fateName(failure.fate), fateName(c.fate));
    }
}

// A file from its draft to its confirmation, and a message that fails: every
// step is announced, a late step changes nothing, a confirmed item leaves.
TEST(OutgoingQueueTest, ItemsMoveOnlyAsTheTableSaysAndConfirmedOnesLeave)
{
    OutgoingQueue queue;
    QStringList seen;
    // With no context object the lambda runs directly inside the emitting call, so the list is
    // already up to date when a queue method returns. It records the state but not the progress
    // value.
    QObject::connect(&queue, &OutgoingQueue::changed,
        [&](const OutgoingItem &item) { seen << item.localId + QLatin1Char(':') + stateName(item.state); });

    queue.draft("att-1", OutgoingItem::Kind::file, "c-1");
    // A drafted item has no progress step, so the result is empty and nothing is announced.
    EXPECT_FALSE(queue.progress("att-1", 0.5)) << "no progress before the file id";
    // Moves the item to uploading and stores the file id, which makes the same progress call
    // succeed below.
    const auto reserved = queue.upload("att-1", "f-1", "image");
    ASSERT_TRUE(reserved);
    EXPECT_EQ(reserved->fileId, QStringLiteral("f-1"));
    EXPECT_EQ(queue.progress("att-1", 0.5)->progress, 0.5);
    EXPECT_TRUE(queue.send("att-1"));
    // The item is returned because it has left the queue by then and can no longer be looked up.
    const auto confirmed = queue.confirm("att-1");
    ASSERT_TRUE(confirmed);
    // Confirming sets the progress to full, although the last reported value was 0.5.
    EXPECT_EQ(confirmed->progress, 1.0);
    EXPECT_FALSE(queue.contains("att-1"));
    EXPECT_FALSE(queue.fail("att-1", {})) << "gone";

    queue.draft("local_1", OutgoingItem::Kind::message, "c-1");
    EXPECT_TRUE(queue.send("local_1"));
    EXPECT_TRUE(queue.fail("local_1", OutgoingFailure { ErrorKind::timeout, "slow", OutgoingFate::maybeStored }));
    EXPECT_FALSE(queue.confirm("local_1", "m-9")) << "a late reply does not revive a failed send";
    // Unlike a confirmed item, a failed one stays in the queue, so its error can still be read and
    // it can be drafted again.
    ASSERT_TRUE(queue.item("local_1"));
    EXPECT_EQ(queue.item("local_1")->failure->text, QStringLiteral("slow"));

    // Drafting again starts over under the same id.
    queue.draft("local_1", OutgoingItem::Kind::message, "c-1");
    EXPECT_EQ(queue.item("local_1")->state, OutgoingState::drafted);
    EXPECT_FALSE(queue.item("local_1")->failure);

    // Each accepted step adds one entry, which is why uploading appears twice: once for the file
    // id and once for the progress. The refused progress, fail and confirm calls add none. The
    // outer parentheses keep the macro from splitting the list at its commas.
    EXPECT_EQ(seen,
        (QStringList { "att-1:drafted", "att-1:uploading", "att-1:uploading", "att-1:sent", "att-1:confirmed",
            "local_1:drafted", "local_1:sent", "local_1:failed", "local_1:drafted" }));
}

// A holder's items go when it asks or when it is destroyed; others stay.
TEST(OutgoingQueueTest, AnOwnersItemsLeaveWithIt)
{
    OutgoingQueue queue;
    // Held by a unique_ptr so that the owner can be destroyed in the middle of the test, while the
    // queue lives on.
    auto first = std::make_unique<QObject>();
    QObject second;
    queue.draft("a", OutgoingItem::Kind::message, "c-1", first.get());
    queue.draft("b", OutgoingItem::Kind::message, "c-1", &second);
    // Drafted without an owner, so neither way of removing owned items may touch it.
    queue.draft("f", OutgoingItem::Kind::file, "c-1");
    EXPECT_EQ(queue.itemsOwnedBy(first.get()).size(), 1);
    // Destroying the owner is enough to remove its item; the queue is not called here.
    first.reset();
    EXPECT_FALSE(queue.contains("a"));
    // This owner is still alive, so its item goes by request rather than by destruction.
    queue.forgetOwnedBy(&second);
    EXPECT_FALSE(queue.contains("b"));
    EXPECT_TRUE(queue.contains("f"));
    // Three drafted, one gone with its owner and one forgotten, leaves one.
    EXPECT_EQ(queue.size(), 1);
}

// One rule for the composer and the use cases; each words it its own way.
TEST(MessageChecksTest, OneRuleTwoWordings)
{
    using P = MessageChecks::Problem;
    const QString longest(4000, QLatin1Char('a'));
    const struct
    {
        const char *name;
        QString text;
        // The rule needs to know just whether there are attachments, not which ones.
        bool attachments;
        // An empty optional means the message may go.
        std::optional<P> problem;
    } sends[] = {
        { "text", "hi", false, std::nullopt },
        { "spaces only", " \n ", false, P::empty },
        { "spaces with an attachment", " ", true, std::nullopt },
        { "the longest text", longest, false, std::nullopt },
        { "one more", longest + "a", true, P::tooLong },
        { "spaces count towards the length", longest + " ", false, P::tooLong },
    };
    for (const auto &c : sends) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MessageChecks::checkSend(c.text, c.attachments), c.problem);
    }
    // For an edit the flag alone decides whether blank text is accepted, and the refusal is a
    // separate problem from that of a blank send, so it can have its own wording.
    EXPECT_EQ(MessageChecks::checkEdit(" ", false), P::emptyEdit);
    EXPECT_EQ(MessageChecks::checkEdit(" ", true), std::nullopt);
    EXPECT_EQ(MessageChecks::checkEdit("x", false), std::nullopt);

    // The use cases return these same texts in their ValidationException, so changing one here
    // also changes what their tests expect.
    EXPECT_EQ(MessageChecks::refusalText(P::empty), "Message must contain either text or attachments");
    EXPECT_EQ(MessageChecks::refusalText(P::tooLong), "Message text is too long (max 4000 characters)");
    EXPECT_EQ(MessageChecks::refusalText(P::emptyEdit), "Сообщение должно содержать текст или вложения");
    // A blank message gives the composer no notice at all, while the use case answers it with an
    // error text.
    EXPECT_EQ(MessageChecks::composerNotice(P::empty), QString());
    // The current length is passed in because the notice shows it next to the limit: 4001 becomes
    // "4001/4000".
    EXPECT_EQ(MessageChecks::composerNotice(P::tooLong, 4001), "Сообщение слишком длинное (4001/4000 символов)");
    EXPECT_EQ(MessageChecks::composerNotice(P::emptyEdit), "Сообщение должно содержать текст или вложения");
}
