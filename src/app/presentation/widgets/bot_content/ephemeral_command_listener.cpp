/*
 * Turns two kinds of bus events into snack bar notices for a conversation pane. An event filter
 * follows the pane's Show and Hide events and starts or cancels the subscriptions through
 * listen(), and both handlers format their text and pass it to show().
 */
#include "presentation/widgets/bot_content/ephemeral_command_listener.h"

#include "domain/events/bot_message_events.h"
#include "domain/events/poll_events.h"
#include "presentation/widgets/ui_kit/snack_bar.h"

#include <QEvent>
#include <QWidget>

EphemeralCommandListener::EphemeralCommandListener(QWidget *pane, EventBus &bus)
    : EphemeralCommandListener(pane, bus, Scope())
{
}

EphemeralCommandListener::EphemeralCommandListener(QWidget *pane, EventBus &bus, Scope scope)
    : QObject(pane)
    , _pane(pane)
    , _bus(bus)
    , _scope(std::move(scope))
{
    pane->installEventFilter(this);
    // A pane that is already visible sends no Show event now, so the first state is read directly.
    listen(pane->isVisible());
}

bool EphemeralCommandListener::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _pane && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        listen(event->type() == QEvent::Show);
    return QObject::eventFilter(watched, event);
}

void EphemeralCommandListener::show(const QString &text)
{
    // The pane pointer turns null once the pane is destroyed, and a hidden pane must not put a
    // notice over the window.
    if (!_pane || !_pane->isVisible())
        return;
    // A newer notice replaces the one on screen.
    SnackBarHost::of(_pane)->show(text, SnackBarKind::info, kNoticeMs);
}

void EphemeralCommandListener::listen(bool on)
{
    if (!on) {
        _ephemeral.cancel();
        _pollFailed.cancel();
        return;
    }
    // The check lets listen(true) run twice, for example from the constructor and a later Show,
    // without replacing a live subscription.
    if (!_ephemeral.isActive()) {
        _ephemeral = _bus.on<SlashCommandEphemeralEvent>(
            [this](const SlashCommandEphemeralEvent &event) {
                if (_scope.ownsAnswer && !_scope.ownsAnswer(event.conversationId, event.threadId))
                    return;
                // An answer of blanks alone still gets a notice, with a stock text.
                const QString text
                    = event.content.trimmed().isEmpty() ? QStringLiteral("Команда выполнена") : event.content;
                show(QStringLiteral("Только вы видите это\n") + text);
            },
            this);
    }
    if (!_pollFailed.isActive() && _scope.showsPollFailures) {
        _pollFailed = _bus.on<PollVoteFailedEvent>(
            [this](const PollVoteFailedEvent &event) {
                const QString text
                    = event.message.trimmed().isEmpty() ? QStringLiteral("Не удалось обновить опрос") : event.message;
                show(QStringLiteral("Опрос не обновлён\n") + text);
            },
            this);
    }
}

#include "moc_ephemeral_command_listener.cpp"
