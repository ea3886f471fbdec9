#pragma once

#include "core/events/change_batcher.h"
#include "domain/entities/message.h"
#include "presentation/widgets/conversations/conversations_panel_model.h"
#include "presentation/widgets/spaces/space_selector.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>

class AppButton;
class AppUpdateProvider;
class AuthProvider;
class ConnectionStatusProvider;
class ConversationsProvider;
class MessagesProvider;
class NetworkImageCache;
class NotificationProvider;
class PresenceProvider;
class QLabel;
class QListView;
class QStackedLayout;
class QToolButton;
class CallOverview;
class SearchUiProvider;
class SpaceMembersProvider;
class SpaceTagsProvider;
class SpacesProvider;
class Timer;

// The left-hand column of the main screen: the space switcher and search
// toggle, the members entry, the conversations with their pinned threads,
// the voice channels and the direct chats, the connected-channel bar and the
// user's menu. It keeps nothing of the lists itself: it rebuilds from its
// holders once per turn of the loop whenever any of them notifies.
class ConversationsPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 240;
    static constexpr int kHeaderHeight = 56;
    static constexpr qint64 kScrollDelayMs = 100;
    static constexpr qint64 kNoticeMs = 4000;

    static inline const QString kConversationsTitle = QStringLiteral("БЕСЕДЫ");
    static inline const QString kVoiceChannelsTitle = QStringLiteral("ГОЛОСОВЫЕ КАНАЛЫ");
    static inline const QString kDirectMessagesTitle = QStringLiteral("ЛИЧНЫЕ СООБЩЕНИЯ");
    static inline const QString kNewConversationText = QStringLiteral("Новая беседа");
    static inline const QString kNewVoiceChannelText = QStringLiteral("Новый голосовой канал");
    static inline const QString kNewDirectMessageText = QStringLiteral("Новое личное сообщение");
    static inline const QString kSearchTooltip = QStringLiteral("Поиск в пространстве");
    static inline const QString kLoadFailedText = QStringLiteral("Не удалось загрузить беседы");
    static inline const QString kRetryText = QStringLiteral("Повторить");
    static inline const QString kEmptyText = QStringLiteral("Бесед пока нет");
    static inline const QString kMembersText = QStringLiteral("Участники");
    static inline const QString kUnpinFailedText = QStringLiteral("Не удалось открепить тред");
    static inline const QString kOpenThreadFailedText = QStringLiteral("Не удалось открыть тред");

    // The holders the panel reads and the pages it opens.
    struct Dependencies
    {
        SpacesProvider &spaces;
        ConversationsProvider &conversations;
        MessagesProvider &messages; // the main message store
        SearchUiProvider &search;
        PresenceProvider &presence;
        SpaceTagsProvider &tags;
        // The user's call in brief, for the rows' call marks and the channel joins.
        CallOverview &calls;
        NotificationProvider &notifications;
        AuthProvider &auth;
        // The user's status line at the bottom follows the connection.
        ConnectionStatusProvider &connection;
        NetworkImageCache &images;
        // The switcher atop the panel.
        SpaceSelector::Dependencies selector;
        // Empties the message search results when the overlay closes; a panel
        // without a message search (a test's) leaves it empty.
        std::function<void()> clearMessageSearch {};
        // Pages pushed on the navigator; a missing one opens nothing.
        std::function<QWidget *()> createConversationPage {};
        std::function<QWidget *(const QString &spaceId)> createVoiceChannelPage {};
        std::function<QWidget *(const QString &spaceId)> spaceMembersPage {};
        std::function<QWidget *(const Conversation &conversation)> editConversationPage {};
        std::function<QWidget *(const QString &conversationId)> voiceChannelPage {};
        // The bar of the connected voice channel under the list, a call view
        // made over the whole call holder; its open button calls `openChannel`.
        // A panel without one (a test's) has no bar.
        std::function<QWidget *(std::function<void(const QString &conversationId)> openChannel, QWidget *parent)>
            connectedBar {};
        std::function<QWidget *(const QString &threadId, const QString &conversationId)> threadPage {};
        // Opens a thread beside the pane or as a page, by window width.
        std::function<void(const QString &conversationId, const Message &root, const QString &threadId)> openThread {};
        std::function<void(const QString &threadId, const QString &title)> renameThread {};
        // The user's menu at the bottom also empties the members and reads the updates.
        SpaceMembersProvider &members;
        AppUpdateProvider &updates;
    };

    // What the host screen gives.
    struct Inputs
    {
        bool overlay = false;
        std::function<void()> toggle;
        std::function<void(bool animate)> scrollToNewest;
        std::function<void(QString userId, QString userName, QString displayName, QString avatarUrl)> openProfile;
    };

    enum class ListState { loading, error, empty, list };

    ConversationsPanel(Dependencies deps, Inputs inputs, QWidget *parent = nullptr);
    ~ConversationsPanel() override;

    ListState listState() const { return _listState; }
    ConversationsPanelModel *model() const { return _model; }
    QListView *listView() const { return _list; }
    QToolButton *searchToggle() const { return _searchToggle; }
    SpaceSelector *spaceSelector() const { return _selector; }
    QWidget *membersEntry() const { return _membersEntry; }
    QWidget *profileMenu() const { return _profileMenu; }
    QWidget *connectedBar() const { return _connectedBar; }
    QLabel *errorDetail() const { return _errorDetail; }
    AppButton *retryButton() const { return _retry; }
    AppButton *emptyCreateButton() const { return _emptyCreate; }
    bool isExpanded(PanelSection section) const;
    int rebuilds() const { return _rebuilds; }

    // What a tap, a right click or a click on a part of a row does; the list's
    // mouse handling comes here, and so can tests.
    void clickRow(int row, const QPointF &posInRow, Qt::MouseButton button = Qt::LeftButton);
    // The pointer over the list's viewport at `pos`; a point outside every row leaves them all.
    void hoverAt(const QPoint &pos);
    // A press held this long on a row is its secondary action.
    static constexpr qint64 kLongPressMs = 500;
    void pressRow(int row);
    void releaseRow(int row, const QPointF &posInRow, Qt::MouseButton button);
    // How far the gear of the voice channel `id` has faded in, 0 to 1.
    qreal gearOpacity(const QString &voiceChannelId) const;
    QRect rowRect(int row) const;
    // The pinned thread menu while it is open.
    QMenu *threadMenu() const { return _threadMenu; }

    [[nodiscard]] QCoro::Task<> handleConversationTap(QString conversationId);
    [[nodiscard]] QCoro::Task<> handlePinnedThreadTap(ThreadInfo thread, QString conversationId);
    [[nodiscard]] QCoro::Task<> handleUnpinThread(QString threadId);

    QSize sizeHint() const override { return { kWidth, 600 }; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void rebuildList();
    void afterFrame(QString spaceId, QStringList companions);
    std::vector<PanelRow> buildRows() const;
    void toggleSearch();
    void toggleSection(PanelSection section);
    void push(QWidget *page);
    void notice(const QString &text);
    void openEdit(const Conversation &conversation);
    void handleVoiceChannelTap(const QString &conversationId);
    void showThreadMenu(int row, const QPoint &globalPos);
    std::optional<QString> currentSpaceId() const;
    void secondaryActionAt(int row);

    Dependencies _deps;
    Inputs _inputs;
    ChangeBatcher _changes;
    bool _conversationsExpanded = true;
    bool _voiceExpanded = true;
    bool _directExpanded = true;
    ListState _listState = ListState::loading;
    QSet<QString> _presenceAsked;
    int _rebuilds = 0;

    QWidget *_header = nullptr;
    QToolButton *_searchToggle = nullptr;
    SpaceSelector *_selector = nullptr;
    QWidget *_membersEntry = nullptr;
    QStackedLayout *_listStack = nullptr;
    QWidget *_loadingPage = nullptr;
    QWidget *_errorPage = nullptr;
    QWidget *_emptyPage = nullptr;
    QLabel *_errorDetail = nullptr;
    AppButton *_retry = nullptr;
    AppButton *_emptyCreate = nullptr;
    QListView *_list = nullptr;
    ConversationsPanelModel *_model = nullptr;
    QWidget *_connectedBar = nullptr;
    QWidget *_profileMenu = nullptr;
    QPointer<QMenu> _threadMenu;

    // The voice row under the pointer and each gear's fade: from, to and its start.
    struct GearFade
    {
        qreal from = 0;
        qreal to = 0;
        qint64 startMs = 0;
    };
    QString _hoveredVoiceId;
    QHash<QString, GearFade> _gearFades;
    Timer *_fadeFrames = nullptr;
    Timer *_longPress = nullptr;
    int _pressedRow = -1;
    bool _longPressed = false;
};
