#pragma once

#include "local_server/server_state.h"

// The demo data a fresh server starts with (unless --empty): two accounts that
// can sign in, two spaces and a dozen members in them. Listed in the README.
namespace local_server::demo_seed {

inline const QString kAliceEmail = QStringLiteral("alice@example.com");
inline const QString kAlicePassword = QStringLiteral("quorvelin-demo-1");
inline const QString kBorisEmail = QStringLiteral("boris@example.com");
inline const QString kBorisPassword = QStringLiteral("quorvelin-demo-2");
inline const QString kNorthSpaceId = QStringLiteral("s-north");
inline const QString kOrbitSpaceId = QStringLiteral("s-orbit");

ServerState build(const QDateTime &now);

} // namespace local_server::demo_seed
