#pragma once

#include "presentation/screens/conversations/conversation_screen_support.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AddMembersScreen;
class AppBarPage;
class AuthButton;
class AuthTextField;
class ConversationTypeSelector;
class ConversationsProvider;
class ErrorMessageBanner;

// The form that creates a voice channel in a space: a public one is created
// here, a private one continues on the add-members page.
class CreateVoiceChannelScreen : public QWidget
{
    Q_OBJECT
public:
    struct Dependencies
    {
        ConversationsProvider &conversations;
        ConversationFormContext context {};
        // The add-members page of a private channel (the route table builds it).
        std::function<AddMembersScreen *(QString name, QString spaceId)> addMembersPage {};
    };

    static constexpr int kFormWidth = 440;

    CreateVoiceChannelScreen(Dependencies dependencies, QString spaceId, QWidget *parent = nullptr);

    bool isPublic() const { return _isPublic; }
    bool isCreating() const { return _creating; }
    const std::optional<QString> &error() const { return _error; }
    AppBarPage *page() const { return _page; }
    AuthTextField *nameField() const { return _name; }
    ConversationTypeSelector *typeSelector() const { return _type; }
    ErrorMessageBanner *errorBanner() const { return _banner; }
    AuthButton *actionButton() const { return _action; }

    [[nodiscard]] QCoro::Task<> create();
    void nextAddMembers();

private:
    void refresh();

    Dependencies _deps;
    QString _spaceId;
    bool _isPublic = true;
    bool _creating = false;
    std::optional<QString> _error;
    AppBarPage *_page = nullptr;
    AuthTextField *_name = nullptr;
    ConversationTypeSelector *_type = nullptr;
    ErrorMessageBanner *_banner = nullptr;
    AuthButton *_action = nullptr;
};
