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

// The form that starts a conversation in the current space: a public one is
// created here, a private one continues on the add-members page.
class CreateConversationScreen : public QWidget
{
    Q_OBJECT
public:
    struct Dependencies
    {
        ConversationsProvider &conversations;
        ConversationFormContext context {};
        // The add-members page for a private conversation (the route table builds it);
        // a form built without it (a test's) stays on the page.
        std::function<AddMembersScreen *(QString name, QString spaceId)> addMembersPage {};
    };

    static constexpr int kFormWidth = 440;
    static constexpr int kMaxNameLength = 100;

    explicit CreateConversationScreen(Dependencies dependencies, QWidget *parent = nullptr);

    static std::optional<QString> validateName(const std::optional<QString> &value);

    bool isPublic() const { return _isPublic; }
    bool isLoading() const { return _loading; }
    const std::optional<QString> &error() const { return _error; }
    AppBarPage *page() const { return _page; }
    AuthTextField *nameField() const { return _name; }
    ConversationTypeSelector *typeSelector() const { return _type; }
    ErrorMessageBanner *errorBanner() const { return _banner; }
    AuthButton *actionButton() const { return _action; }

    [[nodiscard]] QCoro::Task<> createPublic();
    void nextAddMembers();

private:
    void refresh();

    Dependencies _deps;
    bool _isPublic = true;
    bool _loading = false;
    std::optional<QString> _error;
    AppBarPage *_page = nullptr;
    AuthTextField *_name = nullptr;
    ConversationTypeSelector *_type = nullptr;
    ErrorMessageBanner *_banner = nullptr;
    AuthButton *_action = nullptr;
};
