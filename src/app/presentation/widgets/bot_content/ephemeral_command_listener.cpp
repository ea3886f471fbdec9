#include "presentation/widgets/bot_content/ephemeral_command_listener.h"

#include "domain/events/bot_message_events.h"
#include "presentation/widgets/ui_kit/snack_bar.h"

#include <QEvent>
#include <QWidget>

EphemeralCommandListener::EphemeralCommandListener(QWidget *pane, EventBus &bus)
    : QObject(pane)
    , _pane(pane)
    , _bus(bus)
{
    pane->installEventFilter(this);
    listen(pane->isVisible());
}

bool EphemeralCommandListener::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _pane && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        listen(event->type() == QEvent::Show);
    return QObject::eventFilter(watched, event);
}

void EphemeralCommandListener::listen(bool on)
{
    if (!on) {
        _ephemeral.cancel();
        return;
    }
    if (_ephemeral.isActive())
        return;
    _ephemeral = _bus.on<SlashCommandEphemeralEvent>(
        [this](const SlashCommandEphemeralEvent &event) {
            if (!_pane || !_pane->isVisible())
                return;
            const QString text
                = event.content.trimmed().isEmpty() ? QStringLiteral("Команда выполнена") : event.content;
            // A newer answer replaces the one on screen.
            SnackBarHost::of(_pane)->show(
                QStringLiteral("Только вы видите это\n") + text, SnackBarKind::info, kNoticeMs);
        },
        this);
}
