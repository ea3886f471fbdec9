#pragma once

#include "domain/entities/conversation.h"
#include "domain/entities/conversation_member.h"
#include "domain/entities/direct_chat.h"
#include "domain/entities/message.h"
#include "domain/entities/search_message_result.h"
#include "presentation/screens/calls/main_screen_call.h"
#include "presentation/screens/main/main_screen_shortcuts.h"
#include "presentation/widgets/calls/call_banner.h"
#include "presentation/widgets/conversations/conversations_panel.h"
#include "presentation/widgets/messages/main_screen_scroll_mixin.h"
#include "presentation/widgets/messages/messages_panel.h"
#include "presentation/widgets/notifications/push_permission_prompt_sheet.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AuthProvider;
class Clock;
class ConnectionStatusBanner;
class PendingInteractionBanner;
class MainScreenCallBanner;
class ConnectionStatusProvider;
class ConversationInfoProvider;
class ConversationsProvider;
class CreateSpaceScreen;
class DraftService;
class EventBus;
class AppearanceProvider;
class HoveredMessageProvider;
class MemberProfileProvider;
class MessageSearchProvider;
class MessagesProvider;
class NetworkImageCache;
class NotificationProvider;
class PresenceProvider;
class QStackedLayout;
class QToolButton;
class CallOverview;
class SearchUiProvider;
class SpaceSelector;
class SpaceTagsProvider;
class SpacesProvider;
class ThemeController;
class ThreadProvider;
class Timer;

// The signed-in shell: the conversations side panel of the current space, the
// selected conversation's pane and one right-hand panel (an open thread, a
// member's profile or the conversation's information). Below 700 wide the
// side panel becomes a drawer over the pane; the right-hand panel shows only
// where it leaves the pane 400 wide, else threads open as pages and profiles
// as sheets. It loads the space's conversations and the selected
// conversation's messages, keeps the pane's reply and editing targets, and
// answers the window's activation.
class MainScreen : public QWidget, private MainScreenScrollMixin
{
    Q_OBJECT
public:
    static constexpr int kNarrowBelow = 700;
    static constexpr int kSidePanelWidth = 240;
    static constexpr int kDividerWidth = 1;
    static constexpr int kHandleWidth = 4;
    static constexpr int kKeptForPane = 400;
    static constexpr int kMinRightPanel = 300;
    static constexpr int kDrawerWidth = 320;
    static constexpr int kDrawerPanelWidth = 280;
    static constexpr qint64 kDrawerSlideMs = 300;
    static constexpr qint64 kScrollDelayMs = 100;
    static constexpr qint64 kNoticeMs = 4000;
    static constexpr qint64 kThreadErrorMs = 3000;
    static inline const QString kMessageGoneText = QStringLiteral("Сообщение больше недоступно.");

    enum class Lifecycle { detached, resumed, inactive, hidden, paused };
    enum class RightPanel { none, thread, memberProfile, conversationInfo };

    struct ProfileActions
    {
        // Opens a person's profile beside the pane, or in a sheet when `narrow`.
        std::function<void(QString userId, QString userName, QString displayName, QString avatarUrl, bool narrow)> open;
        // The right-hand panel for the profile holder's shown profile.
        std::function<QWidget *()> panel;
        // A message's author and a mention tapped in the pane.
        std::function<void(const Message &, bool narrow)> author;
        std::function<void(const MentionDetail &, bool narrow)> mention;
    };

