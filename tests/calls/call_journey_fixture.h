#pragma once

// The fixture of the call journeys: the whole client (the root view over the
// real registration, with the test devices) against the real local server
// program and headless call peers, in a network namespace with only
// loopback. The client runs on virtual time that follows the real time at
// half its speed; media and the server run on real time.

#include "app_journey.h"
#include "child_program.h"
#include "tone_meter.h"

#include "media/deferred_rtc_media_client.h"
#include "media/rtc_media_client.h"
#include "media/sfu_rtc_media_client.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/providers/rtc_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/providers/thread_provider.h"
#include "presentation/screens/calls/main_screen_call.h"
#include "presentation/screens/calls/rtc_call_screen.h"
#include "presentation/widgets/calls/call_bars.h"
#include "presentation/widgets/calls/participant_tiles.h"
#include "presentation/widgets/calls/rtc_stream_renderer.h"
#include "presentation/widgets/messages/messages_panel.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QSet>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace call_journey {

using namespace journey;

using Program = ChildProgram;

class CallJourneyTest : public JourneyTest
{
protected:
    // Whether the client runs on the test devices; a journey on a sound
    // server's devices says no and starts that server first.
    virtual bool testDevices() const { return true; }

    void SetUp() override
    {
        if (testDevices())
            qputenv("QUORVELIN_TEST_MEDIA", "1");
        else
            qunsetenv("QUORVELIN_TEST_MEDIA");
        server.start(QStringLiteral(QUORVELIN_LOCAL_SERVER), {});
        ASSERT_TRUE(waitUntil([this] { return !server.lines.isEmpty(); }, 30000)) << "the server printed nothing";
        address = server.lines.first();
        ServiceLocator::instance().reset();
        startApp(address);
    }

    void TearDown() override
    {
        for (Program *peer : peers)
            peer->stop();
        qDeleteAll(peers);
        JourneyTest::TearDown();
        server.stop();
        qunsetenv("QUORVELIN_TEST_MEDIA");
    }

    Program &startPeer(const QString &email, const QString &password, QStringList arguments)
    {
        auto *peer = new Program;
        peers.append(peer);
        peer->start(QStringLiteral(QUORVELIN_CALL_PEER),
            QStringList { QStringLiteral("--server"), address, QStringLiteral("--email"), email,
                QStringLiteral("--password"), password }
                + arguments);
        return *peer;
    }

    // Runs the event loop until `condition` holds; when nothing has come for
    // 20 ms of real time the client's clock moves 10 ms.
    bool drive(const std::function<bool()> &condition, int limitMs = 30000)
    {
        QDeadlineTimer deadline(limitMs);
        while (!deadline.hasExpired()) {
            if (settleUntil(time.clock, condition, 20))
                return true;
            time.clock.advance(10);
        }
        return false;
    }

    void signInAsAlice()
    {
        ASSERT_TRUE(drive([&] { return welcome() != nullptr; }));
        signInThroughTheForm(QStringLiteral("alice@example.com"), QStringLiteral("quorvelin-demo-1"));
        ASSERT_TRUE(drive([&] { return mainScreen() != nullptr; }));
    }

    RtcProvider *rtc() const { return ServiceLocator::instance().get<RtcProvider>(); }

    // Opens the direct chat with Boris and presses its call button.
    void callBorisFromTheChat()
    {
        auto *conversations = ServiceLocator::instance().get<ConversationsProvider>();
        QString chat;
        ASSERT_TRUE(drive([&] {
            for (const DirectChat &direct : conversations->directChats()) {
                if (direct.companion().id() == QLatin1String("u-boris"))
                    chat = direct.id();
            }
            return !chat.isEmpty();
        }));
        conversations->selectConversation(chat);
        MessagesPanel *pane = nullptr;
        ASSERT_TRUE(drive([&] {
            pane = mainScreen() ? mainScreen()->pane() : nullptr;
            return pane && pane->callButton()->isVisible() && pane->callButton()->isEnabled();
        }));
        QTest::mouseClick(pane->callButton(), Qt::LeftButton);
    }

    // The call page lies over the main screen, so the main screen is not on top.
    RtcCallScreen *callScreen() const
    {
        auto *screen = app->findChild<MainScreen *>();
        return screen ? qobject_cast<RtcCallScreen *>(screen->callHandling()->callScreenPage()) : nullptr;
    }

    SfuRtcMediaClient *mediaClient() const
    {
        // The program's client is a stand-in for the engine's, made at its first use.
        auto *standIn = dynamic_cast<DeferredRtcMediaClient *>(ServiceLocator::instance().get<RtcMediaClient>());
        return standIn ? dynamic_cast<SfuRtcMediaClient *>(standIn->madeClient()) : nullptr;
    }

    // The client hears `frequency` in what its call plays now: a playback
    // output that a rejoin replaced is measured afresh, and what it held
    // before the measurement began is let go first.
    bool clientHears(double frequency, int limitMs = 30000)
    {
        std::unique_ptr<ToneMeter> meter;
        GstElement *measured = nullptr;
        return drive(
            [&] {
                SfuRtcMediaClient *media = mediaClient();
                GstElement *output = media ? media->playbackOutput() : nullptr;
                if (!output)
                    return false;
                if (!meter || output != measured) {
                    meter = std::make_unique<ToneMeter>(output);
                    measured = output;
                    meter->measureWindow(4800, 100);
                    return false;
                }
                if (!meter->measureWindow(4800, 100)) {
                    meter.reset(); // nothing plays there any more
                    return false;
                }
                return meter->decibels(frequency) > -30;
            },
            limitMs);
    }

    // A console command of the local server.
    void console(const QByteArray &line) { server.process.write(line + '\n'); }

    // Where the last line of `peer` holding all of `fields` is, -1 when none.
    static qsizetype lastPrinted(const Program &peer, const QJsonObject &fields, qsizetype from = 0)
    {
        for (qsizetype i = peer.json.size() - 1; i >= from; --i) {
            bool all = !peer.json.at(i).isEmpty();
            for (auto it = fields.begin(); all && it != fields.end(); ++it)
                all = peer.json.at(i).value(it.key()) == it.value();
            if (all)
                return i;
        }
        return -1;
    }

    // Boris's tile beside the own one.
    static ParticipantTile *borisTile(RtcCallScreen *screen)
    {
        const QList<ParticipantTile *> tiles = screen ? screen->grid()->tiles() : QList<ParticipantTile *>();
        for (ParticipantTile *tile : tiles) {
            if (tiles.size() == 2 && tile->data().userId == QLatin1String("u-boris"))
                return tile;
        }
        return nullptr;
    }

    static std::string tilesOf(RtcCallScreen *screen)
    {
        QStringList users;
        for (ParticipantTile *tile : screen ? screen->grid()->tiles() : QList<ParticipantTile *>())
            users << tile->data().userId + (tile->data().isConnecting ? QStringLiteral(" (connecting)") : QString());
        return (screen ? QStringLiteral("tiles: ") : QStringLiteral("no call screen; ")).toStdString()
            + users.join(QStringLiteral(", ")).toStdString();
    }

    Program server;
    QString address;
    QList<Program *> peers;
};

} // namespace call_journey
