/*
 * Gathers invite links from three sources into one pending invite, with a bus event for each
 * accepted link. initialize opens the host's route first, then goes through the launch arguments,
 * then asks the host for its initial link. Links pushed later come through onHostCall to
 * handleRawUri. A newly accepted link replaces the pending one, which otherwise stays until
 * clearPendingInvite is called with its token.
 */
#include "data/services/desktop_deep_link_handler.h"

#include "core/config/launch_options.h"
#include "core/events/event_bus.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/platform/channel_names.h"
#include "core/platform/method_channel.h"
#include "domain/events/space_invite_events.h"

#include <QPointer>
#include <QUrl>

namespace {
void logIgnored()
{
    consolePrint(lcData(), QStringLiteral("DesktopDeepLinkHandler: ignoring unsupported URI"));
}

// The program's path and other plain paths are no links, and no news either.
bool hasScheme(const QString &text)
{
    // A path such as "/usr/bin/app" has no scheme and is passed over silently, while "foo:bar" has
    // one and gets the log line.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty();
}
} // namespace

DesktopDeepLinkHandler::DesktopDeepLinkHandler(EventBus &bus, PlatformMessenger &messenger, QObject *parent)
    : PendingInviteLinks(parent)
    , _bus(bus)
    , _messenger(messenger)
{
}

DesktopDeepLinkHandler::~DesktopDeepLinkHandler() = default;

QCoro::Task<> DesktopDeepLinkHandler::initialize(QStringList launchArguments)
{
    if (_initialized)
        co_return;
    // Set before the first await, so a second call made while the host is still answering returns
    // at once.
    _initialized = true;
    QPointer<DesktopDeepLinkHandler> self(this);
    _messenger.setAppHandler(channel_names::deepLinks, this,
        [this](const QString &method, const QVariant &arguments) { onHostCall(method, arguments); });

    // The client's own options and their values (the server address among
    // them) are not links.
    for (const QString &argument : launch_options::operands(launchArguments)) {
        if (const auto link = DesktopDeepLinkParser::parseInvite(argument)) {
            // With several invite links among the arguments, each is announced and the last one
            // stays pending.
            _pendingInvite = link;
            _bus.publish<SpaceInviteDeepLinkReceivedEvent>(link->token, true);
        } else if (hasScheme(argument)) {
            logIgnored();
        }
    }

    MethodChannel channel(_messenger, channel_names::deepLinks);
    const QString method = QStringLiteral("getInitialLink");
    const MethodResponse answer = co_await channel.invokeMethod(method);
    // The handler may have been destroyed during the await; handleRawUri below needs it alive.
    if (!self)
        co_return;
    // A host without this channel is not a failure: there is simply no link.
    if (answer.isNotImplemented())
        co_return;
    if (answer.isError()) {
        consolePrint(lcData(), QStringLiteral("DesktopDeepLinkHandler: getInitialLink failed: ") + answer.describe());
        co_return;
    }
    const QVariant value = answer.value();
    // An empty answer means no link. It is filtered here because handleRawUri would log it as an
    // unsupported URI.
    if (channel_value::isText(value) && !value.toString().isEmpty())
        handleRawUri(value.toString(), true);
}

bool DesktopDeepLinkHandler::handleRawUri(const QString &text, bool isInitial)
{
    const auto link = DesktopDeepLinkParser::parseInvite(text);
    if (!link) {
        logIgnored();
        return false;
    }
    // Stored before the event goes out, so a subscriber that reads pendingInvite finds this link.
    // `link` is a separate copy, so its token stays valid even if a subscriber clears the pending
    // invite.
    _pendingInvite = link;
    consolePrint(lcData(),
        QStringLiteral("DesktopDeepLinkHandler: invite link accepted (initial: %1)")
            .arg(isInitial ? QStringLiteral("true") : QStringLiteral("false")));
    _bus.publish<SpaceInviteDeepLinkReceivedEvent>(link->token, isInitial);
    return true;
}

void DesktopDeepLinkHandler::clearPendingInvite(const QString &token)
{
    // The token must match so that finishing an older invite keeps a newer one: if B has replaced
    // A, clearing A leaves B pending.
    if (_pendingInvite && _pendingInvite->token == token)
        _pendingInvite.reset();
}

void DesktopDeepLinkHandler::onHostCall(const QString &method, const QVariant &arguments)
{
    if (method == QLatin1String("onDeepLink")) {
        if (channel_value::isText(arguments))
            handleRawUri(arguments.toString(), false);
        return;
    }
    consolePrint(lcData(), QStringLiteral("DesktopDeepLinkHandler: Unknown desktop deep link method: ") + method);
}

#include "moc_desktop_deep_link_handler.cpp"
