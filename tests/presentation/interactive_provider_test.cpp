// The state of bot controls: pending clicks, waits, expired messages and the
// only-you-see replies, over a scripted repository on the virtual clock.

#include "core/errors/api_exception.h"
#include "core/network/network_exception.h"
#include "core/session/session_scope.h"
#include "domain/entities/message.h"
#include "domain/events/bot_message_events.h"
#include "domain/use_cases/integrations/interactive_use_cases.h"
#include "presentation/providers/interactive_provider.h"

#include "task_probe.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace {

// Each post waits 1 s on the clock, then gives the next scripted outcome.
class ScriptedInteractiveRepository : public IntegrationInteractiveRepository
{
public:
    using Outcome = std::function<ButtonClickResponse()>;

    QCoro::Task<ButtonClickResponse> clickButton(ButtonClickRequest request) override
    {
        // The request is recorded before the wait, so a test can count clicks right after starting
        // them, without moving the clock.
        clicks.push_back(request);
        co_return co_await next();
    }
    // Submits take their outcomes from the same queue as clicks, so a test must queue them in the
    // order in which the posts end.
    QCoro::Task<ButtonClickResponse> submitModal(ModalSubmitRequest request) override
    {
        submits.push_back(request);
        co_return co_await next();
    }

    std::deque<Outcome> outcomes;
    std::vector<ButtonClickRequest> clicks;
    std::vector<ModalSubmitRequest> submits;

private:
    QCoro::Task<ButtonClickResponse> next()
    {
        // The wait comes before the outcome is picked. An outcome may therefore be queued while a
        // post is already in flight, and overlapping posts take theirs in the order they wake up.
        co_await delay(1000);
        // With nothing queued, the post gives a default response, so tests that care only about
        // pending state need no script. The outcome is removed before it is run, so one that
        // throws is not used again for the next post.
        Outcome outcome = outcomes.empty() ? Outcome([] { return ButtonClickResponse {}; }) : outcomes.front();
        if (!outcomes.empty())
            outcomes.pop_front();
        co_return outcome();
    }
};

// The error comes in as a reference to the base type and is often a temporary, so a clone is kept
// for later. Raising the clone keeps its real type, which the provider needs to tell the kinds of
// failure apart. The return after it only satisfies the lambda's result type.
ScriptedInteractiveRepository::Outcome failing(const ApiException &error)
{
    return [e = error.clone()]() -> ButtonClickResponse {
        e->raise();
        return {};
    };
}

ScriptedInteractiveRepository::Outcome answering(ButtonClickResponse reply)
{
    return [reply] { return reply; };
}

// The space can be replaced because the provider cannot send a click for a message that has none.
Message botMessage(const QString &id, std::optional<QString> spaceId = QStringLiteral("s1"))
{
    Message::Fields f;
    f.id = id;
    f.conversationId = QStringLiteral("c1");
    f.spaceId = std::move(spaceId);
    return Message(std::move(f));
}

// The token is built from the action id, "a" giving "sig-a", so a test can see which control's
// token was sent.
InteractiveElement button(const QString &actionId)
{
    InteractiveElement element;
    element.type = QStringLiteral("button");
    element.actionId = actionId;
    element.signedToken = QStringLiteral("sig-") + actionId;
    return element;
}

// A leading "!" marks an error reply, which lets one string comparison check the text, the kind
// and the order.
QStringList texts(const QList<InteractiveEphemeral> &replies)
{
    QStringList out;
    for (const InteractiveEphemeral &reply : replies)
        out << (reply.isError ? QStringLiteral("!") : QString()) + reply.text;
    return out;
}

class InteractiveProviderTest : public ::testing::Test
{
protected:
    // The provider is a plain member and is built from the clock, the bus and the repository, so
    // these are declared before it. The virtual clock must be installed first, or
    // Clock::instance() would not be the one that the tests move.
    InteractiveProviderTest()
        : provider(Clock::instance(), std::make_shared<ClickInteractiveElementUseCase>(repository), bus,
            std::make_shared<SubmitInteractiveModalUseCase>(repository))
    {
        provider.enrolIn(scope);
    }

