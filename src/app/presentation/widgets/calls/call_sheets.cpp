#include "presentation/widgets/calls/call_sheets.h"

// Placeholders until the sheets themselves exist: each opens nothing.

QCoro::Task<> showDeviceSelectionSheet(QWidget *, RtcProvider *)
{
    co_return;
}

void showDeviceSelectionPopover(QWidget *, RtcProvider *) {}

void showVideoEffectsSheet(QWidget *, VideoEffectsProvider *) {}

void showParticipantInfoSheet(QWidget *, RtcProvider *, const ParticipantSheetInfo &) {}
