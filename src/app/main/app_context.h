#pragma once

#include "main/contexts/account_context.h"
#include "main/contexts/calls_context.h"
#include "main/contexts/integrations_context.h"
#include "main/contexts/messaging_context.h"
#include "main/contexts/spaces_context.h"
#include "presentation/providers/meme_provider.h"

#include <functional>
#include <memory>

class AppUpdateProvider;
class BadgeCoordinator;
class Clock;
class ConnectionManager;
class DraftService;
class EventBus;
class FileRepository;
class FileRevealServiceInterface;
class FileUploadService;
class MediaPlaybackService;
class NetworkImageCache;
class PushNotificationHandler;
class PushTokenService;
class ScreenSaverInhibitor;
class ServerEventStream;
class ServiceLocator;
class StorageRepository;
class ThemeController;

// What the process holds from start to end: the bus, time, the theme, storage
// and the services behind files, images and media.
struct AppContext
{
    EventBus &bus;
    Clock &clock;
    ThemeController &theme;
    std::shared_ptr<StorageRepository> storage;
    NetworkImageCache &images;
    ConnectionManager &connection;
    std::shared_ptr<PushNotificationHandler> push;
    BadgeCoordinator &badge;
    AppUpdateProvider &updates;
    std::shared_ptr<DraftService> drafts;
    FileUploadService &uploads;
    std::shared_ptr<FileRepository> files;
    std::shared_ptr<FileRevealServiceInterface> reveal;
    MediaPlaybackService &playback;
    std::shared_ptr<ScreenSaverInhibitor> screenSaver;
    // The GIF and sticker catalogue is a separate service that may not be wired in.
    MemeCatalogue memes;
    // The server's events, typed.
    ServerEventStream &serverEvents;
    // The desktop's notification permission and its settings pane.
    std::shared_ptr<PushTokenService> pushTokens {};
};

// The process's context and one context per area, built once after the
// registry is filled (each area's by its registration) and handed to the
// route table; every page takes what it uses from here. The areas' holders
// are built at start-up and cleared on sign-out, so one set serves every
// sign-in.
struct AppContexts
{
    AppContext app;
    AccountContext account;
    SpacesContext spaces;
    MessagingContext messaging;
    CallsContext calls;
    IntegrationsContext integrations;

    // Built from the filled registry.
    static std::shared_ptr<AppContexts> build(ServiceLocator &locator);
    // The contexts the start-up left in the registry.
    static AppContexts &of(ServiceLocator &locator);
};
