#pragma once

#include <QString>

// An invite link as the desktop receives it: "quorvelin://invite/<token>".
struct DesktopInviteDeepLink
{
    QString token;
    QString link; // as received, trimmed
};
