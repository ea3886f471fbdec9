/*
 * Registers what serves the user's own account: user, file and session repositories over the
 * shared socket client, use cases over them, and the file upload service. The file repository
 * links the parts: it takes the file cache, and the chat upload and the upload service are built
 * on it. The auth repository must be registered first, since it tells the cache whose account is
 * in use.
 */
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
#include "data/services/file_cache_service.h"
#include "domain/outgoing/file_upload_service.h"
#include "domain/outgoing/outgoing_queue.h"
#include "domain/repositories/auth_repository.h"
#include "domain/use_cases/files/upload_chat_file_use_case.h"
#include "domain/use_cases/sessions/session_use_cases.h"
#include "domain/use_cases/tags/space_tag_use_cases.h"
#include "domain/use_cases/users/get_current_user_profile_use_case.h"
#include "domain/use_cases/users/get_user_public_profile_use_case.h"
#include "domain/use_cases/users/update_profile_use_case.h"
#include "domain/use_cases/users/upload_avatar_use_case.h"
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
    const auto auth = locator.getShared<AuthRepository>();
    const auto fileCache = locator.getShared<FileCacheService>();
    // The cache is given a question to ask, not a fixed account, so a later change of user is seen
    // the next time it asks. The callback holds its own share of the auth repository.
    fileCache->setAccountSource([auth]() -> QCoro::Task<std::optional<QString>> {
        QCoro::Task<std::optional<User>> asking = auth->getCurrentUser();
        const std::optional<User> user = co_await std::move(asking);
        // A user with the id "u1" gives "u1", and no current user gives an empty optional. An
        // empty id would still count as a value.
        co_return user ? std::optional<QString>(user->userId()) : std::nullopt;
    });
    // The concrete type is kept for now because enrolIn is called on it before the object is
    // registered under its interface.
    auto files = keepingAlive(new FileRepositoryImpl(client.get(), *config, *logger, fileCache), client);
    files->enrolIn(*locator.get<SessionScope>());
    locator.registerSingleton<FileRepository>(std::static_pointer_cast<FileRepository>(files));
    registerBuilderOver<GetCurrentUserProfileUseCase, UserRepository>(locator);
    // Unlike its neighbours this one works over the file repository. The spaces area reuses it for
    // the avatars of spaces.
    registerBuilderOver<UploadAvatarUseCase, FileRepository>(locator);
    registerBuilderOver<GetUserPublicProfileUseCase, UserRepository>(locator);
    // The spaces area hands it to the tags holder.
    registerBuilderOver<GetUserSpaceTagsUseCase, UserRepository>(locator);
    registerBuilderOver<UpdateProfileUseCase, UserRepository>(locator);

    // Built directly and not through a builder, because the upload service below needs it at once.
    // It shares the very file repository that was registered above.
    auto chatUploads = std::make_shared<UploadChatFileUseCase>(files);
    locator.registerSingleton<UploadChatFileUseCase>(chatUploads);
    // The list is filled by position, so its order must match the struct's fields. The auth, file
    // and chat upload objects are shared, while the bus and the queue are fetched without a share
    // in them.
    FileUploadService::Dependencies uploadDeps { auth, locator.get<EventBus>(), files, chatUploads,
        locator.get<OutgoingQueue>() };
    // The service receives the storage as a bare pointer, so its deleter holds the storage until
    // the service is gone.
    auto uploads = keepingAlive(new FileUploadService(storage.get(), uploadDeps), storage);
    uploads->enrolIn(*locator.get<SessionScope>());
    locator.registerSingleton<FileUploadService>(uploads);

    // The signed-in devices; each security page builds its own holder over these.
    locator.registerSingleton<SessionRepository>(std::static_pointer_cast<SessionRepository>(
        keepingAlive(new SessionRepositoryImpl(client.get(), *config, *logger), client)));
    registerBuilderOver<ListSessionsUseCase, SessionRepository>(locator);
    registerBuilderOver<RevokeSessionUseCase, SessionRepository>(locator);
    registerBuilderOver<RevokeAllSessionsUseCase, SessionRepository>(locator);
}
