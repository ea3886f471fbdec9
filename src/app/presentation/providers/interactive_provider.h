#pragma once

#include "core/events/event_bus.h"
#include "domain/entities/interactive_action.h"
#include "domain/entities/interactive_metadata.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class ApiException;
class ClickInteractiveElementUseCase;
class Clock;
class Message;
class SessionScope;
class SubmitInteractiveModalUseCase;
class Timer;

// One only-you-see reply under a bot message: a bot's answer or our own
// failure notice.
struct InteractiveEphemeral
{
    QString text;
    bool isError = false;
    bool operator==(const InteractiveEphemeral &) const = default;
};

// The one state of every interactive control of every bot message: clicks in
// flight, the waits the server asked for, messages whose actions are gone, and
// each message's last two only-you-see replies. An edit or a delete of a
// message forgets its part; sign-out forgets everything.
class InteractiveProvider : public QObject
{
    Q_OBJECT
public:
    InteractiveProvider(Clock &clock, std::shared_ptr<ClickInteractiveElementUseCase> click, EventBus &bus,
        std::shared_ptr<SubmitInteractiveModalUseCase> submit, QObject *parent = nullptr);
    ~InteractiveProvider() override;

    // Forgets everything at sign-out.
    void enrolIn(SessionScope &scope);

    // Posts a click (with a drop-down's value); the form to open, if the bot
    // asks for one. Does nothing while the control is pending or cooling down.
    [[nodiscard]] QCoro::Task<std::optional<ModalOpenPayload>> activateElement(
        InteractiveElement element, Message message, std::optional<QString> selectedValue = std::nullopt);
    // True when the server answered, whatever its "ok".
    [[nodiscard]] QCoro::Task<bool> submitModal(QString messageId, ModalOpenPayload form, ModalFormValues values);

    bool isActionPending(const QString &messageId, const QString &actionId) const;
    // A wait found over is dropped on the spot, without a notification.
    bool isActionCoolingDown(const QString &messageId, const QString &actionId);
    bool isMessageStale(const QString &messageId) const;
    // Oldest first.
    QList<InteractiveEphemeral> ephemeralsFor(const QString &messageId) const;

    void clearMessage(const QString &messageId);
    void clearAll();

signals:
    void changed();

private:
    void handleReply(const QString &messageId, const ButtonClickResponse &reply);
    void handleFailure(const QString &messageId, const QString &key, const ApiException &error);
    void addReply(const QString &messageId, const QString &text, bool isError);
    void startCooldown(const QString &key, qint64 ms);
    void dropCooldown(const QString &key);

    std::shared_ptr<ClickInteractiveElementUseCase> _click;
    std::shared_ptr<SubmitInteractiveModalUseCase> _submit;
    QSet<QString> _pending;
    QHash<QString, qint64> _cooldownEnds; // process clock, ms
    QHash<QString, Timer *> _cooldownTimers;
    QSet<QString> _staleMessages;
    QHash<QString, QList<InteractiveEphemeral>> _replies;
    // Bumped at sign-out: answers of an earlier session are dropped.
    quint64 _epoch = 0;
    EventSubscription _replaced;
    EventSubscription _deleted;
    EventSubscription _sessionEnrolment;
    Clock &_clock;
};
