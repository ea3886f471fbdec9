#include "core/async/task_launcher.h"

#include "console_capture.h"
#include "core/errors/api_exception.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <coroutine>
#include <memory>
#include <optional>
#include <stdexcept>

namespace {

// Holds a coroutine until the test opens it, so a launched task is still
// pending while the test destroys its owner.
class Gate
{
public:
    // The coroutine machinery may copy what it awaits, so the waiter lives in the gate.
    struct Waiting
    {
        Gate *gate;
        bool await_ready() const noexcept { return gate->_open; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { gate->_waiter = waiter; }
        void await_resume() const noexcept { }
    };
    Waiting wait() { return Waiting { this }; }

    void open()
    {
        _open = true;
        if (auto waiter = std::exchange(_waiter, {}))
            waiter.resume();
    }

private:
    bool _open = false;
    std::coroutine_handle<> _waiter;
};

enum class Ending { value, runtimeError, apiError, notAnException };

QCoro::Task<int> work(Gate *gate, Ending ending)
{
    if (gate)
        co_await gate->wait();
    switch (ending) {
    case Ending::value:
        co_return 42;
    case Ending::runtimeError:
        throw std::runtime_error("disk full");
    case Ending::apiError:
        throw UnknownApiException(QStringLiteral("no route"));
    case Ending::notAnException:
        throw 7;
    }
    co_return 0;
}

struct LaunchCase
{
    const char *name;
    Ending ending;
    bool suspends; // resumes later, or ends before launchTask returns
    bool ownerDestroyed; // the owner goes away while the task is suspended
    std::optional<int> continuedWith;
    const char *logged; // the log line, or nullptr for none
};

class TaskLauncherTest : public ::testing::TestWithParam<LaunchCase>
{
};

TEST_P(TaskLauncherTest, EndsAsExpected)
{
    const LaunchCase &c = GetParam();
    ConsoleCapture console;
    Gate gate;
    // A class of its own in the log line; touching it after deletion is what
    // the sanitizer build would catch.
    auto owner = std::make_unique<QTimer>();
    std::optional<int> continuedWith;
    QTimer *raw = owner.get();
    launchTask(owner.get(), work(c.suspends ? &gate : nullptr, c.ending), "Loading members", [&, raw](int value) {
        raw->setInterval(value);
        continuedWith = value;
    });
    if (c.ownerDestroyed)
        owner.reset();
    gate.open();

    EXPECT_EQ(continuedWith, c.continuedWith);
    const QStringList lines = console.matching(QStringLiteral("Loading members"));
    if (c.logged) {
        ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
        EXPECT_EQ(lines.first(), QString::fromUtf8(c.logged));
    } else {
        EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, TaskLauncherTest,
    ::testing::Values(LaunchCase { "ResumedValue", Ending::value, true, false, 42, nullptr },
        LaunchCase { "ImmediateValue", Ending::value, false, false, 42, nullptr },
        LaunchCase { "OwnerGoneBeforeValue", Ending::value, true, true, std::nullopt, nullptr },
        LaunchCase { "ThrowsAfterResume", Ending::runtimeError, true, false, std::nullopt,
            "QTimer: Loading members failed: disk full" },
        LaunchCase { "ThrowsBeforeFirstSuspension", Ending::runtimeError, false, false, std::nullopt,
            "QTimer: Loading members failed: disk full" },
        LaunchCase { "ApiErrorKeepsItsTextForm", Ending::apiError, true, false, std::nullopt,
            "QTimer: Loading members failed: UnknownApiException: no route" },
        LaunchCase { "NonStandardThrow", Ending::notAnException, true, false, std::nullopt,
            "QTimer: Loading members failed: Unknown error" },
        LaunchCase { "OwnerGoneThenThrows", Ending::runtimeError, true, true, std::nullopt,
            "QTimer: Loading members failed: disk full" }),
    [](const ::testing::TestParamInfo<LaunchCase> &param) { return std::string(param.param.name); });

TEST(TaskLauncher, WithoutOwnerLogsOnlyTheLabel)
{
    ConsoleCapture console;
    Gate gate;
    launchTask(work(&gate, Ending::runtimeError), "Re-sending failed messages");
    EXPECT_FALSE(console.contains(QStringLiteral("failed")));
    gate.open();
    EXPECT_EQ(console.matching(QStringLiteral("Re-sending")),
        QStringList { QStringLiteral("Re-sending failed messages failed: disk full") });
}

TEST(TaskLauncher, VoidTaskRunsItsContinuationOnceItEnds)
{
    ConsoleCapture console;
    Gate gate;
    QObject owner;
    int continued = 0;
    auto voidWork = [](Gate *g) -> QCoro::Task<> { co_await g->wait(); };
    launchTask(&owner, voidWork(&gate), "Saving", [&] { ++continued; });
    EXPECT_EQ(continued, 0);
    gate.open();
    EXPECT_EQ(continued, 1);
    EXPECT_TRUE(console.lines.isEmpty());
}

} // namespace
