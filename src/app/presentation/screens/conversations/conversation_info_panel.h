/*
 * Declares a details panel that can be given a new conversation without being rebuilt. The
 * conversation and the member state are kept as values, and the widgets are redrawn from them, so
 * the getters for members, loading and error report the state rather than what a label happens to
 * show. The same panel serves with its own header or, inside ConversationInfoScreen, without one.
 */
#pragma once

#include "domain/entities/conversation.h"
#include "domain/entities/conversation_member.h"
#include "presentation/widgets/common/side_panel_header.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AppButton;
class ConversationMembersProvider;
class LinearProgressBar;
class NetworkImageCache;
class PresenceProvider;
class QLabel;
class QToolButton;
class QVBoxLayout;
class SpaceTagsProvider;

// The details of a chat, channel or voice channel: kind, name, creation date,
// the settings button for those who may change it and, when private, its
// members. A member reply for a conversation it no longer shows is dropped.
class ConversationInfoPanel : public QWidget
{
    Q_OBJECT
public:
    // The three references must outlive the panel. The members provider is shared instead, so a
    // running load can hold on to it by itself.
    struct Dependencies
    {
        std::shared_ptr<ConversationMembersProvider> members {};
        SpaceTagsProvider &tags;
        PresenceProvider &presence;
        NetworkImageCache &images;
    };
    // Each callback may be empty; the matching click or tap then does nothing.
    struct Actions
    {
        std::function<void()> onClose;
        std::function<void(const ConversationMember &)> onMember;
        std::function<void()> onSettings;
    };

    static constexpr int kHeaderHeight = SidePanelHeader::kHeight;

    ConversationInfoPanel(
        Dependencies deps, Conversation conversation, Actions actions, bool header, QWidget *parent = nullptr);

    // Another id reloads (private) or empties (public); the same id only redraws.
    void setConversation(const Conversation &conversation);
    const Conversation &conversation() const { return _conversation; }

    const QList<ConversationMember> &members() const { return _members; }
    bool isLoading() const { return _loading; }
    const std::optional<QString> &error() const { return _error; }

    static QString subtitle(const Conversation &conversation);

    QLabel *nameLabel() const { return _name; }
    QLabel *subtitleLabel() const { return _subtitle; }
    AppButton *settingsButton() const { return _settings; }
    QLabel *membersHeading() const { return _membersHeading; }
    QLabel *publicLine() const { return _publicLine; }
    QLabel *errorLabel() const { return _errorLabel; }
    QToolButton *closeButton() const { return _close; }
    QList<QWidget *> memberRows() const { return _rows; }

private:
    QCoro::Task<> loadMembers();
    void refresh();
    void refreshMembers();

    Dependencies _deps;
    Conversation _conversation;
    Actions _actions;
    QList<ConversationMember> _members;
    bool _loading = false;
    std::optional<QString> _error;
    // Number of the latest load. It also goes up when a public conversation replaces another one,
    // which makes a pending reply stale without starting a new load.
    quint64 _loadGeneration = 0;

    QToolButton *_close = nullptr;
    LinearProgressBar *_progress = nullptr;
    QLabel *_kindIcon = nullptr;
    QLabel *_name = nullptr;
    QLabel *_subtitle = nullptr;
    AppButton *_settings = nullptr;
    QLabel *_publicLine = nullptr;
    QLabel *_membersHeading = nullptr;
    QLabel *_errorLabel = nullptr;
    QVBoxLayout *_memberList = nullptr;
    // The tiles now in _memberList, kept so that refreshMembers() can remove them without touching
    // the layout's other owners.
    QList<QWidget *> _rows;
};
