#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// What the conversation forms read of the signed-in session: the user's id
// and the current space's id, none when there is none.
struct ConversationFormContext
{
    std::function<std::optional<QString>()> currentUserId;
    std::function<std::optional<QString>()> currentSpaceId;
};

// Leaves the page: the navigator pops it when it is on one.
void closeConversationPage(QWidget *page);
