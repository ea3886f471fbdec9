#pragma once

class ServerEventRouter;

// The rows of the "space." frames.
void addSpaceEventRows(ServerEventRouter &router);