    // The holders outlive every screen; the views and pages below are made
    // by the route table.
    struct Dependencies
    {
        AuthProvider &auth;
        SpacesProvider &spaces;
        ConnectionStatusProvider &connectionStatus;
        ConversationsProvider &conversations;
        MessagesProvider &messages; // the main message store
        ThreadProvider &threads;
        ConversationInfoProvider &info;
        MemberProfileProvider &profiles;
        PresenceProvider &presence;
        SpaceTagsProvider &tags;
        NotificationProvider &notifications;
        HoveredMessageProvider &hovered;
        AppearanceProvider &appearance;
        NetworkImageCache &images;
        DraftService &drafts;
        Clock &clock;
        ThemeController &theme;
        // The application's bus, for the notification layer and the side panel.
        EventBus &bus;
        // The user's call in brief, for the pane and the call banner slot.
        CallOverview &calls;
        // The composer under a pane's list, made per conversation.
        PaneComposerFactory composer {};
        PaneAttachmentServices attachmentServices {};
        std::optional<AttachmentViewServices> attachmentViews {};
        std::optional<BotViewServices> botViews {};
        // Tells the push handler which conversation is on screen; must be given.
        std::function<void(std::optional<QString>)> setOpenConversation {};
        // Starts a connection attempt when there is none; not awaited; must be given.
        std::function<void()> ensureConnected {};
        // Asks once for the desktop's notification permission; without a push service nothing is asked.
        PushPermissionPromptSheet::Dependencies permissionPrompt {};
        // The screen's own search holders, made once when it starts; both
        // must be given.
        std::function<std::unique_ptr<SearchUiProvider>()> makeSearchUi {};
        std::function<std::unique_ptr<MessageSearchProvider>()> makeMessageSearch {};
        // Views, all of which must be given. The side panel gets the screen's
        // search holder and the screen itself, whose thread opening it uses.
        std::function<ConversationsPanel *(ConversationsPanel::Inputs, SearchUiProvider *, MainScreen *)>
            conversationsPanel {};
        std::function<QWidget *()> threadPanel {};
        std::function<QWidget *(QString threadId, QString parentId, std::optional<Message> root)> threadPage {};
        std::function<QWidget *(const Conversation &, std::function<void(const ConversationMember &)> onMember,
            std::function<void()> onSettings)>
            infoPanel {};
        std::function<QWidget *(const Conversation &)> infoPage {};
        std::function<QWidget *(const Conversation &)> editConversationPage {};
        // The first-space form shown while the user has no space.
        std::function<CreateSpaceScreen *()> createSpacePage {};
        // The profile taps of `host`; an empty action shows what the tap knows.
        std::function<ProfileActions(QWidget *host)> memberProfile {};
        // The global search overlay over `host`.
        std::function<QWidget *(QWidget *host, QString spaceId, std::optional<QString> conversationId, bool narrow,
            std::function<QCoro::Task<>(SearchMessageResult)> onMessage,
            std::function<QCoro::Task<>(QString)> onConversation, std::function<void()> onClose)>
            globalSearch {};
        // The call views the screen holds, made over the whole call holder, all
        // of which must be given: the held incoming call's banner, the banner
        // of a conversation's call (for the slot and the pane), and what lays
        // the call screen over `screen` while `isShown` says it shows.
        std::function<PendingInteractionBanner *(QWidget *parent)> pendingCallBanner {};
        CallBannerFactory callBanner {};
        std::function<MainScreenCallMixin *(QWidget *screen, std::function<bool()> isShown)> callHandling {};
    };

    explicit MainScreen(Dependencies deps, QWidget *parent = nullptr);
    ~MainScreen() override;

    // What shows, by window width.
    static bool isNarrowWidth(int width) { return width < kNarrowBelow; }
    static bool rightPanelFits(int width) { return width - kSidePanelWidth - 5 - kKeptForPane >= kMinRightPanel; }
    // The right-hand panel's width for the stored width and the window.
    static int rightPanelWidth(double stored, int width);

    bool isShowingProgress() const;
    bool isNarrow() const { return _narrow; }
    bool isDrawerOpen() const { return _drawerOpen; }
    RightPanel rightPanel() const { return _rightKind; }
    QWidget *rightPanelWidget() const { return _right; }
    ConversationsPanel *conversationsPanel() const { return _panel; }
    SpaceSelector *spaceSelector() const;
    MessagesPanel *pane() const { return _pane; }
    QWidget *drawer() const { return _drawer; }
    QWidget *scrim() const { return _scrim; }
    QWidget *resizeHandle() const { return _handle; }
    QWidget *globalSearchOverlay() const { return _searchOverlay; }
    ConnectionStatusBanner *connectionBanner() const { return _banner; }
    PendingInteractionBanner *pendingBanner() const { return _pendingBanner; }
    MainScreenCallBanner *callBannerSlot() const { return _callBanner; }
    CreateSpaceScreen *createSpacePage() const;
    SearchUiProvider *searchUi() const { return _searchUi.get(); }
    MessageSearchProvider *messageSearch() const { return _messageSearch.get(); }

    const std::optional<Message> &editTarget() const { return _editTarget; }
    const std::optional<Message> &replyTarget() const { return _replyTarget; }
    void setEditTarget(const std::optional<Message> &target);
    void setReplyTarget(const std::optional<Message> &target);

