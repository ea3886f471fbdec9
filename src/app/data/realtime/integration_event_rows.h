#pragma once

class ServerEventRouter;

// The rows of the "integration.bot.", "integration.webhook." and
// "integration.outgoing." frames, and of "message.poll.updated".
void addIntegrationEventRows(ServerEventRouter &router);
