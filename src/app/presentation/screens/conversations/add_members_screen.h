/*
 * Declares the page that follows the create form when the private choice is taken. The form hands
 * over a trimmed name and a space id it has already resolved, and listens to finished(bool) to
 * learn whether it should close as well. Creation runs in the create() coroutine, while the busy
 * flag and the last error sit in plain fields that callers can read.
 */
#pragma once

#include "domain/entities/conversation.h"
#include "presentation/screens/conversations/conversation_screen_support.h"
#include "presentation/widgets/conversations/conversation_member_selector.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class AppBarPage;
class AppBarTextAction;
class ConversationAccessPicker;
class ConversationsProvider;
class SpaceTagsProvider;

// The second step of a private conversation (and of a private voice
// channel): the creator picks members and tags, then "Создать" creates it.
// finished(true) once it exists; leaving emits nothing.
class AddMembersScreen : public QWidget
{
    Q_OBJECT
public:
    // The two providers are held by reference, so they must outlive the screen; the factory and
    // the context have default initialisers and can be left out.
    struct Dependencies
    {
        ConversationsProvider &conversations;
        SpaceTagsProvider &tags;
        ConversationMemberSelector::MembersFactory makeMembers {};
        ConversationFormContext context {};
    };

    AddMembersScreen(Dependencies dependencies, QString conversationName, QString spaceId, ConversationType type,
        QWidget *parent = nullptr);

    bool isCreating() const { return _creating; }
    const std::optional<QString> &error() const { return _error; }
    AppBarPage *page() const { return _page; }
    AppBarTextAction *createAction() const { return _create; }
    ConversationAccessPicker *picker() const { return _picker; }

    [[nodiscard]] QCoro::Task<> create();

signals:
    void finished(bool created);

private:
    void refresh();

    Dependencies _deps;
    QString _name;
    QString _spaceId;
    ConversationType _type;
    bool _creating = false;
    std::optional<QString> _error;
    AppBarPage *_page = nullptr;
    AppBarTextAction *_create = nullptr;
    ConversationAccessPicker *_picker = nullptr;
};
