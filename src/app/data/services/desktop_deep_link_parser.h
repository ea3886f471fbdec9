#pragma once

#include "domain/entities/desktop_invite_deep_link.h"

#include <QString>

#include <optional>

// Decides which texts are invite links.
namespace DesktopDeepLinkParser {
std::optional<DesktopInviteDeepLink> parseInvite(const QString &text);
}
