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

    bool canManageSoundboard() const { return has(QStringLiteral("voice:manage_soundboard")); }
    bool canEditConversation() const
    {
        return has(QStringLiteral("space:rename_chat")) || has(QStringLiteral("space:delete_chat"))
            || has(QStringLiteral("space:manage_chat_access"));
    }
    bool canPinThread() const { return has(QStringLiteral("space:pin_thread")); }
    bool canCreateVoiceChannel() const { return has(QStringLiteral("space:create_chat")); }

private:
    QStringList _codes;
};
