#pragma once

#include "core/platform/method_channel.h"

#include <QObject>
#include <QStringList>

#include <optional>

// Hands the links opened with the program (quorvelin://invite/...) to App,
// each exactly once:
// - until App first asks for its initial link, links are held, the latest
//   replacing earlier ones, and that call answers the one held;
// - from then on each link is sent with "onDeepLink" at once and never held,
//   so a later "getInitialLink" does not announce it a second time.
// The links opened before the bridge existed count as held: the last of them.
class DesktopDeepLinkBridge : public QObject
{
    Q_OBJECT
public:
    DesktopDeepLinkBridge(PlatformMessenger &messenger, const QStringList &openedBefore, QObject *parent = nullptr);
    ~DesktopDeepLinkBridge() override;

    // A link opened with the program (command line, another launch).
    void openUrl(const QString &url);

    const std::optional<QString> &pendingInitialLink() const { return _pendingInitialLink; }

private:
    MethodChannel _channel;
    std::optional<QString> _pendingInitialLink;
    bool _appAsked = false;
};
