/*
 * Sets up the world an integration page is tested in. Free functions build JSON rows as the server
 * would send them, and the fixture scripts those rows as replies on the fake socket, so a page
 * opened with a context from the holder stack loads them as the virtual clock advances. A test
 * first scripts its replies, then opens the page, works its controls and lets virtual time pass,
 * and at last reads the top page, the dialog, the snack bar or the sent requests. The holders are
 * ready after SetUp(), while the window comes into being with the first open().
 */
#pragma once

// The integration pages over the real holders and repositories, a scripted
// WebSocket client and virtual time, in a window with a page stack.
#include "data/realtime/server_event_router.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/modal_popup.h"
#include "presentation/widgets/ui_kit/snack_bar.h"

#include "fake_web_socket_client.h"
#include "integration_holder_stack.h"
#include "virtual_clock.h"
#include "widget_input.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QLabel>

namespace integration_screens_test {

inline const QString kSpace = QStringLiteral("s-1");

// Times as the server writes them, relative to the virtual clock's start.
inline QString isoAgo(qint64 seconds)
{
    // Reads a newly made clock rather than the fixture's, so advancing the test's clock does not
    // move these values: isoAgo(300) stays five minutes before the start.
    return VirtualClock().now().addSecs(-seconds).toUTC().toString(Qt::ISODateWithMs);
}

inline QJsonObject botJson(const QString &id, const QString &name, QJsonObject extra = {})
{
    QJsonObject json { { "id", id }, { "space_id", kSpace }, { "name", name }, { "is_active", true },
        { "message_count", 0 }, { "event_delivery_mode", "poll" }, { "event_types", QJsonArray { "MESSAGE_CREATED" } },
        { "created_at", isoAgo(86400) } };
    // insert() replaces the value of a key that is already there, so `extra` can override a
    // default as well as add a field: a message_count of 128 wins over the 0 above.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        json.insert(it.key(), it.value());
    return json;
}

inline QJsonObject webhookJson(const QString &id, const QString &name, QJsonObject extra = {})
{
    QJsonObject json { { "id", id }, { "space_id", kSpace }, { "name", name }, { "channel_id", "c-general" },
        { "is_active", true }, { "require_signature", true }, { "token_prefix", "a1b2c3" },
        { "created_at", isoAgo(86400) } };
    for (auto it = extra.begin(); it != extra.end(); ++it)
        json.insert(it.key(), it.value());
    return json;
}

inline QJsonObject outgoingJson(const QString &id, const QString &name, QJsonObject extra = {})
{
    QJsonObject json { { "id", id }, { "space_id", kSpace }, { "name", name },
        { "url", "https://hooks.example.com/in" }, { "event_types", QJsonArray { "MESSAGE_CREATED" } },
        { "trigger", "all" }, { "is_active", true }, { "created_at", isoAgo(86400) } };
    for (auto it = extra.begin(); it != extra.end(); ++it)
        json.insert(it.key(), it.value());
    return json;
}

inline Conversation channel(const QString &id, const QString &name, bool isPublic = true,
    ConversationType type = ConversationType::channel, const QString &spaceId = kSpace)
{
    Conversation::Fields fields;
    fields.id = id;
    fields.spaceId = spaceId;
    fields.name = name;
    fields.type = type;
    fields.isPublic = isPublic;
    return Conversation(fields);
}

class IntegrationScreensTest : public ::testing::Test
{
protected:
    // Member order matters: the clock is made first and destroyed last, and the socket and router
    // outlive the holders that are built on them.
    ScopedVirtualClock time;
    FakeWebSocketClient socket;
    ServerEventRouter router;
    std::unique_ptr<IntegrationHolderStack> holders;
    // Debug writes every request and reply, as a secret's leak would show.
    LogLevel holderLogLevel = LogLevel::error;
    std::unique_ptr<AppNavigator> window;
    // Two entries differ from the plain public channels: c-voice by its type and c-secret by not
    // being public.
    QList<Conversation> channels { channel("c-general", "общий"), channel("c-deploy", "deploy"),
        channel("c-voice", "Голос", true, ConversationType::voice), channel("c-secret", "Секреты", false) };

