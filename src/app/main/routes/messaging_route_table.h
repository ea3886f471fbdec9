#pragma once

#include "domain/entities/conversation.h"
#include "domain/entities/conversation_member.h"
#include "domain/entities/message.h"
#include "presentation/widgets/messages/messages_panel.h"

#include <functional>
#include <optional>

class AddMembersScreen;
class AppNavigator;
struct AppContexts;
struct ConversationFormContext;
class QWidget;
struct ThreadViewDependencies;

// The composer of a pane: the stores of the registry, the pane's own message
// store where a thread host gives one.
PaneComposerFactory composerFactory(AppContexts &contexts);
// What the messages' attachment views use: the registered file repository,
// reveal service, image cache and shared audio player, and the media screens
// they open.
AttachmentViewServices attachmentViewServices(AppContexts &contexts);
// The pane's tray uploads through the one engine; dropped files meet the space's limits.
PaneAttachmentServices paneAttachmentServices(AppContexts &contexts);

// The signed-in user and the current space, read when a form asks.
ConversationFormContext conversationFormContext(AppContexts &contexts);
// The second step of a new conversation of `type`: picking its members.
AddMembersScreen *buildAddMembersPage(AppContexts &contexts, QString name, QString spaceId, ConversationType type);

// The form that creates a conversation in the current space.
QWidget *buildCreateConversationPage(AppContexts &contexts);
// The settings page of `conversation`.
QWidget *buildEditConversationPage(AppContexts &contexts, const Conversation &conversation);
// The open thread for the main screen's right-hand panel.
QWidget *buildThreadPanel(AppContexts &contexts);

// The thread as a page of its own (narrow windows, call chats).
QWidget *buildThreadPage(AppContexts &contexts, const QString &threadId, const QString &parentConversationId,
    const std::optional<Message> &rootMessage);
// What the thread views, and other panes of a page's own, draw and write with.
ThreadViewDependencies messagePaneDependencies(AppContexts &contexts);

// The conversation's information for the main screen's right-hand panel:
// `onMember` opens the tapped member's profile there, `onSettings` the
// conversation's settings page; its close button closes the information holder.
QWidget *buildConversationInfoPanel(AppContexts &contexts, const Conversation &conversation,
    std::function<void(const ConversationMember &)> onMember, std::function<void()> onSettings = {});

// The conversation's information as a page (narrow windows).
QWidget *buildConversationInfoPage(
    AppContexts &contexts, const Conversation &conversation, std::function<void()> onSettings = {});

// The space's reaction presets and the conversation form, reached by name.
void registerMessagingRoutes(AppNavigator &navigator, AppContexts &contexts);