    // Clicks and lets the post end.
    std::optional<ModalOpenPayload> click(const QString &messageId, const QString &actionId)
    {
        auto probe = startTask(provider.activateElement(button(actionId), botMessage(messageId)));
        // The scripted repository waits exactly this long, so the post has ended when the call
        // returns.
        time.clock.advance(1000);
        EXPECT_TRUE(probe.done());
        // An unfinished task and a click that opened no form both come out as an empty value here,
        // so the check above is what tells them apart.
        return probe.value().value_or(std::nullopt);
    }

    ScopedVirtualClock time;
    EventBus bus;
    SessionScope scope;
    std::shared_ptr<ScriptedInteractiveRepository> repository = std::make_shared<ScriptedInteractiveRepository>();
    InteractiveProvider provider;
};

TEST_F(InteractiveProviderTest, EachFailureBecomesItsReplyAndSomeAWaitOrAnExpiredMessage)
{
    // A cooldown of 0 means that the control can be used again at once.
    struct Case
    {
        const char *name;
        ScriptedInteractiveRepository::Outcome outcome;
        QString reply;
        qint64 cooldownMs;
        bool stale;
    };
    // The two 429 rows show where the wait comes from: a given 5 s is used as it is, and without
    // one the provider falls back to 60 s. The 418 and "other kind" rows show that a failure
    // without a wording of its own displays the exception's text.
    const std::vector<Case> cases {
        { "429 with 5 s", failing(RateLimitException::tooManyRequests(std::nullopt, Seconds(5))),
            "!Слишком много нажатий, подождите 5с.", 5000, false },
        { "429 without a wait", failing(RateLimitException::tooManyRequests()),
            "!Слишком много нажатий, подождите 60с.", 60000, false },
        { "400", failing(HttpApiException("HTTP 400", 400)), "!Ошибка запроса, попробуйте позже.", 0, false },
        { "401", failing(HttpApiException("HTTP 401", 401)), "!Сессия истекла, войдите снова.", 0, false },
        { "403", failing(HttpApiException("HTTP 403", 403)), "!Нет прав для этого действия.", 0, false },
        { "409", failing(HttpApiException("HTTP 409", 409)), "!Интерактив временно недоступен.", 0, false },
        { "410", failing(HttpApiException("HTTP 410", 410)), "!Действие больше недоступно.", 0, true },
        { "503", failing(HttpApiException("HTTP 503", 503)), "!Сервис временно недоступен.", 0, false },
        { "502", failing(HttpApiException("HTTP 502", 502)), "!Произошла ошибка.", 0, false },
        { "418", failing(HttpApiException("HTTP 418", 418)), "!HTTP 418", 0, false },
        { "no connection", failing(NetworkException("Network error: refused")), "!Нет соединения, попробуйте ещё раз.",
            0, false },
        { "time-out", failing(TimeoutException("HTTP /x timed out", Millis(45000))),
            "!Нет соединения, попробуйте ещё раз.", 0, false },
        { "other kind", failing(UnknownApiException("Integration REST request failed: x")),
            "!Integration REST request failed: x", 0, false },
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row uses a message of its own, "m1", "m2" and so on, so that replies, waits and
        // expiry from one row do not reach the next.
        const QString id = QStringLiteral("m%1").arg(++index);
        repository->outcomes.push_back(c.outcome);
        EXPECT_FALSE(click(id, "go"));
        EXPECT_EQ(texts(provider.ephemeralsFor(id)), QStringList { c.reply });
        EXPECT_EQ(provider.isMessageStale(id), c.stale);
        EXPECT_FALSE(provider.isActionPending(id, "go"));
        EXPECT_EQ(provider.isActionCoolingDown(id, "go"), c.cooldownMs > 0);
        if (c.cooldownMs > 0) {
            // The count is taken after the first click, so the comparison below covers only the
            // click made during the wait.
            const size_t sent = repository->clicks.size();
            startTask(provider.activateElement(button("go"), botMessage(id)));
            EXPECT_EQ(repository->clicks.size(), sent) << "a cooling control sends nothing";
            // The wait belongs to one control, so another action on the same message is not held
            // back.
            EXPECT_TRUE(provider.isActionCoolingDown(id, "other") == false);
            // Checks the exact edge of the wait. In the 5 s row the control still cools at 4999 ms
            // and is free at 5000 ms.
            time.clock.advance(c.cooldownMs - 1);
            EXPECT_TRUE(provider.isActionCoolingDown(id, "go"));
            time.clock.advance(1);
            EXPECT_FALSE(provider.isActionCoolingDown(id, "go"));
        }
    }
}

