#pragma once

// The holders the members page reads, over the scripted WebSocket client
// (connected) and the real frame router, as the members benchmarks build them.

#include "core/time/clock.h"
#include "data/realtime/server_event_router.h"
#include "data/realtime/space_event_rows.h"
#include "data/repositories/presence_repository_impl.h"
#include "data/repositories/space_repository_impl.h"
#include "data/repositories/user_repository_impl.h"
#include "domain/use_cases/presence/get_multiple_presences_use_case.h"
#include "domain/use_cases/spaces/create_space_use_case.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"
#include "domain/use_cases/spaces/invite_member_use_case.h"
#include "domain/use_cases/spaces/load_spaces_use_case.h"
#include "domain/use_cases/tags/space_tag_use_cases.h"
#include "presentation/providers/presence_provider.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/providers/spaces_provider.h"

#include "fake_connection_manager.h"
#include "fake_web_socket_client.h"
#include "in_memory_storage.h"
#include "task_probe.h"

#include <QJsonArray>

#include <memory>

struct BenchMembersPage
{
    EventBus bus;
    FakeWebSocketClient socket;
    ServerEventRouter router;
    FakeConnectionManager connection;

private:
    // The link is up and the router listens before any holder is built.
    bool _linked = [this] {
        socket.connected = true;
        connection.setPhase(ConnectionPhase::connected);
        addSpaceEventRows(router);
        router.attach(&socket);
        return true;
    }();

public:
    std::shared_ptr<InMemoryStorage> storage = std::make_shared<InMemoryStorage>();
    std::shared_ptr<SpaceRepositoryImpl> spaceRepo
        = std::make_shared<SpaceRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    std::shared_ptr<UserRepositoryImpl> userRepo
        = std::make_shared<UserRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    SpacesProvider spaces { &connection, std::make_shared<CreateSpaceUseCase>(spaceRepo), bus,
        std::make_shared<LoadSpacesUseCase>(spaceRepo), storage, router };
    SpaceMembersProvider members { bus, router, std::make_shared<GetSpaceMembersUseCase>(spaceRepo),
        std::make_shared<InviteMemberUseCase>(spaceRepo) };
    SpaceTagsProvider tags { std::make_shared<GetSpacePermissionsCatalogUseCase>(spaceRepo),
        std::make_shared<GetSpaceTagAssignmentsUseCase>(spaceRepo), std::make_shared<GetSpaceTagsUseCase>(spaceRepo),
        std::make_shared<GetUserSpaceTagsUseCase>(userRepo), std::make_shared<ManageSpaceTagUseCase>(spaceRepo),
        router };

    // The presence holder over the same link, for the pages that show presence.
    std::unique_ptr<PresenceProvider> makePresence()
    {
        return std::make_unique<PresenceProvider>(Clock::instance(), bus,
            std::make_shared<GetMultiplePresencesUseCase>(
                std::make_shared<PresenceRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error))));
    }

    // "space.list" answers the one space "s-1", and the spaces holder loads it.
    void listOneSpace()
    {
        socket.reply("space.list",
            FakeWebSocketClient::frame("space.list.response",
                { { "spaces", QJsonArray { QJsonObject { { "space_id", "s-1" }, { "name", "Bench" } } } } }));
        runNow(spaces.loadSpaces());
    }
};
