#include "domain/use_cases/auth/wait_for_invitation_activation_use_case.h"

#include "core/errors/api_exception.h"
#include "domain/async/one_shot.h"
#include "domain/errors/error_text.h"
#include "domain/events/space_events.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {
QString valueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        if (number == static_cast<double>(static_cast<qint64>(number)))
            return QString::number(static_cast<qint64>(number));
        return QString::number(number);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QStringLiteral("null");
    default:
        return QString::fromUtf8(QJsonDocument::fromVariant(value.toVariant()).toJson(QJsonDocument::Compact));
    }
}
} // namespace

WaitForInvitationActivationUseCase::WaitForInvitationActivationUseCase(FrameSubscriber subscribe, EventBus *eventBus,
                                                                       std::shared_ptr<LoggerInterface> logger)
    : _subscribe(std::move(subscribe))
    , _eventBus(eventBus)
    , _logger(std::move(logger))
{
}

QCoro::Task<VoidResult> WaitForInvitationActivationUseCase::execute()
{
    auto debug = [logger = _logger](const QString &line) {
        if (logger)
            logger->logDebug(line);
    };
    auto info = [logger = _logger](const QString &line) {
        if (logger)
            logger->logInfo(line);
    };
    std::function<void()> cancel;
    try {
        debug(QStringLiteral("WaitForInvitationActivationUseCase: Starting to wait for invitation activation"));
        debug(QStringLiteral("WaitForInvitationActivationUseCase: Subscribing to WebSocket messageStream"));
        OneShot<QJsonObject> answer;
        cancel = _subscribe([answer, debug, info](const QJsonObject &frame) {
            const QString type = frame.value(QStringLiteral("type")).toString();
            debug(QStringLiteral("WaitForInvitationActivationUseCase: Received WebSocket event: ") + type);
            if (type == QLatin1String("space.invitations_accepted")) {
                info(QStringLiteral("WaitForInvitationActivationUseCase: Found space.invitations_accepted event!"));
                answer.complete(frame);
            }
        });
        debug(QStringLiteral("WaitForInvitationActivationUseCase: Waiting for space.invitations_accepted notification "
                             "(timeout: 10s)"));
        const std::optional<QJsonObject> frame = co_await answer.wait(waitTimeoutMs);
        if (!frame) {
            debug(QStringLiteral("WaitForInvitationActivationUseCase: Timeout waiting for space.invitations_accepted "
                                 "notification"));
            debug(QStringLiteral("WaitForInvitationActivationUseCase: Proceeding anyway"));
        } else if (frame->value(QStringLiteral("payload")).isObject()) {
            const QJsonObject payload = frame->value(QStringLiteral("payload")).toObject();
            const int count = payload.value(QStringLiteral("accepted_count")).toInt(0);
            QStringList spaceIds;
            for (const QJsonValue &id : payload.value(QStringLiteral("space_ids")).toArray())
                spaceIds << valueText(id);
            info(QStringLiteral("WaitForInvitationActivationUseCase: Received notification - Accepted count: %1, "
                                "Space IDs: [%2]")
                     .arg(count)
                     .arg(spaceIds.join(QStringLiteral(", "))));
            if (_eventBus)
                _eventBus->publish<InvitationsActivatedEvent>(count, spaceIds);
        }
        if (cancel)
            cancel();
        co_return VoidResult::success(Unit{});
    } catch (const std::exception &e) {
        if (cancel)
            cancel();
        co_return VoidResult::failure(
            UnknownApiException(QStringLiteral("Error waiting for invitation activation: ") + errorTextForm(e)));
    }
}
