/*
 * Sends clicks and form submissions from bot messages to the server and holds what their controls
 * show meanwhile. A click passes the pending and cooldown checks in activateElement(), runs
 * through its use case and ends in handleReply() or handleFailure(), which record replies, stale
 * marks and cooldowns. Clicks are keyed by message id and action id together, which lets
 * clearMessage() find a message's entries by prefix. Both coroutines compare the epoch read before
 * their wait with the current one, so after clearAll() the answers still on their way change
 * nothing.
 */
#include "presentation/providers/interactive_provider.h"

#include "core/errors/api_exception.h"
#include "core/network/network_exception.h"
#include "core/session/session_scope.h"
#include "core/time/clock.h"
#include "domain/entities/message.h"
#include "domain/events/bot_message_events.h"
#include "domain/use_cases/integrations/interactive_use_cases.h"

#include <QPointer>

namespace {

// Used when a rate-limit answer names no wait of its own.
constexpr qint64 kDefaultCooldownMs = 60000;

// Message "m1" with action "vote" gives "m1:vote". clearMessage() depends on the message id coming
// first and on the colon after it.
QString actionKey(const QString &messageId, const QString &actionId)
{
    return messageId + QLatin1Char(':') + actionId;
}

// Codes without a case split at 500: a 502 gets the general failure text, while a 404 shows the
// exception's own message.
QString httpFailureText(const HttpApiException &e)
{
    switch (e.statusCode()) {
    case 400:
        return QStringLiteral("Ошибка запроса, попробуйте позже.");
    case 401:
        return QStringLiteral("Сессия истекла, войдите снова.");
    case 403:
        return QStringLiteral("Нет прав для этого действия.");
    case 409:
        return QStringLiteral("Интерактив временно недоступен.");
    case 410:
        return QStringLiteral("Действие больше недоступно.");
    case 503:
        return QStringLiteral("Сервис временно недоступен.");
    default:
        return e.statusCode() >= 500 ? QStringLiteral("Произошла ошибка.") : e.message();
    }
}

} // namespace

InteractiveProvider::InteractiveProvider(Clock &clock, std::shared_ptr<ClickInteractiveElementUseCase> click,
    EventBus &bus, std::shared_ptr<SubmitInteractiveModalUseCase> submit, QObject *parent)
    : QObject(parent)
    , _click(std::move(click))
    , _submit(std::move(submit))
    , _clock(clock)
{
    _replaced = bus.on<InteractiveMessageReplacedEvent>(
        [this](const InteractiveMessageReplacedEvent &event) { clearMessage(event.messageId); }, this);
    _deleted = bus.on<InteractiveMessageDeletedEvent>(
        [this](const InteractiveMessageDeletedEvent &event) { clearMessage(event.messageId); }, this);
}

InteractiveProvider::~InteractiveProvider() = default;

void InteractiveProvider::enrolIn(SessionScope &scope)
{
    // clearAll() also moves the epoch on, so requests still running at sign-out are disowned along
    // with the stored state.
    _sessionEnrolment = scope.enrol(SessionScope::Stage::syncState, QStringLiteral("InteractiveProvider"),
        std::function<void()>([this] { clearAll(); }));
}

