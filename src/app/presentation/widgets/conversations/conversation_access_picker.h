#pragma once

#include "domain/entities/conversation.h"
#include "domain/entities/space_member.h"
#include "domain/entities/space_tag.h"
#include "presentation/widgets/conversations/conversation_member_selector.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <optional>

class ConversationTagSelector;
class ErrorMessageBanner;
class QLabel;
class QPushButton;
class QVBoxLayout;
class SpaceTagsProvider;

// The body shared by the two screens that pick members and tags for a
// conversation: the header strip, the chips of the selection, the two tabs
// with their pickers, the error box and the hint. It keeps the selection the
// pickers report; the screen reads it when it sends.
class ConversationAccessPicker : public QWidget
{
    Q_OBJECT
public:
    enum Tab { membersTab = 0, tagsTab = 1 };

    struct Options
    {
        QString spaceId;
        QString conversationName;
        ConversationType type = ConversationType::chat;
        // The creator: selected from the start, a "Вы" chip, never removed.
        std::optional<QString> currentUserId;
        QSet<QString> excludedUserIds;
        QString hint;
        Tab initialTab = membersTab;
        // How many selected users make a selection without a tag.
        int minimumUsers = 1;
    };

    ConversationAccessPicker(ConversationMemberSelector::MembersFactory makeMembers, SpaceTagsProvider &tags,
        Options options, QWidget *parent = nullptr);

    const QStringList &selectedUserIds() const { return _userIds; }
    const QStringList &selectedTagIds() const { return _tagIds; }
    std::optional<SpaceMember> resolvedMember(const QString &userId) const;
    std::optional<SpaceTag> resolvedTag(const QString &tagId) const;
    bool hasSelection() const;
    Tab activeTab() const { return _tab; }
    void setActiveTab(Tab tab);
    void setError(const std::optional<QString> &error);

    void setSelectedUserIds(const QStringList &ids);
    void setSelectedTagIds(const QStringList &ids);
    void removeMember(const QString &userId);
    void removeTag(const QString &tagId);

    QLabel *headerName() const { return _headerName; }
    QWidget *selectionBlock() const { return _selection; }
    QLabel *countLine() const { return _count; }
    // The chip labels shown, in order.
    QStringList chipLabels() const;
    QPushButton *membersTabButton() const { return _membersButton; }
    QPushButton *tagsTabButton() const { return _tagsButton; }
    ErrorMessageBanner *errorBanner() const { return _banner; }
    QLabel *hintLabel() const { return _hint; }
    ConversationMemberSelector *memberSelector() const { return _memberSelector; }
    ConversationTagSelector *tagSelector() const { return _tagSelector; }

signals:
    void selectionChanged();

private:
    void showPicker();
    void rebuildSelection();

    ConversationMemberSelector::MembersFactory _makeMembers;
    SpaceTagsProvider &_tags;
    Options _options;
    QStringList _userIds;
    QStringList _tagIds;
    QHash<QString, SpaceMember> _members;
    QHash<QString, SpaceTag> _tagsById;
    Tab _tab = membersTab;

    QLabel *_headerName = nullptr;
    QWidget *_selection = nullptr;
    QLabel *_count = nullptr;
    QWidget *_chips = nullptr;
    QPushButton *_membersButton = nullptr;
    QPushButton *_tagsButton = nullptr;
    ErrorMessageBanner *_banner = nullptr;
    QVBoxLayout *_pickerSlot = nullptr;
    ConversationMemberSelector *_memberSelector = nullptr;
    ConversationTagSelector *_tagSelector = nullptr;
    QLabel *_hint = nullptr;
};
