/*
 * Exercises the messenger that carries method calls between the app and host handlers, addressed
 * by channel name. invokeMethod asks the host's handler and ends with a MethodResponse, while
 * sendToApp goes the other way and expects no answer. Delivery in both directions waits for a
 * later turn of the event loop, so the tests must let the loop run before they look at results.
 */
#include "core/platform/method_channel.h"

#include "method_response_printer.h"
#include "qstring_printer.h"
#include "wait.h"

#include <QCoreApplication>
#include <QPoint>
#include <QStringList>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

const QString kChannel = QStringLiteral("test/channel");

class MethodChannelTest : public ::testing::Test
{
protected:
    // Comparing the returned optional directly with a MethodResponse also fails when it is empty;
    // code that reads its value must check it first.
    std::optional<MethodResponse> call(const QString &method, const QVariant &arguments = {})
    {
        return runTask(messenger.invokeMethod(kChannel, method, arguments));
    }

    PlatformMessenger messenger;
    // Members are destroyed in reverse order, so both owners go while the messenger still exists.
    QObject host;
    QObject app;
};

TEST_F(MethodChannelTest, ACallIsAnsweredByTheHostsHandlerOnALaterTurn)
{
    QStringList seen;
    messenger.setMethodHandler(
        kChannel, &host, [&](const QString &method, const QVariant &arguments, MethodReply reply) {
            seen << method;
            if (method == QLatin1String("echo"))
                reply.success(arguments);
            else if (method == QLatin1String("fail"))
                reply.error(QStringLiteral("BAD"), QStringLiteral("went wrong"));
            else
                reply.notImplemented();
        });

    auto probe = startTask(messenger.invokeMethod(kChannel, QStringLiteral("echo"), 7));
    EXPECT_TRUE(seen.isEmpty()) << "the handler ran inside the call";
    ASSERT_TRUE(waitUntil([&] { return probe.done(); }));
    // The argument was an int, but integers cross the channel as 64-bit values, so the echo comes
    // back as qint64.
    EXPECT_EQ(probe.result(), MethodResponse::success(qint64(7)));

    struct Case
    {
        QString method;
        MethodResponse expected;
    };
    const std::vector<Case> cases {
        { QStringLiteral("fail"), MethodResponse::failure(QStringLiteral("BAD"), QStringLiteral("went wrong")) },
        { QStringLiteral("other"), MethodResponse::notImplemented() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method.toStdString());
        EXPECT_EQ(call(c.method), c.expected);
    }
    EXPECT_EQ(seen, (QStringList { "echo", "fail", "other" }));
}

TEST_F(MethodChannelTest, WithoutALiveHandlerEveryMethodIsNotImplemented)
{
    EXPECT_EQ(call(QStringLiteral("anything")), MethodResponse::notImplemented());

    auto owner = std::make_unique<QObject>();
    messenger.setMethodHandler(
        kChannel, owner.get(), [](const QString &, const QVariant &, MethodReply reply) { reply.success(true); });
    EXPECT_TRUE(messenger.hasMethodHandler(kChannel));
    // Destroying the owner is enough to end the registration; later calls get the same answer as
    // on a channel that never had a handler.
    owner.reset();
    EXPECT_FALSE(messenger.hasMethodHandler(kChannel));
    EXPECT_EQ(call(QStringLiteral("anything")), MethodResponse::notImplemented());
}

TEST_F(MethodChannelTest, ValuesCrossInTheCodecsKinds)
{
    QVariant received;
    messenger.setMethodHandler(kChannel, &host, [&](const QString &, const QVariant &arguments, MethodReply reply) {
        received = arguments;
        reply.success(QVariantHash { { QStringLiteral("n"), quint16(3) } });
    });
    // Each entry starts in a type that crossing should change, except the null, which must stay
    // null: integers widen to 64 bits, float becomes double, and string lists and hashes become
    // plain variant lists and maps.
    const QVariantMap sent { { QStringLiteral("int"), 5 }, { QStringLiteral("uint"), 6u },
        { QStringLiteral("float"), 1.5f }, { QStringLiteral("texts"), QStringList { QStringLiteral("a") } },
        { QStringLiteral("hash"), QVariantHash { { QStringLiteral("k"), true } } },
        { QStringLiteral("null"), QVariant() } };

    const auto response = call(QStringLiteral("m"), sent);

    ASSERT_TRUE(response);
    const QVariantMap map = received.toMap();
    EXPECT_EQ(map.value(QStringLiteral("int")).typeId(), QMetaType::LongLong);
    EXPECT_EQ(map.value(QStringLiteral("uint")).typeId(), QMetaType::LongLong);
    EXPECT_EQ(map.value(QStringLiteral("float")).typeId(), QMetaType::Double);
    EXPECT_EQ(map.value(QStringLiteral("texts")), QVariant(QVariantList { QStringLiteral("a") }));
    EXPECT_EQ(map.value(QStringLiteral("hash")).typeId(), QMetaType::QVariantMap);
    EXPECT_TRUE(channel_value::isNull(map.value(QStringLiteral("null"))));
    // The answer goes through the same conversion as the arguments, so the hash arrives as a map
    // and its quint16 as an integer.
    EXPECT_TRUE(channel_value::isMap(response->value()));
    EXPECT_TRUE(channel_value::isInteger(response->value().toMap().value(QStringLiteral("n"))));
}

