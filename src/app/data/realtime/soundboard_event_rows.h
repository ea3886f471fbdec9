#pragma once

class ServerEventRouter;

// The rows of the six "voice.soundboard." frames; each becomes one of the
// soundboard's bus events.
void addSoundboardEventRows(ServerEventRouter &router);
