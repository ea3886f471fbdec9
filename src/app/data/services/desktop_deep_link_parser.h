#pragma once

#include <QString>

#include <optional>

// An invite link as the desktop receives it: "quorvelin://invite/<token>".
struct DesktopInviteDeepLink
{
    QString token;
    QString link; // as received, trimmed
};

// Decides which texts are invite links.
namespace DesktopDeepLinkParser {
std::optional<DesktopInviteDeepLink> parseInvite(const QString &text);
}
