#pragma once

#include "presentation/widgets/attachments/attachment_view_services.h"
#include "presentation/widgets/messages/list/message_bot_views.h"
#include "presentation/widgets/messages/list/message_list_model.h"
#include "presentation/widgets/messages/list/message_row_layout.h"

#include <QAbstractScrollArea>
#include <QCoro/QCoroTask>
#include <QEasingCurve>
#include <QHash>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

class AppButton;
class AppearanceProvider;
class HoveredMessageProvider;
class MessageAvatarImages;
class MessageAttachmentsView;
class MessageHoverToolbar;
class NetworkImageCache;
class MessagesProvider;
class Timer;

// What a row asks of the message menu: where, and the optional download
// entry of an attachment or the text selected in the body.
struct MessageRowMenuRequest
{
    Message message;
    QPoint globalPosition;
    QString downloadLabel = QStringLiteral("Скачать");
    std::function<void()> onDownload;
    std::optional<QString> selectedText;
    // Whoever shows the menu calls this once it is gone, or when it could not
    // be shown: until then the row keeps its hover and toolbar.
    std::function<void()> onClosed;
};

// Where the list stands: the message at the viewport's bottom edge and how
// far that edge lies above the message's own bottom edge.
struct MessageScrollAnchor
{
    QString messageId;
    qreal offset = 0;
};

// One conversation's messages, newest at the bottom, painted from a model:
// no widget per message. Each row's body is measured once per version and
// generation (theme, text size), heights are cached per width and only the
// rows on screen are laid out and painted. The position is kept as a message
// and an offset, so older pages arriving above never move what is shown.
class MessagesList : public QAbstractScrollArea
{
    Q_OBJECT
public:
    struct Inputs
    {
        bool canStartThread = true;
        std::function<void(const Message &)> onEdit;
        std::function<void(const Message &)> onReply;
        std::function<void(const Message &)> onThread;
        std::function<void(const Message &)> onAvatarTap;
        std::function<void(const MentionDetail &)> onMentionTap;
        std::function<void(const QString &messageId)> onScrollToMessage;
        std::function<void(const MessageRowMenuRequest &)> onContextMenu;
        // The reaction bar over a point; the row hands it the message.
        std::function<void(const Message &, QPoint globalPosition)> onAddReaction;
        std::function<void(const Message &)> onViewReactions;
        std::function<void(const QString &url)> onOpenLink;
        // The save action of an attachment, offered in its menu.
        std::function<void(const Message &, const FileAttachment &)> onDownloadAttachment;
        QPointer<HoveredMessageProvider> hovered;
        // The chat text size to follow; 14 px without it.
        QPointer<AppearanceProvider> appearance;
        // Author avatars; without it rows show initials.
        QPointer<NetworkImageCache> images;
        // The signed-in user's avatar address as it is now, shown on their
        // own messages; read on every paint so a new avatar shows at once.
        std::function<std::optional<QString>()> ownAvatarUrl;
        // A header view above the oldest message (a thread's root); owned by the list.
        QWidget *header = nullptr;
        // With it, rows near the screen get real attachment views; without
        // it rows only reserve the attachments' space.
        std::optional<AttachmentViewServices> attachmentViews;
        // With it, bot messages paint their polls, controls and rich content.
        std::optional<BotViewServices> botViews;
    };

    static constexpr qint64 kHoverEndMs = 200;
    static constexpr qint64 kFrameMs = 16;
    // A copy button shows "Скопировано!" this long after its tap.
    static constexpr qint64 kCodeCopiedMs = 2000;

    MessagesList(MessagesProvider *store, Inputs inputs, QWidget *parent = nullptr);
    ~MessagesList() override;

    MessageListModel *model() const { return _model; }
    MessagesProvider *store() const { return _store; }

    void setHighlightedMessageId(const std::optional<QString> &messageId);
    const std::optional<QString> &highlightedMessageId() const { return _highlighted; }
    // The chat text size (12, 14 or 16); a change lays every row out anew.
    void setChatFontSize(qreal size);
    quint64 layoutGeneration() const { return _generation; }

    // Item indexes on screen, smallest first; empty when nothing shows.
    QList<int> visibleIndexes() const;
    // The row's rectangle in viewport coordinates, when it is laid out.
    std::optional<QRectF> rowRect(int row) const;
    // The parts of a laid-out row, relative to rowRect's top-left.
    std::optional<MessageRowGeometry> rowGeometry(int row) const;
    // How much of the message part of a row shows, 0..1.
    qreal visibleFraction(int row) const;
    MessageScrollAnchor scrollAnchor() const;
    void restoreScrollAnchor(const MessageScrollAnchor &anchor);
    // Distance of the viewport's bottom edge above the newest row's bottom.
    qreal scrollOffset() const { return _scrollBottom; }
    void scrollBy(qreal pixels);

