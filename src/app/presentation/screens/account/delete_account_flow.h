#pragma once

#include "domain/entities/account_delete_result.h"
#include "domain/entities/space.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>

class AccountDeletionProvider;
class AuthProvider;
class QWidget;
class ConversationsProvider;
class SpaceInvitesProvider;
class SpaceMembersProvider;
class SpaceTagsProvider;
class SpacesProvider;

// What the account deletion flow works with.
struct DeleteAccountFlowDependencies
{
    QPointer<AccountDeletionProvider> deletion;
    QPointer<AuthProvider> auth;
    QPointer<SpacesProvider> spaces;
    QPointer<SpaceMembersProvider> members;
    QPointer<SpaceTagsProvider> tags;
    QPointer<SpaceInvitesProvider> invites;
    QPointer<ConversationsProvider> conversations;
    // Builds the settings page of a space, opened from the owned-spaces dialog.
    std::function<QWidget *(const Space &space)> editSpacePage;
};

// Deleting the signed-in account from `from`: confirmation, the password,
// the request, then what the answer calls for. An accepted deletion, or one
// the server already had, always ends signed out, even when `from` has gone
// meanwhile; every other step stops once `from` is gone. Completes when the
// flow is over, whatever the outcome.
[[nodiscard]] QCoro::Task<> showDeleteAccountFlow(QWidget *from, DeleteAccountFlowDependencies deps);

namespace DeleteAccountFlow {
// The text of the success dialog: until when the account can be restored.
QString successText(const AccountDeleteResult &result);
// day.month.year hour:minute, in local time.
QString formatDate(const QDateTime &time);
} // namespace DeleteAccountFlow
