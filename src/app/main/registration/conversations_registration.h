#pragma once

#include <functional>
#include <memory>

class MessagesProvider;
struct MessagingContext;
class ServiceLocator;
struct MessagesProviderDependencies;

// Registers the conversations area: the repository, the use cases, the
// conversation store with its counter coordinator, the open-thread holder and
// the conversation information holder. Needs the accounts area (the
// authentication holder and the connection supervisor) and the messaging area
// (the main message store and the attention-seen use case) registered first.
void registerConversationsDependencies(ServiceLocator &locator);

// What a thread's message store is built from: every use case of a message
// store but the sync, and no watermarks.
MessagesProviderDependencies threadMessagesDependencies(ServiceLocator &locator);
// Builds a new message store for an opened thread or a side chat on every
// call, from what the registry holds when this is asked (not when it runs).
using ThreadMessagesProviderBuilder = std::function<std::unique_ptr<MessagesProvider>()>;
ThreadMessagesProviderBuilder threadMessagesProviderBuilder(ServiceLocator &locator);

// The area registers its builder under this type, for the messaging context.
struct ThreadMessageStores
{
    ThreadMessagesProviderBuilder build;
};

// The conversations' and messages' holders and use cases, once the registry
// is filled.
MessagingContext messagingContext(ServiceLocator &locator);