    // Puts row `index` with its bottom edge `alignment` of the viewport's
    // height above the viewport's bottom edge. Animated on the process clock
    // over `durationMs`; true when it ended there, false when a newer scroll
    // took over or the list went away.
    [[nodiscard]] QCoro::Task<bool> scrollToIndex(
        int index, qreal alignment, qint64 durationMs, QEasingCurve curve = QEasingCurve::OutCubic);
    void jumpToIndex(int index, qreal alignment);

    // Keeps `pixels` free below the newest row, for a button floating over
    // the list's bottom edge; rows never pass under that band.
    void setBottomInset(int pixels);
    int bottomInset() const { return _bottomInset; }

    const MessageContentCache &contentCache() const { return _content; }
    // The one action bar over the hovered row.
    MessageHoverToolbar *hoverToolbar() const { return _toolbar; }
    const QString &hoveredMessageId() const { return _hoveredId; }
    // A message menu asked for by this list is showing.
    bool isMenuOpen() const { return _menuOpen; }
    MessageAvatarImages *avatarImages() const { return _avatars; }
    int laidOutRowCount() const { return _laidOutRows; }
    // The attachment views alive: rows on screen and about a screen around it.
    int attachmentViewCount() const { return static_cast<int>(_attachmentViews.size()); }
    MessageAttachmentsView *attachmentView(const QString &messageId) const;
    // The painted bot views; null without their services.
    MessageBotViews *botViews() const { return _bots; }
    // The bot view of a laid-out row, for tests and the bench.
    BotContentView *botView(int row) const;

    // ---- keyboard and assistive technology ----------------------------------
    // A laid-out message row as the keyboard and the accessible interfaces
    // see it: its name (author and text), where it is and its controls, all
    // in viewport coordinates.
    struct RowAccess
    {
        int row = -1;
        QString messageId;
        QString name;
        QRectF rect;
        // The body's links come first, then the bot view's controls.
        QList<BotViewControl> controls;
        int bodyLinks = 0;
    };
    // The message rows laid out now, newest last.
    QList<RowAccess> accessRows() const;
    std::optional<RowAccess> accessRow(const QString &messageId) const;
    // The focused row (a message id, empty for none) and its focused control
    // (-1: the row itself). The arrows move between rows, Tab between the
    // row's links and controls, Enter and Space press the control.
    const QString &focusedMessageId() const { return _focusId; }
    int focusedControl() const { return _focusControl; }
    void setFocusTarget(const QString &messageId, int control);
    // Presses a control of a laid-out row as a click would; false when there is none.
    bool pressControl(const QString &messageId, int control);

signals:
    // After every scroll and every layout that moved what shows.
    void positionsChanged();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool viewportEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct RowSlot
    {
        qreal height = 0;
        bool measured = false;
        const void *version = nullptr;
        quint32 decoration = 0;
        quint64 stamp = 0; // new each time the row is laid out again
    };
    struct LaidOutRow
    {
        int row = -1;
        qreal bottom = 0; // distance of the row's bottom above the content's bottom
        MessageListModel::RowInfo info;
        MessageRowGeometry geometry;
        MessageBodyLayout *body = nullptr;
        BotContentView *bot = nullptr;
        quint64 stamp = 0;
    };

    void onModelReset();
    void onRowsInserted(int first, int last);
    void onRowsRemoved(int first, int last);
    void onDataChanged(int first, int last);
    void onSynced();
    void onStoreChanged();
    void refreshStyle();
    void invalidateLayout();

    int contentWidth() const;
    qreal totalHeight() const;
    qreal rowBottom(int row) const;
    void ensurePrefix() const;
    void invalidatePrefixFrom(int row);
    int rowAtOffset(qreal offset) const;
    void measure(int row);
    void setScrollBottom(qreal value);
    void clampAndAnchor();
    void applyAnchor();
    void relayoutVisible();
    void syncScrollBar();
    void reportVisibility();
    void updateStateView();
    void layoutHeader();

