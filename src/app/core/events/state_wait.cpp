#include "core/events/state_wait.h"

#include "moc_state_wait.cpp"