TEST_F(MethodChannelTest, AnArgumentTheCodecDoesNotCarryIsNeverSent)
{
    int calls = 0;
    messenger.setMethodHandler(kChannel, &host, [&](const QString &, const QVariant &, MethodReply reply) {
        ++calls;
        reply.success();
    });
    auto probe = startTask(messenger.invokeMethod(kChannel, QStringLiteral("m"), QVariant(QPoint(1, 2))));
    // The task has already failed here, before the event loop has had a turn.
    ASSERT_TRUE(probe.failed());
    EXPECT_THROW(probe.rethrowIfFailed(), std::invalid_argument);
    // Gives a call that had been queued by mistake its chance to reach the handler.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

TEST_F(MethodChannelTest, OnlyTheFirstAnswerCountsAndADroppedCallStillEnds)
{
    std::optional<MethodReply> kept;
    messenger.setMethodHandler(kChannel, &host, [&](const QString &method, const QVariant &, MethodReply reply) {
        if (method == QLatin1String("twice")) {
            reply.success(1);
            reply.success(2);
            reply.error(QStringLiteral("LATE"), QStringLiteral("late"));
        } else if (method == QLatin1String("later")) {
            // Copies of a reply share one call: the parameter dies when the handler returns, but
            // the kept copy holds the call open. NO_REPLY is the answer once no copy is left to
            // give one.
            kept = reply;
        }
        // "dropped": the reply goes out of scope unanswered.
    });

    EXPECT_EQ(call(QStringLiteral("twice")), MethodResponse::success(qint64(1)));
    EXPECT_EQ(call(QStringLiteral("dropped")),
        MethodResponse::failure(QStringLiteral("NO_REPLY"), QStringLiteral("The call was dropped without an answer")));

    auto later = startTask(messenger.invokeMethod(kChannel, QStringLiteral("later")));
    ASSERT_TRUE(waitUntil([&] { return kept.has_value(); }));
    EXPECT_FALSE(later.done());
    kept->success(QStringLiteral("now"));
    ASSERT_TRUE(waitUntil([&] { return later.done(); }));
    EXPECT_EQ(later.result(), MethodResponse::success(QStringLiteral("now")));
}

TEST_F(MethodChannelTest, HostCallsReachAppInOrderWhileItsReceiverLives)
{
    QStringList received;
    messenger.setAppHandler(kChannel, &app, [&](const QString &method, const QVariant &argument) {
        received << method + QLatin1Char('=') + argument.toString();
    });

    messenger.sendToApp(kChannel, QStringLiteral("first"), 1);
    messenger.sendToApp(kChannel, QStringLiteral("second"), QStringLiteral("x"));
    // Nothing is delivered inside sendToApp itself, even with a receiver already in place.
    EXPECT_TRUE(received.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received, (QStringList { "first=1", "second=x" }));

    // Only the owner removes its receiver.
    QObject stranger;
    // An empty handler means removal, but it is ignored when it comes from an object that does not
    // own the receiver, so "third" still arrives.
    messenger.setAppHandler(kChannel, &stranger, {});
    messenger.sendToApp(kChannel, QStringLiteral("third"));
    ASSERT_TRUE(waitUntil([&] { return received.size() == 3; }));

    messenger.setAppHandler(kChannel, &app, {});
    messenger.sendToApp(kChannel, QStringLiteral("fourth"));
    // No receiver was ever set on this channel, so the message is simply dropped.
    messenger.sendToApp(QStringLiteral("other/channel"), QStringLiteral("fifth"));
    // Lets queued deliveries run before checking that neither message added to the list.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(received.size(), 3);
}

TEST_F(MethodChannelTest, ACallPendingWhenTheMessengerGoesEndsWithNoReply)
{
    auto doomed = std::make_unique<PlatformMessenger>();
    auto probe = startTask(doomed->invokeMethod(kChannel, QStringLiteral("m")));
    // The call is still queued at this point. The messenger must end it on destruction, or the
    // waiting caller would never resume; an ordinary delivery without a handler would have given
    // notImplemented instead of NO_REPLY.
    doomed.reset();
    ASSERT_TRUE(waitUntil([&] { return probe.done(); }));
    EXPECT_EQ(probe.result().error().code, QStringLiteral("NO_REPLY"));
}

} // namespace