// The pending state is kept per message and action together. The same action on another message
// and another action on the same message must both go through.
TEST_F(InteractiveProviderTest, PendingBlocksTheSameControlOnly)
{
    int notifications = 0;
    QObject::connect(&provider, &InteractiveProvider::changed, [&] { ++notifications; });
    auto first = startTask(provider.activateElement(button("a"), botMessage("m1")));
    EXPECT_TRUE(provider.isActionPending("m1", "a"));
    EXPECT_EQ(notifications, 1);
    // The repeated click ends at once, although the clock has not moved and the first click is
    // still waiting.
    auto again = startTask(provider.activateElement(button("a"), botMessage("m1")));
    EXPECT_TRUE(again.done());
    auto sibling = startTask(provider.activateElement(button("b"), botMessage("m1")));
    auto otherMessage = startTask(provider.activateElement(button("a"), botMessage("m2")));
    // The three posts are the first click, its sibling and the one on the other message. The
    // repeat added none.
    EXPECT_EQ(repository->clicks.size(), 3u);
    time.clock.advance(1000);
    EXPECT_TRUE(first.done() && sibling.done() && otherMessage.done());
    EXPECT_FALSE(provider.isActionPending("m1", "a"));
    EXPECT_EQ(repository->clicks.front().signedToken, "sig-a");
    // A plain button has no choice to report, so the request carries no selected value.
    EXPECT_FALSE(repository->clicks.front().selectedValue);
}

TEST_F(InteractiveProviderTest, RepliesKeepTheTwoNewestAndShowARepeatOnce)
{
    const auto network = failing(NetworkException("down"));
    const auto refused = failing(HttpApiException("HTTP 403", 403));
    // Three equal failures in a row must leave one line, not two, although the limit would allow
    // two.
    for (const auto &outcome : { network, network, network })
        repository->outcomes.push_back(outcome);
    for (int i = 0; i < 3; ++i)
        click("m1", "go");
    EXPECT_EQ(texts(provider.ephemeralsFor("m1")), QStringList { "!Нет соединения, попробуйте ещё раз." });
    // Here a different reply stands between two equal ones. Network, refused, network ends as
    // refused and then network: the repeated text is shown in the newest place and not in its
    // first one.
    for (const auto &outcome : { network, refused, network })
        repository->outcomes.push_back(outcome);
    for (int i = 0; i < 3; ++i)
        click("m2", "go");
    EXPECT_EQ(texts(provider.ephemeralsFor("m2")),
        (QStringList { "!Нет прав для этого действия.", "!Нет соединения, попробуйте ещё раз." }));

    // One response can give two replies: its text comes first as a normal line, then its error
    // marked as one. The second response is refused but has no text of any kind, and it adds no
    // line.
    repository->outcomes.push_back(answering(ButtonClickResponse { false, QStringLiteral("Принято"), {}, "Сбой" }));
    repository->outcomes.push_back(answering(ButtonClickResponse { false, {}, {}, {} }));
    click("m3", "go");
    click("m3", "go");
    EXPECT_EQ(texts(provider.ephemeralsFor("m3")), (QStringList { "Принято", "!Сбой" }));
}

TEST_F(InteractiveProviderTest, AMessageWithoutASpaceSendsNothing)
{
    // A space id made only of blanks counts as missing. The task ends without the clock moving,
    // since no post is made, and the user gets an error line.
    auto probe = startTask(provider.activateElement(button("go"), botMessage("m1", QStringLiteral("  "))));
    EXPECT_TRUE(probe.done());
    EXPECT_TRUE(repository->clicks.empty());
    EXPECT_EQ(texts(provider.ephemeralsFor("m1")), QStringList { "!Не удалось выполнить действие: нет space_id." });
}

