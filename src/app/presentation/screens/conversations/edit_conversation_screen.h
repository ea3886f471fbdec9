#pragma once

#include "domain/entities/conversation.h"
#include "domain/entities/conversation_member.h"
#include "domain/entities/space_permissions.h"
#include "presentation/screens/conversations/conversation_screen_support.h"
#include "presentation/screens/conversations/manage_conversation_access_screen.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class AppBarPage;
class AppBarTextAction;
class AppButton;
class ConversationRepository;
class ConversationSettingsProvider;
class ConversationsProvider;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;
class SpaceTagsProvider;

// The settings of one conversation or voice channel: the name (with the
// rename permission), its details, its members with access management for a
// private one, and deletion. The controls follow the signed-in user's
// permission codes of the tag store.
class EditConversationScreen : public QWidget
{
    Q_OBJECT
public:
    struct Dependencies
    {
        std::shared_ptr<ConversationSettingsProvider> settings {};
        std::shared_ptr<ConversationRepository> repository {};
        ConversationsProvider &conversations;
        // Notifies when the permissions change.
        SpaceTagsProvider &tags;
        // The signed-in user's permission codes in the space, read at every refresh.
        std::function<SpacePermissions()> permissions;
        ConversationFormContext context {};
        // The access page; a form built without it (a test's) opens nothing.
        std::function<ManageConversationAccessScreen *(ManageConversationAccessScreen::Target)> accessPage {};
    };

    EditConversationScreen(Dependencies dependencies, Conversation conversation, QWidget *parent = nullptr);

    static QString formatDate(const QDateTime &time);

    const QList<ConversationMember> &members() const { return _members; }
    bool isLoadingMembers() const { return _loadingMembers; }
    const std::optional<QString> &error() const { return _error; }
    bool hasNameChanged() const;

    AppBarPage *page() const { return _page; }
    AppBarTextAction *saveAction() const { return _save; }
    QLabel *errorBox() const { return _errorBox; }
    QLineEdit *nameField() const { return _name; }
    QToolButton *addMemberButton() const { return _addMember; }
    QToolButton *addTagButton() const { return _addTag; }
    AppButton *deleteButton() const { return _delete; }
    QLabel *detailValue(int row) const;
    // The member rows' remove buttons, by user id (empty when not offered).
    QToolButton *removeButtonFor(const QString &userId) const;
    QStringList memberRowNames() const;

    [[nodiscard]] QCoro::Task<> loadMembers();
    [[nodiscard]] QCoro::Task<> save();
    [[nodiscard]] QCoro::Task<> deleteConversation();
    [[nodiscard]] QCoro::Task<> removeUserGrant(QString userId);
    void openManageAccess();

private:
    void refresh();
    void rebuildMembers();
    SpacePermissions permissions() const;

    Dependencies _deps;
    Conversation _conversation;
    QList<ConversationMember> _members;
    bool _loadingMembers = false;
    bool _saving = false;
    bool _deleting = false;
    std::optional<QString> _error;

    AppBarPage *_page = nullptr;
    AppBarTextAction *_save = nullptr;
    QLabel *_errorBox = nullptr;
    QLineEdit *_name = nullptr;
    QList<QLabel *> _details;
    QToolButton *_addMember = nullptr;
    QToolButton *_addTag = nullptr;
    QWidget *_memberList = nullptr;
    QVBoxLayout *_memberColumn = nullptr;
    QWidget *_deleteBlock = nullptr;
    AppButton *_delete = nullptr;
    QHash<QString, QToolButton *> _removeButtons;
};
