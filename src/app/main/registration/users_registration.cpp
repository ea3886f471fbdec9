#include "main/registration/users_registration.h"

#include "core/config/api_config.h"
#include "core/di/service_locator.h"
#include "core/logging/api_logger.h"
#include "core/session/session_scope.h"
#include "core/storage/storage_repository.h"
#include "data/datasources/web_socket_client.h"
#include "data/repositories/file_repository_impl.h"
#include "data/repositories/session_repository_impl.h"
#include "data/repositories/user_repository_impl.h"
#include "data/services/file_upload_service.h"
#include "domain/use_cases/sessions/session_use_cases.h"
#include "domain/use_cases/tags/space_tag_use_cases.h"
#include "domain/use_cases/users/get_current_user_profile_use_case.h"
#include "domain/use_cases/users/upload_avatar_use_case.h"
#include "domain/use_cases/users/get_user_public_profile_use_case.h"
#include "main/registration/registration_support.h"

using registration::keepingAlive;
using registration::registerBuilderOver;

void registerUserDependencies(ServiceLocator &locator)
{
    const auto config = locator.getShared<ApiConfig>();
    const auto logger = locator.getShared<ApiLogger>();
    const auto client = locator.getShared<WebSocketClient>();
    const auto storage = locator.getShared<StorageRepository>();

    locator.registerSingleton<UserRepository>(std::static_pointer_cast<UserRepository>(
        keepingAlive(new UserRepositoryImpl(client.get(), *config, *logger), client)));
    locator.registerSingleton<FileRepository>(std::static_pointer_cast<FileRepository>(
        keepingAlive(new FileRepositoryImpl(client.get(), *config, *logger), client)));
    registerBuilderOver<GetCurrentUserProfileUseCase, UserRepository>(locator);
    registerBuilderOver<UploadAvatarUseCase, FileRepository>(locator);
    registerBuilderOver<GetUserPublicProfileUseCase, UserRepository>(locator);
    // The spaces area hands it to the tags holder.
    registerBuilderOver<GetUserSpaceTagsUseCase, UserRepository>(locator);

    auto uploads = keepingAlive(new FileUploadService(storage.get()), storage);
    uploads->enrolIn(*locator.get<SessionScope>());
    locator.registerSingleton<FileUploadService>(uploads);

    // The signed-in devices; each security page builds its own holder over these.
    locator.registerSingleton<SessionRepository>(std::static_pointer_cast<SessionRepository>(
        keepingAlive(new SessionRepositoryImpl(client.get(), *config, *logger), client)));
    registerBuilderOver<ListSessionsUseCase, SessionRepository>(locator);
    registerBuilderOver<RevokeSessionUseCase, SessionRepository>(locator);
    registerBuilderOver<RevokeAllSessionsUseCase, SessionRepository>(locator);
}
