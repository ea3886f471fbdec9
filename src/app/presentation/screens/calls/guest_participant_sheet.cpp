#include "presentation/screens/calls/guest_participant_sheet.h"

bool tryShowGuestParticipantSheet(QWidget *, const QString &, const QString &)
{
    return false;
}
