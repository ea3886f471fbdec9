/*
 * Publishes events on a bus and checks which of them a listener attached to a pane turns into a
 * snack bar in that pane's window. Slash command answers appear under a fixed title, unless the
 * pane is hidden or its scope disowns them, and failed poll votes are reported the same way. The
 * listener has to exist before the event is published. Delivery may take a turn of the event loop,
 * so the tests wait or process events before they look.
 */
#include "domain/events/bot_message_events.h"
#include "domain/events/poll_events.h"
#include "presentation/widgets/bot_content/ephemeral_command_listener.h"
#include "presentation/widgets/ui_kit/snack_bar.h"

#include "wait.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

TEST(EphemeralCommandListenerTest, AnswersShowAsNoticesOnlyWhileThePaneIsShown)
{
    struct Case
    {
        const char *name;
        QString content;
        bool shown;
        QString notice; // empty: no notice
    };
    // The first line of a notice is always the same title. Content of only spaces counts as blank
    // and is replaced by a general "done" text, so the notice never ends in an empty line.
    const std::vector<Case> cases {
        { "the answer's text", "Готово: 3 задачи", true, "Только вы видите это\nГотово: 3 задачи" },
        { "a blank answer", "  ", true, "Только вы видите это\nКоманда выполнена" },
        { "a hidden pane drops it", "Готово", false, "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Bus and window are made anew for each case, so a notice from one case can't be mistaken
        // for the next one's. The bus is declared first and therefore outlives the window.
        EventBus bus;
        QWidget window;
        auto *pane = new QWidget(&window);
        window.resize(600, 400);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        new EphemeralCommandListener(pane, bus);
        // Only the pane is hidden; the window stays visible, so a missing notice is due to the
        // pane.
        if (!c.shown)
            pane->hide();
        SnackBarHost *host = SnackBarHost::of(&window);

        bus.publish<SlashCommandEphemeralEvent>(c.content, QStringLiteral("c-1"), std::nullopt);
        // A notice can be waited for, its absence can't. The hidden case therefore runs the
        // pending events once, giving a wrong notice its chance to appear.
        if (c.shown)
            ASSERT_TRUE(waitUntil([&] { return host->current() != nullptr; }));
        else
            QCoreApplication::processEvents();

        EXPECT_EQ(host->current() ? host->current()->text() : QString(), c.notice);
    }
}

TEST(EphemeralCommandListenerTest, ASecondAnswerReplacesTheFirst)
{
    EventBus bus;
    QWidget pane;
    pane.resize(600, 400);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    new EphemeralCommandListener(&pane, bus);

    bus.publish<SlashCommandEphemeralEvent>(QStringLiteral("first"), QStringLiteral("c-1"), std::nullopt);
    bus.publish<SlashCommandEphemeralEvent>(QStringLiteral("second"), QStringLiteral("c-2"), QStringLiteral("t-1"));
    // The current notice is fetched again on each try, because the first one may still be showing,
    // or be on its way out, when the wait begins.
    ASSERT_TRUE(waitUntil([&] {
        SnackBar *current = SnackBarHost::of(&pane)->current();
        return current && current->text().endsWith(QStringLiteral("second"));
    }));
}

TEST(EphemeralCommandListenerTest, APaneShowsOnlyItsOwnConversationsAnswersAndReportsRefusedVotes)
{
    struct Case
    {
        const char *name;
        QString conversationId;
        std::optional<QString> threadId;
        bool shows;
    };
    // The last row has the right conversation but also a thread, so it fails the `!threadId` half
    // of the predicate below.
    const std::vector<Case> cases {
        { "its conversation", "c-1", std::nullopt, true },
        { "another conversation", "c-2", std::nullopt, false },
        { "a thread of its conversation", "c-1", QStringLiteral("m-9"), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EventBus bus;
        QWidget pane;
        pane.resize(600, 400);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        EphemeralCommandListener::Scope scope;
        // The scope's predicate gets the answer's conversation and thread and decides whether this
        // pane shows it.
        scope.ownsAnswer = [](const QString &conversationId, const std::optional<QString> &threadId) {
            return conversationId == QStringLiteral("c-1") && !threadId;
        };
        new EphemeralCommandListener(&pane, bus, scope);
        bus.publish<SlashCommandEphemeralEvent>(QStringLiteral("answer"), c.conversationId, c.threadId);
        QCoreApplication::processEvents();
        SnackBar *current = SnackBarHost::of(&pane)->current();
        EXPECT_EQ(current != nullptr, c.shows);
    }

    EventBus bus;
    QWidget pane;
    pane.resize(600, 400);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    new EphemeralCommandListener(&pane, bus);
    // The second argument is empty, so the notice falls back to a general explanation under its
    // title.
    bus.publish<PollVoteFailedEvent>(QStringLiteral("p1"), QString());
    ASSERT_TRUE(waitUntil([&] { return SnackBarHost::of(&pane)->current() != nullptr; }));
    EXPECT_EQ(
        SnackBarHost::of(&pane)->current()->text(), QStringLiteral("Опрос не обновлён\nНе удалось обновить опрос"));
}
