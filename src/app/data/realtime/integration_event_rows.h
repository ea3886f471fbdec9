#pragma once

class ServerEventRouter;

// The row of "message.poll.updated".
void addIntegrationEventRows(ServerEventRouter &router);
