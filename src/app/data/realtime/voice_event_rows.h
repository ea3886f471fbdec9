#pragma once

class ServerEventRouter;

// The rows of the "voice." call frames (the soundboard's rows are its own).
void addVoiceEventRows(ServerEventRouter &router);