QCoro::Task<std::optional<ModalOpenPayload>> InteractiveProvider::activateElement(
    InteractiveElement element, Message message, std::optional<QString> selectedValue)
{
    const QString key = actionKey(message.id(), element.actionId);
    // This check comes before the missing-space notice, so a repeated click on a busy control adds
    // no reply.
    if (_pending.contains(key) || isActionCoolingDown(message.id(), element.actionId))
        co_return std::nullopt;
    // Trimming serves only this test; the request carries the space id as the message has it. Past
    // this point the id is known to be present, which the dereference below needs.
    if (message.spaceId().value_or(QString()).trimmed().isEmpty()) {
        addReply(message.id(), QStringLiteral("Не удалось выполнить действие: нет space_id."), true);
        co_return std::nullopt;
    }
    _pending.insert(key);
    emit changed();

    ButtonClickRequest request { *message.spaceId(), message.conversationId(), message.id(), element.actionId,
        element.data, element.signedToken, selectedValue };
    // The coroutine holds its own reference to the use case, because this object may be destroyed
    // while the request runs.
    const std::shared_ptr<ClickInteractiveElementUseCase> click = _click;
    const QPointer<InteractiveProvider> self(this);
    const quint64 epoch = _epoch;
    std::optional<Result<ButtonClickResponse>> result;
    try {
        result = co_await click->execute(std::move(request));
    } catch (...) {
        // After a sign-out the set was already emptied, and the same key may since have been
        // inserted by a new session's click, so only an unchanged epoch may remove it. The guard
        // is tested first because reading the epoch needs a living object.
        if (self && _epoch == epoch) {
            _pending.remove(key);
            emit changed();
        }
        throw;
    }
    // Signed out meanwhile: this answer belongs to another session.
    if (!self || _epoch != epoch)
        co_return std::nullopt;
    std::optional<ModalOpenPayload> form;
    if (result->isFailure()) {
        // A stored reply notifies while the key is still pending; the removal below notifies
        // again, so listeners may see two changes for one click.
        handleFailure(message.id(), key, result->error());
    } else {
        handleReply(message.id(), *result->data());
        form = result->data()->openModal;
    }
    _pending.remove(key);
    emit changed();
    co_return form;
}

QCoro::Task<bool> InteractiveProvider::submitModal(QString messageId, ModalOpenPayload form, ModalFormValues values)
{
    const QString key = QStringLiteral("modal:") + form.token;
    const std::shared_ptr<SubmitInteractiveModalUseCase> submit = _submit;
    const QPointer<InteractiveProvider> self(this);
    const quint64 epoch = _epoch;
    ModalSubmitRequest request = ModalSubmitRequest::fromForm(form.token, values);
    const Result<ButtonClickResponse> result = co_await submit->execute(std::move(request));
    if (!self || _epoch != epoch)
        co_return false;
    // Failures take the same path as those of a click, so a 410 here marks the message stale too.
    if (result.isFailure()) {
        handleFailure(messageId, key, result.error());
        co_return false;
    }
    // A form's answer never opens another form.
    handleReply(messageId, *result.data());
    co_return true;
}

bool InteractiveProvider::isActionPending(const QString &messageId, const QString &actionId) const
{
    return _pending.contains(actionKey(messageId, actionId));
}

bool InteractiveProvider::isActionCoolingDown(const QString &messageId, const QString &actionId)
{
    // Not const, because a wait found over is removed here. The time is compared strictly: a wait
    // ending at 65000 ms still blocks at 64999 and is over at 65000, even if its timer has not
    // fired yet.
    const QString key = actionKey(messageId, actionId);
    const auto end = _cooldownEnds.constFind(key);
    if (end == _cooldownEnds.cend())
        return false;
    if (_clock.elapsedMs() < *end)
        return true;
    dropCooldown(key);
    return false;
}

bool InteractiveProvider::isMessageStale(const QString &messageId) const
{
    return _staleMessages.contains(messageId);
}

QList<InteractiveEphemeral> InteractiveProvider::ephemeralsFor(const QString &messageId) const
{
    // value() gives an empty list for an unknown message and, unlike operator[], adds no entry.
    return _replies.value(messageId);
}

void InteractiveProvider::clearMessage(const QString &messageId)
{
    _staleMessages.remove(messageId);
    _replies.remove(messageId);
    // The colon keeps similar ids apart: clearing "m1" matches "m1:vote" but not "m12:vote".
    const QString prefix = messageId + QLatin1Char(':');
    _pending.removeIf([&prefix](const QString &key) { return key.startsWith(prefix); });
    // Works on a copy of the keys, since dropCooldown() removes entries from the hash being
    // walked.
    const QStringList cooling = _cooldownEnds.keys();
    for (const QString &key : cooling) {
        if (key.startsWith(prefix))
            dropCooldown(key);
    }
    emit changed();
}

