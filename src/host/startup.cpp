/*
 * Wraps the entry coroutine so that whatever it throws, when called or after a suspension, ends as
 * a message in the window and not in the caller.
 */
#include "startup.h"

#include "core/errors/error_text.h"
#include "core/logging/console.h"
#include "main_window.h"

#include <QPointer>

QCoro::Task<> runStartup(QStringList arguments, MainAppWindow *window, AppEntry entry)
{
    // The window may be destroyed while start-up is suspended; the pointer then reads null and
    // both uses are skipped.
    QPointer<MainAppWindow> target(window);
    QString failure;
    try {
        // Named first: GCC 12 destroys temporaries built inside a co_await twice.
        std::function<void(QWidget *)> show = [target](QWidget *rootView) {
            if (target)
                target->installRootView(rootView);
        };
        QCoro::Task<> run = entry(std::move(arguments), std::move(show));
        co_await std::move(run);
        co_return;
    } catch (const std::exception &e) {
        failure = errorTextForm(e);
    } catch (...) {
        failure = QStringLiteral("Unknown error");
    }
    consolePrint(QStringLiteral("Start-up failed: ") + failure);
    if (target)
        target->showStartupError(failure);
}
