#pragma once

#include "local_server/server_state.h"

// The demo data a fresh server starts with (unless --empty): two accounts that
// can sign in, two spaces and a dozen members in them, with conversations,
// threads and messages. Listed in the README.
namespace local_server::demo_seed {

inline const QString kAliceEmail = QStringLiteral("alice@example.com");
inline const QString kAlicePassword = QStringLiteral("quorvelin-demo-1");
inline const QString kBorisEmail = QStringLiteral("boris@example.com");
inline const QString kBorisPassword = QStringLiteral("quorvelin-demo-2");
// Two more members of North with a password, so calls and voice channels can
// be tried with three or four people.
inline const QString kElenaEmail = QStringLiteral("elena@example.com");
inline const QString kElenaPassword = QStringLiteral("quorvelin-demo-3");
inline const QString kIgorEmail = QStringLiteral("igor@example.com");
inline const QString kIgorPassword = QStringLiteral("quorvelin-demo-4");
inline const QString kNorthSpaceId = QStringLiteral("s-north");
inline const QString kOrbitSpaceId = QStringLiteral("s-orbit");

// Demo invite links of "Север": quorvelin://invite/<token>.
inline const QString kNorthApprovalToken = QStringLiteral("north-approval-demo");
inline const QString kNorthDirectToken = QStringLiteral("north-direct-demo");

inline const QString kNorthGeneralId = QStringLiteral("c-north-general");
inline const QString kNorthPlanningId = QStringLiteral("c-north-planning");
inline const QString kOrbitGeneralId = QStringLiteral("c-orbit-general");
inline const QString kNorthVoiceId = QStringLiteral("c-north-voice");
inline const QString kOrbitVoiceId = QStringLiteral("c-orbit-voice");

ServerState build(const QDateTime &now);
// Adds the demo conversations to a state that has the demo spaces and none
// yet (a state file from before messages existed); false when it does not fit.
bool seedMessaging(ServerState &state, const QDateTime &now);

} // namespace local_server::demo_seed
