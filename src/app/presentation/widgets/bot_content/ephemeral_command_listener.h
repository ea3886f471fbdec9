#pragma once

#include "core/events/event_bus.h"

#include <QObject>
#include <QPointer>

class QWidget;

// Attached to a conversation pane: while the pane is shown, a command answer
// that only this user sees becomes a notice over the window. A pane that is
// hidden drops such answers.
class EphemeralCommandListener : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kNoticeMs = 5000;

    EphemeralCommandListener(QWidget *pane, EventBus &bus);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void listen(bool on);

    QPointer<QWidget> _pane;
    EventBus &_bus;
    EventSubscription _ephemeral;
};
