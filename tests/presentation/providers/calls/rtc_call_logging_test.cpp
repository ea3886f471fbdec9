// The call holder's console lines: in their own category, in plain words, its
// step-by-step lines debug lines that stay off the terminal unless asked for.
#include "core/logging/log_categories.h"
#include "rtc_call_fixture.h"

#include "console_capture.h"
#include "log_rules.h"
#include "qstring_printer.h"

namespace {

class RtcCallLoggingTest : public RtcCallFixture
{
protected:
    void run(QCoro::Task<> task)
    {
        auto probe = startTask(std::move(task));
        clock().advance(3000);
        ASSERT_TRUE(probe.done());
        probe.rethrowIfFailed();
    }
};

// No emoji, no shouted tags: a line a developer reads like the other layers'.
bool plain(const QString &line)
{
    for (const QChar c : line) {
        if (c.isSurrogate() || (c.unicode() >= 0x2190 && c.unicode() < 0x2c00))
            return false;
    }
    return !line.contains(QLatin1Char('[')) && !line.contains(QStringLiteral("---"));
}

TEST_F(RtcCallLoggingTest, TheMicrophoneToggleWritesDebugLinesOfTheCallsCategory)
{
    EXPECT_STREQ(lcCalls().categoryName(), "quorvelin.calls");
    EXPECT_STREQ(lcMedia().categoryName(), "quorvelin.media");
    ShippedLogRules shipped;
    activeCall("room-1", "chat-1");
    struct Case
    {
        const char *name;
        QString rules;
        bool printed; // on the terminal, else kept for the log file only
    };
    const Case cases[] = {
        { "as shipped", QString(), false },
        { "calls debug on", QStringLiteral("quorvelin.calls.debug=true"), true },
        { "another layer's debug on", QStringLiteral("quorvelin.presentation.debug=true"), false },
        { "calls off", QStringLiteral("quorvelin.calls.*=false"), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QLoggingCategory::setFilterRules(c.rules);
        ConsoleCapture console;
        run(hub->toggleMic());
        const QStringList printed = console.lines.filter(QStringLiteral("toggleMic"));
        const QStringList quiet = console.quietLines.filter(QStringLiteral("toggleMic"));
        EXPECT_EQ(!printed.isEmpty(), c.printed) << console.lines.join('\n').toStdString();
        EXPECT_EQ(quiet.isEmpty(), c.printed) << console.quietLines.join('\n').toStdString();
        for (const QString &line : console.lines + console.quietLines)
            EXPECT_TRUE(plain(line)) << line.toStdString();
    }
}

} // namespace
