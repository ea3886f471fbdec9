#pragma once

#include "domain/entities/conversation.h"
#include "domain/entities/conversation_member.h"
#include "domain/entities/message.h"

#include <functional>
#include <optional>

class AppNavigator;
class Conversation;
class QWidget;
class ServiceLocator;
class Space;

// The route table: every page the navigator can open by name, built with what
// it needs from the registry. Pages open each other by name only.
void registerAppRoutes(AppNavigator &navigator, ServiceLocator &locator);

// The main screen of the signed-in application.
QWidget *buildMainScreen(ServiceLocator &locator);

// The settings page of `space`, as the account pages and the space menu open it.
QWidget *buildEditSpacePage(const Space &space);

// "Участники" of `space`, with the tags panel open when asked (the settings
// page and the space switcher open it so).
QWidget *buildSpaceMembersPage(const Space &space, bool openTagsPanel = false);

// The form that creates a conversation in the current space.
QWidget *buildCreateConversationPage(ServiceLocator &locator);

// The settings page of `conversation`.
QWidget *buildEditConversationPage(ServiceLocator &locator, const Conversation &conversation);
// The open thread for the main screen's right-hand panel.
QWidget *buildThreadPanel(ServiceLocator &locator);

// The thread as a page of its own (narrow windows, call chats).
QWidget *buildThreadPage(
    const QString &threadId, const QString &parentConversationId, const std::optional<Message> &rootMessage);

// The conversation's information for the main screen's right-hand panel:
// `onMember` opens the tapped member's profile there, `onSettings` the
// conversation's settings page; its close button closes the information holder.
QWidget *buildConversationInfoPanel(ServiceLocator &locator, const Conversation &conversation,
    std::function<void(const ConversationMember &)> onMember, std::function<void()> onSettings = {});

// The conversation's information as a page (narrow windows).
QWidget *buildConversationInfoPage(const Conversation &conversation, std::function<void()> onSettings = {});
