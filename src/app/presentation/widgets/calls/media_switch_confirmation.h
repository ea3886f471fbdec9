#pragma once

#include "presentation/providers/rtc_provider.h"

#include <QCoro/QCoroTask>

class QWidget;

// Asks whether to leave the running call or voice channel for a new call.
// True only when the user confirms; cancelling or dismissing gives false.
[[nodiscard]] QCoro::Task<bool> showMediaSwitchConfirmation(QWidget *context, MediaActivityType activity);
