#pragma once

#include <QString>

#include <optional>

// Flags the signed-in gate reads to decide what to show. Immutable: changes
// are made with copyWith.
class AppNavigationState
{
public:
    AppNavigationState() = default;
    AppNavigationState(bool spacesLoaded, bool conversationsLoaded, bool isWaitingForInvitationActivation,
        std::optional<QString> activeCallRoomId, bool isCallActive);

    static AppNavigationState initial() { return {}; }

    bool spacesLoaded() const { return _spacesLoaded; }
    bool conversationsLoaded() const { return _conversationsLoaded; }
    bool isWaitingForInvitationActivation() const { return _isWaitingForInvitationActivation; }
    const std::optional<QString> &activeCallRoomId() const { return _activeCallRoomId; }
    bool isCallActive() const { return _isCallActive; }

    // Each given value replaces its field; the others are kept. The room id is
    // given as an optional of its own, so it can also be given as "none".
    [[nodiscard]] AppNavigationState copyWith(std::optional<bool> spacesLoaded = std::nullopt,
        std::optional<bool> conversationsLoaded = std::nullopt,
        std::optional<bool> isWaitingForInvitationActivation = std::nullopt,
        std::optional<std::optional<QString>> activeCallRoomId = std::nullopt,
        std::optional<bool> isCallActive = std::nullopt) const;

    QString toString() const;

    bool operator==(const AppNavigationState &other) const = default;

private:
    bool _spacesLoaded = false;
    bool _conversationsLoaded = false;
    bool _isWaitingForInvitationActivation = false;
    std::optional<QString> _activeCallRoomId;
    bool _isCallActive = false;
};
