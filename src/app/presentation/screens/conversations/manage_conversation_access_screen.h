#pragma once

#include "domain/entities/conversation.h"
#include "presentation/widgets/conversations/conversation_access_picker.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <memory>

class AppBarPage;
class AppBarTextAction;
class ConversationSettingsProvider;
class SpaceTagsProvider;

// Gives members and tags of the space access to a private conversation, one
// grant at a time. finished(true) once the grants went out (after showing
// the failures for a moment when some were refused); leaving emits nothing.
class ManageConversationAccessScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 kFailureShownMs = 2000;

    struct Dependencies
    {
        std::shared_ptr<ConversationSettingsProvider> settings;
        SpaceTagsProvider &tags;
        ConversationMemberSelector::MembersFactory makeMembers;
    };
    struct Target
    {
        QString conversationId;
        QString spaceId;
        QString conversationName;
        ConversationType type = ConversationType::chat;
        QSet<QString> existingMemberIds;
        ConversationAccessPicker::Tab initialTab = ConversationAccessPicker::membersTab;
    };

    ManageConversationAccessScreen(Dependencies dependencies, Target target, QWidget *parent = nullptr);

    bool isProcessing() const { return _processing; }
    const std::optional<QString> &error() const { return _error; }
    AppBarPage *page() const { return _page; }
    AppBarTextAction *confirmAction() const { return _confirm; }
    ConversationAccessPicker *picker() const { return _picker; }

    [[nodiscard]] QCoro::Task<> confirm();

signals:
    void finished(bool granted);

private:
    void refresh();
    void close();

    Dependencies _deps;
    Target _target;
    bool _processing = false;
    // Set once the grants went out: nothing more is sent from this screen.
    bool _sent = false;
    std::optional<QString> _error;
    AppBarPage *_page = nullptr;
    AppBarTextAction *_confirm = nullptr;
    ConversationAccessPicker *_picker = nullptr;
};
