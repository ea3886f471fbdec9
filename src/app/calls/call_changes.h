#pragma once

#include <QFlags>

// What a change of the call session touched; the UI repaints what it shows of it.
enum class CallChange {
    // The call's own state: status, room, errors, the user's media switches.
    status = 0x1,
    participants = 0x2,
    producers = 0x4,
    // Speaking levels of the people in the call.
    levels = 0x8,
    // Send and receive quality.
    quality = 0x10,
    // Running rooms of conversations, voice channels and the held call.
    rooms = 0x20,
    devices = 0x40,
};
Q_DECLARE_FLAGS(CallChanges, CallChange)
Q_DECLARE_OPERATORS_FOR_FLAGS(CallChanges)