    void SetUp() override
    {
        socket.connected = true;
        // The log level is read here, so a derived fixture has to set it in its constructor; in a
        // test's body it would come too late for these holders.
        holders = std::make_unique<IntegrationHolderStack>(&socket, router, ApiConfig(), ApiLogger(holderLogLevel));
        router.attach(&socket);
        // Empty lists by default, so a test scripts only the lists it cares about.
        replyList("integration.bot.list", "bots", {});
        replyList("integration.webhook.list", "webhooks", {});
        replyList("integration.outgoing.list", "webhooks", {});
    }

    void TearDown() override
    {
        // Open modals are rejected while the window they belong to still exists.
        for (ModalPopup *popup : ModalHost::openModals(window.get()))
            popup->done(ModalPopup::Rejected);
        window.reset();
        // Pending work and deferred deletes run between the end of the window and the end of the
        // holders, because the pages were given contexts taken from those holders.
        time.clock.settle();
        flushDeletes();
        holders.reset();
    }

    IntegrationScreenContext context()
    {
        // The callback reads `channels` when it is called, so a change to the list shows up in
        // contexts already handed out. It captures the fixture and must not outlive it.
        return holders->context([this] { return channels; });
    }

    void replyList(const QString &type, const QString &key, const QJsonArray &items, qint64 delayMs = 0)
    {
        // Dropping the earlier script first makes the latest call win, also over the empty lists
        // from SetUp().
        socket.dropReplies(type);
        socket.reply(type, FakeWebSocketClient::frame(type + ".response", { { key, items } }, delayMs));
    }
    void reply(const QString &type, const QJsonObject &payload, qint64 delayMs = 0)
    {
        socket.dropReplies(type);
        socket.reply(type, FakeWebSocketClient::frame(type + ".response", payload, delayMs));
    }
    void refuse(const QString &type, const QString &error, qint64 delayMs = 0)
    {
        socket.dropReplies(type);
        socket.reply(type, FakeWebSocketClient::frame(type + ".error", { { "error", error } }, delayMs));
    }
    void event(const QString &type, const QJsonObject &payload)
    {
        // A frame nobody asked for, as the server pushes it; the one millisecond lets it be
        // handled before the test looks.
        socket.pushFrame({ { "type", type }, { "payload", payload } });
        time.clock.advance(1);
    }

    // Shows `page` over a blank base page in an 900 × 720 window.
    template <typename Page> Page *open(Page *page)
    {
        // The base page is what remains when the opened page is left, so a test can tell a
        // finished page from one still on top.
        if (!window) {
            window = std::make_unique<AppNavigator>();
            auto *base = new QLabel(QStringLiteral("base"));
            base->setObjectName(QStringLiteral("base"));
            window->push(base);
            window->resize(900, 720);
            window->show();
        }
        window->push(page);
        // Gives replies scripted without a delay time to reach the page before the caller reads
        // it.
        time.clock.advance(10);
        return page;
    }

    QWidget *top() const { return window ? window->currentPage() : nullptr; }
    template <typename T> T *topAs() const { return qobject_cast<T *>(top()); }

    // A request without a payload still counts, as an empty object, so the size of the list is the
    // number of requests of that type.
    std::vector<QJsonObject> sent(const QString &type) const
    {
        std::vector<QJsonObject> list;
        for (const auto &request : socket.requests) {
            if (request.type == type)
                list.push_back(request.payload.value_or(QJsonObject()));
        }
        return list;
    }

    // Null when no modal is open and also when the topmost one is another kind of popup.
    AppDialog *dialog() const { return qobject_cast<AppDialog *>(ModalHost::topModal(window.get())); }
    // Presses the dialog's button with that text.
    void answer(const QString &button)
    {
        AppDialog *open = dialog();
        // A failed assertion leaves this helper but not the test that called it, which goes on
        // with its next line.
        ASSERT_TRUE(open);
        for (AppButton *candidate : open->buttons()) {
            if (candidate->text() == button) {
                candidate->click();
                time.clock.advance(10);
                // Returns at once, since the click may have closed the dialog whose buttons are
                // being walked.
                return;
            }
        }
        FAIL() << "no button " << button.toStdString();
    }

    QString snack() const
    {
        SnackBarHost *host = SnackBarHost::of(window.get());
        return host && host->current() ? host->current()->text() : QString();
    }
    // Needs a snack bar on screen, so check the text from snack() first.
    SnackBarKind snackKind() const { return SnackBarHost::of(window.get())->current()->kind(); }
};

} // namespace integration_screens_test
