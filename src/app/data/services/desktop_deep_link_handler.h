#pragma once

#include "data/services/desktop_deep_link_parser.h"
#include "domain/services/pending_invite_links.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>

#include <optional>

class EventBus;
class PlatformMessenger;

// Takes invite links from the launch arguments, the host's initial link and
// the links the host pushes later; keeps the latest as the pending invite and
// announces each accepted token on the bus.
class DesktopDeepLinkHandler : public PendingInviteLinks
{
    Q_OBJECT
public:
    DesktopDeepLinkHandler(EventBus &bus, PlatformMessenger &messenger, QObject *parent = nullptr);
    ~DesktopDeepLinkHandler() override;

    // Once per process; later calls do nothing.
    [[nodiscard]] QCoro::Task<> initialize(QStringList launchArguments);
    // True when `text` was an invite link (and was announced).
    bool handleRawUri(const QString &text, bool isInitial = false);
    void clearPendingInvite(const QString &token) override;

    const std::optional<DesktopInviteDeepLink> &pendingInvite() const override { return _pendingInvite; }
    bool isInitialized() const { return _initialized; }

private:
    void onHostCall(const QString &method, const QVariant &arguments);

    EventBus &_bus;
    PlatformMessenger &_messenger;
    std::optional<DesktopInviteDeepLink> _pendingInvite;
    bool _initialized = false;
};
