/*
 * Builds and prints the immutable value that holds the navigation flags. A change goes through
 * copyWith, which reads the current fields, puts the given values over them and returns a new
 * object, leaving the old one as it was.
 */
#include "presentation/navigation/app_navigation_state.h"

namespace {
QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

AppNavigationState::AppNavigationState(bool spacesLoaded, bool conversationsLoaded,
    bool isWaitingForInvitationActivation, std::optional<QString> activeCallRoomId, bool isCallActive)
    : _spacesLoaded(spacesLoaded)
    , _conversationsLoaded(conversationsLoaded)
    , _isWaitingForInvitationActivation(isWaitingForInvitationActivation)
    , _activeCallRoomId(std::move(activeCallRoomId))
    , _isCallActive(isCallActive)
{
}

// The room id has two levels of "none": std::nullopt keeps the current id, while an empty
// std::optional<QString> fills the outer level and so clears it. From room "a", the first leaves
// "a" and the second leaves no room.
AppNavigationState AppNavigationState::copyWith(std::optional<bool> spacesLoaded,
    std::optional<bool> conversationsLoaded, std::optional<bool> isWaitingForInvitationActivation,
    std::optional<std::optional<QString>> activeCallRoomId, std::optional<bool> isCallActive) const
{
    return AppNavigationState(spacesLoaded.value_or(_spacesLoaded), conversationsLoaded.value_or(_conversationsLoaded),
        isWaitingForInvitationActivation.value_or(_isWaitingForInvitationActivation),
        activeCallRoomId ? *activeCallRoomId : _activeCallRoomId, isCallActive.value_or(_isCallActive));
}

QString AppNavigationState::toString() const
{
    // Only these two flags are printed, so unequal states can give the same text.
    return QStringLiteral("AppNavigationState(spacesLoaded: ") + flag(_spacesLoaded)
        + QStringLiteral(", isWaitingForInvitationActivation: ") + flag(_isWaitingForInvitationActivation)
        + QStringLiteral(")");
}