    void toggleConversationsPanel();
    void handleChannelNameTapDesktop();
    void handleChannelNameTapMobile();
    void didChangeAppLifecycleState(Lifecycle state);
    [[nodiscard]] QCoro::Task<> onThreadTap(Message message);
    // Opens the thread beside the pane when it fits, else as a page.
    void openThreadResponsive(const QString &conversationId, const Message &root, const QString &threadId);
    // The intent a key press stands for was carried out (false: none, or its
    // condition was not met).
    bool runIntent(const MainScreenIntent &intent);

    // When the call screen lies over this one.
    MainScreenCallMixin *callHandling() const { return _calls; }

    // Search navigation.
    [[nodiscard]] QCoro::Task<> openConversationFromGlobalSearch(QString conversationId);
    [[nodiscard]] QCoro::Task<> openGlobalSearchResult(SearchMessageResult result);
    int beginAutoLoadSuppression(const QString &conversationId);
    void endAutoLoadSuppression(int token);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void relayout();
    void rebuildPanel();
    void rebuildPane();
    void rebuildRightPanel();
    void rebuildSearchOverlay();
    void placeDrawer(double openness);
    void slideDrawer(bool open);
    void afterFirstFrame();
    void onConversationChanged();
    void onSpaceChanged();
    [[nodiscard]] QCoro::Task<> initializeData();
    [[nodiscard]] QCoro::Task<> createThread(Message message);
    void openThread(const QString &threadId, const QString &conversationId, const Message &root);

    // The guard of one search navigation: begun when made, ended when the
    // navigation ends however it ends (a failure, the screen gone).
    class SearchNavigation
    {
    public:
        SearchNavigation(MainScreen *screen, const QString &conversationId)
            : _screen(screen)
            , _token(screen->beginAutoLoadSuppression(conversationId))
        {
        }
        ~SearchNavigation()
        {
            if (_screen)
                _screen->endAutoLoadSuppression(_token);
        }
        SearchNavigation(const SearchNavigation &) = delete;
        SearchNavigation &operator=(const SearchNavigation &) = delete;

    private:
        QPointer<MainScreen> _screen;
        int _token;
    };
    std::optional<Message> resolveHoveredMessage() const;
    // The other person of a selected direct chat, when the store holds the chat.
    std::optional<DirectChatCompanion> companionOf(const Conversation &direct) const;
    std::optional<QString> currentSpaceId() const;
    void openUserProfile(QString userId, QString userName, QString displayName, QString avatarUrl);
    void notice(const QString &text, qint64 durationMs, bool error = false);
    void push(QWidget *page);
    bool isShown() const;
    // The spaces store loads its first list (not a reload behind a shown one).
    bool isWaitingForFirstSpaces() const;

    Dependencies _deps;
    MainScreenCallMixin *_calls = nullptr;
    std::unique_ptr<SearchUiProvider> _searchUi;
    std::unique_ptr<MessageSearchProvider> _messageSearch;
    ProfileActions _profile;

    std::optional<Message> _editTarget;
    std::optional<Message> _replyTarget;
    bool _drawerOpen = false;
    double _drawerOpenness = 0;
    std::optional<QString> _rememberedConversationId;
    std::optional<QString> _searchNavigationId;
    int _searchNavigationCounter = 0;
    bool _started = false;
    bool _narrow = false;
    bool _working = false; // the working layout is shown
    RightPanel _rightKind = RightPanel::none;
    QString _rightKey;
    quint64 _profileRevision = 0;

    QStackedLayout *_stack = nullptr;
    QWidget *_progressPage = nullptr;
    QWidget *_workColumn = nullptr; // the banners over the working layout
    QWidget *_workPage = nullptr;
    QPointer<CreateSpaceScreen> _createPage;
    QPointer<ConversationsPanel> _panel;
    QWidget *_divider = nullptr;
    QPointer<MessagesPanel> _pane;
    QWidget *_handle = nullptr;
    QPointer<QWidget> _right;
    QWidget *_scrim = nullptr;
    QWidget *_drawer = nullptr;
    QToolButton *_drawerClose = nullptr;
    QWidget *_notificationOverlay = nullptr;
    ConnectionStatusBanner *_banner = nullptr;
    PendingInteractionBanner *_pendingBanner = nullptr;
    MainScreenCallBanner *_callBanner = nullptr;
    QPointer<QWidget> _searchOverlay;
    Timer *_drawerTimer = nullptr;
    qint64 _drawerSlideStart = 0;
    double _drawerSlideFrom = 0;
    int _dragStartX = 0;
    bool _dragging = false;
};
