#pragma once

class ServerEventRouter;

// The rows of the "integration.bot.", "integration.webhook." and
// "integration.outgoing." frames.
void addIntegrationEventRows(ServerEventRouter &router);
