#pragma once

#include "presentation/providers/integration_polls_provider.h"
#include "presentation/providers/interactive_provider.h"
#include "presentation/services/network_image_cache.h"

#include <QPointer>

// The shared state holders the painted bot views of the rows read and act on.
struct BotViewServices
{
    QPointer<InteractiveProvider> interactive;
    QPointer<IntegrationPollsProvider> polls;
    // Images of rich content; without it they stay empty boxes.
    QPointer<NetworkImageCache> images;
};
