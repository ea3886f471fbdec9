/*
 * Pins down AppNavigationState as a plain value: its all-off starting state, copies that differ
 * only in the arguments given, and its text form. The tests build the expected values with the
 * five-argument constructor and compare whole objects, so a copy that disturbs a neighbouring
 * field fails just as one that misses its own.
 */
#include "presentation/navigation/app_navigation_state.h"

#include <gtest/gtest.h>

#include "qstring_printer.h"

TEST(AppNavigationStateTest, InitialAndCopyWithOneFlag)
{
    const AppNavigationState initial = AppNavigationState::initial();
    EXPECT_FALSE(initial.spacesLoaded());
    EXPECT_FALSE(initial.conversationsLoaded());
    EXPECT_FALSE(initial.isWaitingForInvitationActivation());
    EXPECT_FALSE(initial.activeCallRoomId().has_value());
    EXPECT_FALSE(initial.isCallActive());

    const AppNavigationState loaded = initial.copyWith(true);
    EXPECT_TRUE(loaded.spacesLoaded());
    EXPECT_EQ(loaded, AppNavigationState(true, false, false, std::nullopt, false));
    EXPECT_EQ(initial, AppNavigationState::initial()); // the original is untouched
}

TEST(AppNavigationStateTest, CopyWithKeepsWhatIsNotGiven)
{
    const AppNavigationState full(true, true, true, QStringLiteral("room-1"), true);
    EXPECT_EQ(full.copyWith(), full);
    // An empty optional means "keep" and false is a value given, so this call turns off
    // conversationsLoaded alone.
    EXPECT_EQ(
        full.copyWith(std::nullopt, false), AppNavigationState(true, false, true, QStringLiteral("room-1"), true));
    EXPECT_EQ(full.copyWith(std::nullopt, std::nullopt, false, std::nullopt, false),
        AppNavigationState(true, true, false, QStringLiteral("room-1"), false));

    // The room id can be replaced, and given as "none" to clear it.
    EXPECT_EQ(full.copyWith(std::nullopt, std::nullopt, std::nullopt, QStringLiteral("room-2")).activeCallRoomId(),
        QStringLiteral("room-2"));
    // The fourth argument is an optional inside an optional: a bare std::nullopt leaves the outer
    // one empty and keeps room-1, while this fills the outer one with an empty inner one, which
    // clears the room.
    EXPECT_FALSE(full.copyWith(std::nullopt, std::nullopt, std::nullopt, std::optional<QString> {})
                     .activeCallRoomId()
                     .has_value());
}

TEST(AppNavigationStateTest, TextFormNamesTwoFlags)
{
    EXPECT_EQ(AppNavigationState::initial().toString(),
        QStringLiteral("AppNavigationState(spacesLoaded: false, isWaitingForInvitationActivation: false)"));
    // The conversations flag, the room id and the active call are all set here and still leave no
    // trace in the text.
    EXPECT_EQ(AppNavigationState(true, true, false, QStringLiteral("r"), true).toString(),
        QStringLiteral("AppNavigationState(spacesLoaded: true, isWaitingForInvitationActivation: false)"));
    EXPECT_EQ(AppNavigationState::initial().copyWith(std::nullopt, std::nullopt, true).toString(),
        QStringLiteral("AppNavigationState(spacesLoaded: false, isWaitingForInvitationActivation: true)"));
}
