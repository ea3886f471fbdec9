// Links opened with the program reach App exactly once: held for the first
// "getInitialLink" until App has asked, sent with "onDeepLink" after.

#include "app_delegate.h"
#include "console_capture.h"
#include "core/platform/channel_names.h"
#include "data/datasources/frame_masking.h"
#include "desktop_deep_link_bridge.h"
#include "method_response_printer.h"
#include "qstring_printer.h"
#include "wait.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

class DeepLinkBridgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The test plays App here. The object app is handed over along with the handler, and calls
        // from the host land in pushed.
        messenger.setAppHandler(channel_names::deepLinks, &app, [this](const QString &method, const QVariant &url) {
            // Method and link are joined into one text, so a comparison of the list checks both,
            // as well as their number and order.
            pushed << method + QLatin1Char(' ') + url.toString();
        });
    }

    std::optional<MethodResponse> initialLink()
    {
        return runTask(messenger.invokeMethod(channel_names::deepLinks, QStringLiteral("getInitialLink")));
    }

    // Host calls are queued: one more turn hands them over.
    QStringList pushedSoFar()
    {
        QCoreApplication::processEvents();
        return pushed;
    }

    PlatformMessenger messenger;
    QObject app;
    QStringList pushed;
};

TEST_F(DeepLinkBridgeTest, OfTheLinksOpenedBeforeTheBridgeTheLastIsTheInitialLink)
{
    // The delegate needs a real QApplication. Under a plain QCoreApplication the cast would give
    // null, and it is dereferenced below.
    auto *qapp = qobject_cast<QApplication *>(QCoreApplication::instance());
    // Saved and put back around the delegate's construction, so that a change of this
    // application-wide flag does not carry over into other tests.
    const bool quitsOnLastWindow = QApplication::quitOnLastWindowClosed();
    AppDelegate delegate(*qapp);
    QApplication::setQuitOnLastWindowClosed(quitsOnLastWindow);
    delegate.openUrls({ QStringLiteral("quorvelin://invite/one"), QStringLiteral("quorvelin://invite/two") });

    // Taking the links also empties the queue, as the check below confirms, so they cannot be
    // handed to a bridge twice.
    DesktopDeepLinkBridge bridge(messenger, delegate.takeQueuedUrls());
    delegate.setDeepLinkBridge(&bridge);
    EXPECT_TRUE(delegate.takeQueuedUrls().isEmpty());

    EXPECT_EQ(initialLink(), MethodResponse::success(QStringLiteral("quorvelin://invite/two")));
    // The link was used up by the first question. The second gets a success without a value, and
    // the earlier link "one" does not take its place.
    EXPECT_EQ(initialLink(), MethodResponse::success());
    EXPECT_TRUE(pushedSoFar().isEmpty());
}

TEST_F(DeepLinkBridgeTest, EachLinkIsAnnouncedOnce)
{
    DesktopDeepLinkBridge bridge(messenger, {});

    // App has not asked yet: nothing is pushed, the latest link waits.
    bridge.openUrl(QStringLiteral("quorvelin://invite/a"));
    // Replaces the waiting link; a is neither answered nor pushed later.
    bridge.openUrl(QStringLiteral("quorvelin://invite/b"));
    EXPECT_TRUE(pushedSoFar().isEmpty());
    EXPECT_EQ(initialLink(), MethodResponse::success(QStringLiteral("quorvelin://invite/b")));

    // From now on links are pushed, and never answered again.
    bridge.openUrl(QStringLiteral("quorvelin://invite/c"));
    EXPECT_EQ(pushedSoFar(), QStringList { "onDeepLink quorvelin://invite/c" });
    // A pushed link is not kept as well, or the next question would deliver it a second time.
    EXPECT_EQ(bridge.pendingInitialLink(), std::nullopt);
    EXPECT_EQ(initialLink(), MethodResponse::success());

    bridge.openUrl(QStringLiteral("quorvelin://invite/d"));
    // Asks straight after the link was opened: even then d must come as a push and not as an
    // answer.
    EXPECT_EQ(initialLink(), MethodResponse::success());
    EXPECT_EQ(pushedSoFar(), (QStringList { "onDeepLink quorvelin://invite/c", "onDeepLink quorvelin://invite/d" }));
}

TEST_F(DeepLinkBridgeTest, InviteTokensNeverReachTheLog)
{
    ConsoleCapture console;
    DesktopDeepLinkBridge bridge(messenger, {});
    // Opened before App asks, so this link is held, while the second one below is pushed. Together
    // they cover the log output of both ways.
    bridge.openUrl(QStringLiteral("quorvelin://invite/SeCrEt1"));
    ASSERT_TRUE(initialLink());
    bridge.openUrl(QStringLiteral("quorvelin://invite/SeCrEt2?x=1"));
    const QString log = console.lines.join(QLatin1Char('\n'));
    EXPECT_FALSE(log.contains(QLatin1String("SeCrEt")));
    // Shows that links are logged at all; without this, an empty log would pass the check above.
    EXPECT_TRUE(log.contains(QLatin1String("quorvelin://invite/***")));
}

TEST(MaskDeepLinkTest, KeepsSchemeAndHostOnly)
{
    // What follows the host becomes a single ***, whether it is a path, a query or both, and a
    // host with nothing after it stays as it is. The case of the scheme is kept and a user part is
    // masked too. Without // the text is kept up to the colon, and without a scheme the whole text
    // is masked.
    const std::vector<std::pair<QString, QString>> cases {
        { "quorvelin://invite/AbC", "quorvelin://invite/***" },
        { "quorvelin://invite", "quorvelin://invite" },
        { "QUORVELIN://invite/AbC/more?token=x#y", "QUORVELIN://invite/***" },
        { "quorvelin://invite?t=AbC", "quorvelin://invite/***" },
        { "quorvelin://user:pw@invite/AbC", "quorvelin://***@invite/***" },
        { "quorvelin:invite/AbC", "quorvelin:***" },
        { "AbC", "***" },
        { "", "" },
    };
    for (const auto &[url, masked] : cases) {
        SCOPED_TRACE(url.toStdString());
        EXPECT_EQ(maskDeepLink(url), masked);
    }
}

} // namespace