void InteractiveProvider::clearAll()
{
    // Must change with the clearing: a request begun before it would otherwise write its reply
    // into the emptied state.
    ++_epoch;
    _pending.clear();
    _staleMessages.clear();
    _replies.clear();
    const QStringList cooling = _cooldownEnds.keys();
    for (const QString &key : cooling)
        dropCooldown(key);
    emit changed();
}

void InteractiveProvider::handleReply(const QString &messageId, const ButtonClickResponse &reply)
{
    // One answer may add two replies, the text first and then the error. Both fit, as addReply()
    // keeps two. An error sent along with a true "ok" is not shown.
    if (reply.hasEphemeralText())
        addReply(messageId, *reply.ephemeralText, false);
    if (!reply.ok && reply.error)
        addReply(messageId, *reply.error, true);
}

void InteractiveProvider::handleFailure(const QString &messageId, const QString &key, const ApiException &error)
{
    // Tested ahead of the general HTTP branch, which starts no cooldown.
    if (const auto *limited = dynamic_cast<const RateLimitException *>(&error)) {
        const qint64 ms = limited->retryAfter() ? limited->retryAfter()->count() : kDefaultCooldownMs;
        startCooldown(key, ms);
        addReply(messageId,
            QStringLiteral("Слишком много нажатий, подождите ") + QString::number(ms / 1000) + QStringLiteral("с."),
            true);
        return;
    }
    if (const auto *http = dynamic_cast<const HttpApiException *>(&error)) {
        // The mark stays until clearMessage() or clearAll() removes it.
        if (http->statusCode() == 410)
            _staleMessages.insert(messageId);
        addReply(messageId, httpFailureText(*http), true);
        return;
    }
    if (dynamic_cast<const NetworkException *>(&error) || dynamic_cast<const TimeoutException *>(&error)) {
        addReply(messageId, QStringLiteral("Нет соединения, попробуйте ещё раз."), true);
        return;
    }
    addReply(messageId, error.message(), true);
}

void InteractiveProvider::addReply(const QString &messageId, const QString &text, bool isError)
{
    QList<InteractiveEphemeral> &replies = _replies[messageId];
    const InteractiveEphemeral reply { text, isError };
    // Repeating the newest reply changes nothing and notifies nobody, so the same failure twice in
    // a row shows once.
    if (!replies.isEmpty() && replies.last() == reply)
        return;
    // Leaves at most one old reply before the append: with A and B stored, adding C drops A and
    // keeps B, C.
    while (replies.size() > 1)
        replies.removeFirst();
    replies.append(reply);
    emit changed();
}

void InteractiveProvider::startCooldown(const QString &key, qint64 ms)
{
    // Stores the end, not the length: 60000 ms begun at 5000 ends at 65000.
    _cooldownEnds.insert(key, _clock.elapsedMs() + ms);
    // An earlier timer for this key would otherwise fire during the new wait and end it too soon.
    delete _cooldownTimers.take(key);
    auto *timer = new Timer(_clock, this);
    timer->setSingleShot(true);
    connect(timer, &Timer::timeout, this, [this, key] {
        dropCooldown(key);
        emit changed();
    });
    _cooldownTimers.insert(key, timer);
    timer->start(ms);
}

void InteractiveProvider::dropCooldown(const QString &key)
{
    _cooldownEnds.remove(key);
    if (Timer *timer = _cooldownTimers.take(key)) {
        timer->stop();
        // Deletion is deferred because this may run inside the timer's own timeout handler, whose
        // captured key is the argument in use.
        timer->deleteLater();
    }
}

#include "moc_interactive_provider.cpp"
