#pragma once

#include "domain/entities/desktop_invite_deep_link.h"

#include <QObject>
#include <QString>

#include <optional>

// The latest invite link the desktop handed over, kept until the joiner's
// flow opens it.
class PendingInviteLinks : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~PendingInviteLinks() override;

    virtual const std::optional<DesktopInviteDeepLink> &pendingInvite() const = 0;
    // Forgets the pending invite when it carries `token`.
    virtual void clearPendingInvite(const QString &token) = 0;
};