    // What a paint of one row on screen depends on beyond the style: a sync
    // that leaves all of them as they were (an older page arriving above the
    // screen) repaints nothing.
    struct PaintedRow
    {
        // Copies, so the versions compared later are still alive then.
        std::optional<Message> message;
        std::optional<Message> replyTarget;
        const void *body = nullptr;
        const void *bot = nullptr;
        quint64 stamp = 0;
        quint32 flags = 0;
        QRectF rect;
        bool operator==(const PaintedRow &other) const;
    };
    std::vector<PaintedRow> paintedRows() const;

    const LaidOutRow *laidOutAt(const QPointF &point) const;
    const LaidOutRow *laidOutMessage(const QString &messageId) const;
    RowAccess accessOf(const LaidOutRow &row) const;
    // Moves the focus to the message row `step` rows older (positive) or
    // newer, scrolling it into view.
    bool moveRowFocus(int step);
    void ensureFocusVisible();
    void paintFocus(QPainter *painter) const;
    void announceFocus();
    QRectF rowViewportRect(const LaidOutRow &row) const;
    void handleTap(const LaidOutRow &row, const MessageRowHit &hit, QMouseEvent *event);
    void setHoveredRow(const QString &messageId);
    void openMenu(MessageRowMenuRequest request);
    void menuClosed(quint64 menu);
    void scheduleHoverEnd();
    void endHover();
    void endHoverForScroll();
    void placeToolbar();
    void repaintAvatar(const QString &url);
    std::optional<QString> ownAvatar() const { return _inputs.ownAvatarUrl ? _inputs.ownAvatarUrl() : std::nullopt; }
    void syncAttachmentViews();
    void requestAttachmentMenu(const QString &messageId, QPoint globalPosition, const QString &downloadLabel,
        const AttachmentDownloadAction &onDownload);

    // A thread's store ends when its thread closes, possibly before the list.
    QPointer<MessagesProvider> _store;
    Inputs _inputs;
    MessageListModel *_model = nullptr;
    MessageRowStyle _style;
    qreal _chatFontSize = 14;
    quint64 _generation = 1;
    int _measuredWidth = -1;
    MessageContentCache _content;

    std::vector<RowSlot> _slots;
    mutable std::vector<qreal> _prefix; // _prefix[i]: sum of the heights of rows 0..i-1
    // _prefix[0.._prefixValid] hold: a change at row r only redoes the sums
    // above r, so older pages and rows measured near the top stay cheap.
    mutable size_t _prefixValid = 0;
    qreal _scrollBottom = 0;
    int _bottomInset = 0;
    MessageScrollAnchor _anchor;
    int _anchorRow = 0;
    bool _settingScrollBar = false;
    std::vector<LaidOutRow> _visible;
    // What the rows on screen painted as at the last layout.
    std::vector<PaintedRow> _painted;
    // What measuring found for the rows of the layout under way, so placing
    // them reads each row and lays it out once.
    struct MeasuredRow
    {
        int row = -1;
        MessageListModel::RowInfo info;
        std::optional<MessageRowGeometry> geometry;
    };
    std::vector<MeasuredRow> _measured;
    int _laidOutRows = 0;
    quint64 _layoutStamp = 0;
    quint64 _scrollGeneration = 0;

    std::optional<QString> _highlighted;
    QString _hoveredId;
    int _hoveredChip = -1;
    bool _threadHovered = false;
    Timer *_hoverEnd = nullptr;
    QString _pendingHoverClear;
    // While a menu shows, the hovered row and its toolbar stay put.
    bool _menuOpen = false;
    quint64 _menuGeneration = 0;
    MessageHoverToolbar *_toolbar = nullptr;
    QString _toolbarFor;
    const void *_toolbarVersion = nullptr;
    MessageAvatarImages *_avatars = nullptr;

    QString _selectionId;
    MessageBodySelection _selection;
    bool _selecting = false;

    QSet<QString> _mentionsShown;
    QSet<QString> _attentionSeen;

    // The names the thread rows painted last read.
    QHash<QString, QString> _paintedUsernames;
    QString _stateText;
    QString _stateDetail;
    AppButton *_retry = nullptr;
    QWidget *_header = nullptr;

    struct AttachmentViewSlot
    {
        QPointer<MessageAttachmentsView> view;
        const void *version = nullptr;
    };
    QHash<QString, AttachmentViewSlot> _attachmentViews;
    MessageBotViews *_bots = nullptr;

    QString _focusId;
    int _focusControl = -1;
    bool _focusShown = false; // the keyboard moved the focus: its ring shows
};
