#pragma once

// How much of a scope's activity notifies the user.
enum class NotificationLevel { allMessages, mentionsOnly, nothing };

// The notification settings of a space or conversation.
struct NotificationSettings
{
    NotificationLevel level = NotificationLevel::allMessages;
    bool operator==(const NotificationSettings &) const = default;
};
