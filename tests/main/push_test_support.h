/*
 * Support for the push tests: real conversation and thread holders for a followed deep link, and a
 * handler that notes each overridden call instead of acting on it. A test raises an event on the
 * bus, calls deliverQueuedEvents() and then compares the recorded calls. The PrintTo overloads
 * make failed comparisons readable.
 */
#pragma once

#include "core/events/event_bus.h"
#include "core/logging/console.h"
#include "data/services/push_notification_handler.h"
#include "presentation/providers/thread_provider.h"
#include "presentation/services/push_deep_link_handler.h"

#include "console_capture.h"
#include "conversation_store_stack.h"
#include "event_recorder.h"
#include "qstring_printer.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QVariantMap>

#include <ostream>
#include <vector>

// Kept outside push_test because googletest finds PrintTo through the namespace of the printed
// type. A link without a parent prints "none".
inline void PrintTo(const PushDeepLink &link, std::ostream *os)
{
    *os << "{" << link.conversationId.toStdString() << ", parent "
        << link.parentConversationId.value_or(QStringLiteral("none")).toStdString() << ", space "
        << link.spaceId.toStdString() << "}";
}

namespace push_test {

// The conversation and thread holders a followed link drives, over fakes.
struct DeepLinkTargets
{
    explicit DeepLinkTargets(EventBus &bus)
        : stack(bus)
        , threads(bus, stack.selection, std::make_shared<MarkAttentionSeenUseCase>(stack.messageRepository), [this] {
            // The lambda keeps `this`, so a DeepLinkTargets must stay at its address while threads
            // may still ask for a store.
            return std::make_unique<MessagesProvider>(Clock::instance(), stack.messageDependencies(stack.auth));
        })
    {
    }

    ConversationsProvider &conversations() { return *stack.store; }

    // Declared before threads, whose constructor already uses its selection and repository; it is
    // also destroyed after threads.
    ConversationStoreStack stack;
    ThreadProvider threads;
};

// Records what reaches the handler instead of acting on it.
class RecordingPushHandler : public PushNotificationHandler
{
public:
    struct Call
    {
        QString method;
        QVariantMap payload;
        bool foreground = false;

        bool operator==(const Call &) const = default;
    };

    using PushNotificationHandler::PushNotificationHandler;

    void onNotificationTapped(const LocalNotificationResponse &response) override
    {
        // A response without a payload is recorded under the same key with an empty string.
        calls.push_back({ QStringLiteral("onNotificationTapped"),
            { { QStringLiteral("payload"), response.payload.value_or(QString()) } }, false });
    }
    void handleInviteJoinPush(const QVariantMap &payload, bool isForeground = false) override
    {
        calls.push_back({ QStringLiteral("handleInviteJoinPush"), payload, isForeground });
    }
    void handlePushCall(const QVariantMap &payload) override
    {
        calls.push_back({ QStringLiteral("handlePushCall"), payload, false });
    }
    void handlePushMessage(const QVariantMap &payload) override
    {
        calls.push_back({ QStringLiteral("handlePushMessage"), payload, false });
    }

    std::vector<Call> calls;
};

inline void PrintTo(const RecordingPushHandler::Call &call, std::ostream *os)
{
    *os << call.method.toStdString() << (call.foreground ? " (foreground) " : " ")
        << QJsonDocument(QJsonObject::fromVariantMap(call.payload)).toJson(QJsonDocument::Compact).toStdString();
}

// The bus delivers on the event loop; this hands over everything queued so far.
inline void deliverQueuedEvents()
{
    // Dispatches what is posted to the calling thread without waiting, so timers are not waited
    // for.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
}

} // namespace push_test
