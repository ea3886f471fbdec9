#pragma once

#include <QString>
#include <QStringList>

// The signed-in user's effective permission codes in one space, with the
// named checks other areas ask before offering an action. The checks look at
// the codes only, never at the member's role.
class SpacePermissions
{
public:
    SpacePermissions() = default;
    explicit SpacePermissions(QStringList codes)
        : _codes(std::move(codes))
    {
    }

    const QStringList &codes() const { return _codes; }
    // Exact, case-sensitive.
    bool has(const QString &code) const { return _codes.contains(code); }

    bool canRenameChat() const { return has(QStringLiteral("space:rename_chat")); }
    bool canDeleteChat() const { return has(QStringLiteral("space:delete_chat")); }
    bool canManageChatAccess() const { return has(QStringLiteral("space:manage_chat_access")); }
    bool canModerateVoice() const { return has(QStringLiteral("voice:moderate")); }
    bool canUseSoundboard() const { return has(QStringLiteral("voice:use_soundboard")); }
    bool canManageSoundboard() const { return has(QStringLiteral("voice:manage_soundboard")); }
    // Renaming, deleting or managing the access of a conversation.
    bool canEditConversation() const { return canRenameChat() || canDeleteChat() || canManageChatAccess(); }
    bool canPinThread() const { return has(QStringLiteral("space:pin_thread")); }
    bool canCreateVoiceChannel() const { return has(QStringLiteral("space:create_chat")); }
    // Bots and webhooks belong to those who manage the space; the server refuses everyone else.
    bool canManageIntegrations() const { return has(QStringLiteral("space:manage")); }

private:
    QStringList _codes;
};
