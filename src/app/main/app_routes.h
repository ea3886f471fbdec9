#pragma once

#include "domain/entities/conversation.h"
#include "domain/entities/conversation_member.h"
#include "domain/entities/message.h"

#include <functional>
#include <optional>

class AppNavigator;
struct AppContexts;
class Conversation;
class QWidget;
class Space;
struct ThreadViewDependencies;

// The route table: every page the navigator can open by name, built with what
// it needs from the contexts. Pages open each other by name only.
void registerAppRoutes(AppNavigator &navigator, AppContexts &contexts);

// The full-window page of a private call.
QWidget *buildCallScreen(AppContexts &contexts);
// The main screen of the signed-in application.
QWidget *buildMainScreen(AppContexts &contexts);

// The settings page of `space`, as the account pages and the space menu open it.
QWidget *buildEditSpacePage(AppContexts &contexts, const Space &space);

// "Участники" of `space`, with the tags panel open when asked (the settings
// page and the space switcher open it so).
QWidget *buildSpaceMembersPage(AppContexts &contexts, const Space &space, bool openTagsPanel = false);
QWidget *buildSoundboardManagementPage(AppContexts &contexts, const QString &spaceId);

// The form that creates a conversation in the current space.
QWidget *buildCreateConversationPage(AppContexts &contexts);
QWidget *buildCreateVoiceChannelPage(AppContexts &contexts, const QString &spaceId);
// The full-window page of one voice channel (none without the calls area).
QWidget *buildVoiceChannelPage(AppContexts &contexts, const QString &conversationId);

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
