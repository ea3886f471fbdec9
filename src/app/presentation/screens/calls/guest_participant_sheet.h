#pragma once

#include <QString>

class QWidget;

// Shows the guest information sheet when the running call has a guest with
// this user id, and says whether it did. Without calls there is never one.
bool tryShowGuestParticipantSheet(QWidget *context, const QString &displayName, const QString &userId);
