#pragma once

#include "domain/entities/space.h"
#include "domain/entities/space_tag.h"
#include "presentation/widgets/invites/space_invite_links_tab.h"
#include "presentation/widgets/ui_kit/modal_popup.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AppBarTitleWithSubtitle;
class AppButton;
class ConversationsProvider;
class MemberProfileProvider;
class NetworkImageCache;
class PresenceProvider;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTabBar;
class QTableView;
class QToolButton;
class ShareService;
class SpaceInvitesProvider;
class SpaceMembersDelegate;
class SpaceMembersProvider;
class SpaceMembersTableModel;
class SpaceTagsProvider;
class SpacesProvider;
class TagManagementPanel;
class Timer;

// "Участники": the members of one space as a table with presence, tags and
// local times, searched on the server. Users who may invite get the
// invitations and join-request tabs; users who may manage tags get the tags
// panel beside the list (in a sheet on a narrow window).
class SpaceMembersScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 kSearchDelayMs = 450;
    static constexpr int kPageSize = 100;
    static constexpr int kWideLayout = 600;
    static constexpr int kTagsPanelWidth = 380;
    static constexpr int kMinTableWidth = 600;

    struct Dependencies
    {
        SpaceMembersProvider &members;
        SpacesProvider &spaces;
        SpaceTagsProvider &tags;
        SpaceInvitesProvider &invites;
        PresenceProvider &presence;
        MemberProfileProvider &profiles;
        ConversationsProvider &conversations;
        NetworkImageCache &images;
        // The signed-in user's id (their own row has no chat button).
        std::function<QString()> currentUserId;
        // The running call's guests get its guest sheet over `context` instead
        // of a profile: a call view, which says whether it showed.
        std::function<bool(QWidget *context, const QString &displayName, const QString &userId)> showGuestSheet;
        // "Поделиться" of invite links.
        std::shared_ptr<ShareService> share {};
        // The tag editor of a space for a tag (none: a new one); `closed`
        // gets the saved tag. Null when the user may not manage tags.
        std::function<QWidget *(
            const QString &spaceId, std::optional<SpaceTag> tag, std::function<void(std::optional<SpaceTag>)> closed)>
            tagEditorPage {};
    };

    SpaceMembersScreen(Dependencies deps, QString spaceId, bool openTagsPanel = false, QWidget *parent = nullptr);
    ~SpaceMembersScreen() override;

    // "100+ участников" with a further page, else the count and the plural.
    static QString membersCountText(int count, bool hasMore);
    static QString pluralMembers(int count);
    // The badge of the requests tab: empty for none, "99+" from 100 on.
    static QString requestsBadgeText(int pendingCount);

    const QString &spaceId() const { return _spaceId; }
    std::optional<Space> shownSpace() const;
    bool mayInvite() const;
    bool mayManageSpace() const;
    bool isTagsPanelOpen() const { return _tagsPanelOpen; }
    QString searchText() const { return _searchText; }

    AppBarTitleWithSubtitle *title() const { return _title; }
    QLineEdit *searchField() const { return _search; }
    QToolButton *tagsButton() const { return _tagsButton; }
    QTabBar *tabBar() const { return _tabs; }
    QLabel *hintLabel() const { return _hint; }
    QTableView *table() const { return _table; }
    SpaceMembersTableModel *model() const { return _model; }
    SpaceMembersDelegate *delegate() const { return _delegate; }
    // The list state shown: "table", "progress", "error", "empty" or "notFound".
    QString listState() const;
    QLabel *errorText() const { return _errorText; }
    AppButton *retryButton() const { return _retry; }
    QWidget *tagsPanel() const;
    QLabel *requestsBadge() const { return _requestsBadge; }

    // The load of the page: the list (first or next page), then the tags,
    // the invitations when the user may invite, then the presences.
    [[nodiscard]] QCoro::Task<> loadMembersAndTags(bool loadMore = false);
    void toggleTagsPanel();

    // The row actions.
    void openProfileAt(int row);
    [[nodiscard]] QCoro::Task<> openDirectChatAt(int row);
    void openPermissionsAt(int row);
    // The "+" of a row: the tags the member may still be given.
    void openTagChoiceAt(int row, const QRect &anchor);
    // Pushes the tag editor; false when the user may not manage tags.
    bool openTagEditor(std::optional<SpaceTag> tag, std::function<void(std::optional<SpaceTag>)> closed = {});
    ModalPopup *tagChoice() const { return _tagChoice; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildUi();
    void rebuild();
    SpaceInviteLinksTab::Services invitesServices() const;
    void onSearchEdited(const QString &text);
    void updateColumnWidths();
    void updateRowHeights(int first, int last);
    void updateFooterSpans();
    void startLoad(bool loadMore);

    Dependencies _deps;
    QString _spaceId;
    QString _searchText;
    bool _tagsPanelOpen = false;
    Timer *_searchDebounce = nullptr;

    AppBarTitleWithSubtitle *_title = nullptr;
    QToolButton *_tagsButton = nullptr;
    QTabBar *_tabs = nullptr;
    QLabel *_requestsBadge = nullptr;
    QStackedWidget *_body = nullptr;
    QLabel *_notFound = nullptr;
    QStackedWidget *_tabPages = nullptr;
    QWidget *_membersTab = nullptr;
    QPointer<QWidget> _invitesTab;
    QPointer<QWidget> _requestsTab;
    QLineEdit *_search = nullptr;
    QAction *_clearAction = nullptr;
    QLabel *_hint = nullptr;
    QStackedWidget *_listStack = nullptr;
    QWidget *_progressView = nullptr;
    QWidget *_errorView = nullptr;
    QLabel *_errorText = nullptr;
    AppButton *_retry = nullptr;
    QWidget *_emptyView = nullptr;
    QTableView *_table = nullptr;
    SpaceMembersTableModel *_model = nullptr;
    SpaceMembersDelegate *_delegate = nullptr;
    QWidget *_divider = nullptr;
    TagManagementPanel *_panel = nullptr;
    int _spannedFooterRows = 0;
    QPointer<ModalPopup> _tagChoice;
};
