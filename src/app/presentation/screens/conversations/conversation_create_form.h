#pragma once

#include "domain/entities/conversation.h"
#include "presentation/screens/conversations/conversation_screen_support.h"
#include "presentation/widgets/auth/auth_text_field.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class AddMembersScreen;
class AppBarPage;
class AuthButton;
class ConversationTypeSelector;
class ConversationsProvider;
class ErrorMessageBanner;

// The form that creates a conversation or a voice channel in a space: a name,
// the public or private choice, the error banner and the action. A public one
// is created here, a private one continues on the add-members page.
class ConversationCreateForm : public QWidget
{
    Q_OBJECT
public:
    struct Dependencies
    {
        ConversationsProvider &conversations;
        ConversationFormContext context {};
        // The add-members page of a private one (the route table builds it);
        // a form built without it (a test's) stays on the page.
        std::function<AddMembersScreen *(QString name, QString spaceId)> addMembersPage {};
    };

    // What one form creates and says.
    struct Kind
    {
        QString objectName;
        // The app bar's title and the public action's label.
        QString title;
        QString heading;
        QString subtitle;
        AuthTextField::Options nameField;
        ConversationType type = ConversationType::chat;
        QString taskName;
    };

    static constexpr int kFormWidth = 440;

    bool isPublic() const { return _isPublic; }
    bool isCreating() const { return _creating; }
    const std::optional<QString> &error() const { return _error; }
    AppBarPage *page() const { return _page; }
    AuthTextField *nameField() const { return _name; }
    ConversationTypeSelector *typeSelector() const { return _type; }
    ErrorMessageBanner *errorBanner() const { return _banner; }
    AuthButton *actionButton() const { return _action; }

    [[nodiscard]] QCoro::Task<> createPublic();
    void nextAddMembers();

protected:
    // Without `spaceId` the form creates in the current space.
    ConversationCreateForm(Dependencies dependencies, Kind kind, std::optional<QString> spaceId, QWidget *parent);

private:
    void refresh();
    std::optional<QString> spaceId() const;
    void showError(const QString &error);

    Dependencies _deps;
    Kind _kind;
    std::optional<QString> _spaceId;
    bool _isPublic = true;
    bool _creating = false;
    std::optional<QString> _error;
    AppBarPage *_page = nullptr;
    AuthTextField *_name = nullptr;
    ConversationTypeSelector *_type = nullptr;
    ErrorMessageBanner *_banner = nullptr;
    AuthButton *_action = nullptr;
};
