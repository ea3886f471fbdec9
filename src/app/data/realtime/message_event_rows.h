#pragma once

class ServerEventRouter;

// The rows of the message, conversation and thread frames.
void addMessageEventRows(ServerEventRouter &router);