TEST_F(InteractiveProviderTest, FormsOpenFromClicksOnlyAndSubmitReportsAnAnswer)
{
    const ModalOpenPayload form { "f1", ModalSchema { "Деплой", "Отправить", "Отмена", {} } };
    // The form in the answer to a click is handed back to the caller, who passes it on to
    // submitModal.
    repository->outcomes.push_back(answering(ButtonClickResponse { true, {}, form, {} }));
    const std::optional<ModalOpenPayload> opened = click("m1", "go");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->token, "f1");

    // The answer is marked as not successful and even carries a form, yet the submit below gives
    // true: the result says that the server answered, not that it agreed. A submit returns only
    // that flag, so this form opens nothing.
    repository->outcomes.push_back(answering(ButtonClickResponse { false, QStringLiteral("Запущено"), form, {} }));
    auto submitted
        = startTask(provider.submitModal("m1", *opened, ModalFormValues { { "env", QStringLiteral("prod") } }));
    time.clock.advance(1000);
    EXPECT_EQ(submitted.value(), std::optional<bool>(true));
    EXPECT_EQ(repository->submits.back().values.value("env").toString(), "prod");

    repository->outcomes.push_back(failing(RateLimitException::tooManyRequests(std::nullopt, Seconds(5))));
    auto limited = startTask(provider.submitModal("m1", *opened, {}));
    time.clock.advance(1000);
    // A failed post gives false inside the filled optional, which differs from a task that has not
    // ended.
    EXPECT_EQ(limited.value(), std::optional<bool>(false));
    EXPECT_EQ(
        texts(provider.ephemeralsFor("m1")), (QStringList { "Запущено", "!Слишком много нажатий, подождите 5с." }));
    // A form's wait is its own: the message's controls stay usable.
    EXPECT_FALSE(provider.isActionCoolingDown("m1", "go"));
}

TEST_F(InteractiveProviderTest, EditsAndDeletesForgetTheirMessageAndSignOutForgetsAll)
{
    // The outcomes match the three clicks below in order: "m1" expires, while "m2" and "m3" each
    // start a wait of 30 s.
    repository->outcomes.push_back(failing(HttpApiException("HTTP 410", 410)));
    repository->outcomes.push_back(failing(RateLimitException::tooManyRequests(std::nullopt, Seconds(30))));
    repository->outcomes.push_back(failing(RateLimitException::tooManyRequests(std::nullopt, Seconds(30))));
    click("m1", "go");
    click("m2", "go");
    click("m3", "go");
    bus.publish<InteractiveMessageReplacedEvent>(QStringLiteral("m1"), QStringLiteral("c1"));
    bus.publish<InteractiveMessageDeletedEvent>(QStringLiteral("m2"), QStringLiteral("c1"));
    // Each click moved the clock by 1 s, so both waits are far from over here. If "m2" is free
    // again, it is because of the delete event and not because its time ran out.
    time.clock.settle();
    EXPECT_FALSE(provider.isMessageStale("m1"));
    EXPECT_TRUE(provider.ephemeralsFor("m1").isEmpty());
    EXPECT_FALSE(provider.isActionCoolingDown("m2", "go"));
    // "m3" had no event, so its wait must remain. This shows that the events clear one message and
    // not the whole state.
    EXPECT_TRUE(provider.isActionCoolingDown("m3", "go"));

    // Sign-out, with a click still in flight whose answer must not come back.
    repository->outcomes.push_back(answering(ButtonClickResponse { true, QStringLiteral("Старый ответ"), {}, {} }));
    auto late = startTask(provider.activateElement(button("b"), botMessage("m4")));
    auto cleared = startTask(scope.clearAll());
    // Settling does not pass the second that the click still needs, so sign-out has to finish
    // while the post is in flight.
    time.clock.settle();
    EXPECT_TRUE(cleared.succeeded());
    EXPECT_FALSE(provider.isActionCoolingDown("m3", "go"));
    EXPECT_TRUE(provider.ephemeralsFor("m3").isEmpty());
    EXPECT_FALSE(provider.isActionPending("m4", "b"));
    // Now the old answer arrives. Its task ends, but the text it carries must not appear under
    // "m4".
    time.clock.advance(1000);
    EXPECT_TRUE(late.done());
    EXPECT_TRUE(provider.ephemeralsFor("m4").isEmpty());
    // The 30 s wait of "m3" would still be running at this point, so a count of zero shows that
    // sign-out also cancelled the timers and did not just forget the entries.
    EXPECT_EQ(time.clock.pendingTimers(), 0);
}

} // namespace
