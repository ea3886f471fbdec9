#pragma once

#include "presentation/widgets/messages/list/message_list_model.h"
#include "presentation/widgets/messages/markdown/markdown_span_builder.h"
#include "presentation/widgets/messages/markdown/message_body_layout.h"
#include "presentation/widgets/users/user_avatar_with_status.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QRectF>
#include <QStaticText>

#include <memory>
#include <optional>
#include <utility>

struct AppThemeData;
class BotContentView;
class QPainter;

struct MessageRowStyle;

// The fonts of the rows by size, weight and slant, made once: a font made
// anew finds its glyph engine anew on every measure and draw, which cost more
// than the shaping itself. Starts over when the application font changes.
class MessageRowFonts
{
public:
    const QFont &get(qreal pixelSize, int weight, bool italic);
    // New each time the fonts start over.
    quint64 generation() const { return _generation; }

private:
    quint64 _generation = 0;
    QFont _base;
    QHash<quint32, QFont> _fonts;
};

// One short line (a name, a time, a badge, a count) shaped once.
struct MessageRowLabel
{
    QFont font;
    QStaticText text;
    qreal width = 0;
    qreal height = 0;
};

// The short labels of the rows, shaped once and kept: the same names, times
// and badges come back on row after row and paint after paint, and shaping
// them again was most of what a row cost beyond its body.
class MessageRowLabels
{
public:
    const MessageRowLabel &get(
        const QString &text, const MessageRowStyle &style, qreal pixelSize, int weight = 400, bool italic = false);
    // `text` shaped in `font`, uncached.
    static MessageRowLabel shape(const QString &text, const QFont &font);
    // Draws `label` in `rect` as a one-line drawText with `alignment` would.
    static void draw(QPainter *painter, const QRectF &rect, Qt::Alignment alignment, const MessageRowLabel &label);
    // A quoted text broken into its one or two lines of `width` (the second
    // elided); `fits` tells a text already measured to fit in one line.
    const std::pair<QString, QString> &replyLines(
        const QString &text, bool deleted, int lines, qreal width, const MessageRowStyle &style, bool fits = false);
    // Two when `text` in the quote's font is wider than `width`, else one.
    int replyLineCount(const QString &text, qreal width, const MessageRowStyle &style);
    int size() const { return static_cast<int>(_labels.size()); }
    // Characters measured to break and elide quotes, summed.
    qsizetype measuredCharacters() const { return _measured; }

private:
    quint64 _fontGeneration = 0;
    QHash<std::pair<quint32, QString>, MessageRowLabel> _labels;
    QHash<QString, std::pair<QString, QString>> _replies;
    qsizetype _measured = 0;
};

// Colours, fonts and sizes of the painted rows, taken from the theme once per
// layout generation. Sizes are logical pixels.
struct MessageRowStyle
{
    // Theme colours.
    QColor onSurface;
    QColor onSurfaceVariant;
    QColor muted;
    QColor secondarySurface;
    QColor highestSurface;
    QColor outlineVariant;
    QColor hoverOverlay;
    QColor neutralAvatar;
    // The bot views' cards and controls.
    QColor primary;
    QColor error;
    QColor surface;
    QColor surfaceLow;
    QColor surfaceHigh;
    // The author line of a deleted account.
    QColor deletedName;
    user_avatar::Colors avatarColors;
    bool dark = false;
    MessageBodyStyle body;
    MarkdownColors markdown;
    qreal chatFontSize = 14;
    // Shared by the copies of one style; a new style starts empty.
    std::shared_ptr<MessageRowLabels> labels = std::make_shared<MessageRowLabels>();
    std::shared_ptr<MessageRowFonts> fonts = std::make_shared<MessageRowFonts>();

    // Fixed colours with a meaning.
    static inline const QColor accent = QColor::fromRgba(0xFF2BA9B3);
    static inline const QColor darkTeal = QColor::fromRgba(0xFF1A7F87);
    static inline const QColor attention = QColor::fromRgba(0xFFFAA61A);
    static inline const QColor danger = QColor::fromRgba(0xFFED4245);
    static inline const QColor success = QColor::fromRgba(0xFF57F287);
    static inline const QColor timeColor = QColor::fromRgba(0xFF6B6D72);
    static inline const QColor ageColor = QColor::fromRgba(0xFF6D6F78);

    // Sizes.
    static constexpr qreal sidePadding = 16;
    static constexpr qreal topPadding = 16;
    static constexpr qreal bottomPadding = 4;
    static constexpr qreal groupedPadding = 2;
    static constexpr qreal avatarSize = 32;
    static constexpr qreal avatarGap = 8;
    static constexpr qreal headerHeight = 20;
    static constexpr qreal daySeparatorHeight = 32;
    static constexpr qreal unreadLineHeight = 24;
    static constexpr qreal chipHeight = 24;
    static constexpr qreal chipGap = 6;
    static constexpr qreal threadRowHeight = 28;
    static constexpr qreal spinnerRowHeight = 48;

    QFont font(qreal pixelSize, int weight = 400, bool italic = false) const;
    static MessageRowStyle from(const AppThemeData &theme, qreal chatFontSize);
};

// A rendered message body, kept while the message keeps its version.
struct MessageContent
{
    Message message; // holds the version: a changed message is a new record
    quint64 generation = 0;
    quint64 lastUse = 0;
    std::unique_ptr<MessageBodyLayout> body;
};

// Rendered bodies by message id; the least recently used go once the cache
// holds more than its capacity, so scrolling through a long history keeps
// only what is near the screen.
class MessageContentCache
{
public:
    explicit MessageContentCache(int capacity = 400)
        : _capacity(capacity)
    {
    }

    // The body of `message` for the style's generation, built on a miss.
    MessageBodyLayout *body(const Message &message, const MessageRowStyle &style, quint64 generation);
    // The body kept for a message id, without building one.
    MessageBodyLayout *find(const QString &messageId) const;
    int size() const { return static_cast<int>(_entries.size()); }
    int builds() const { return _builds; }
    void clear() { _entries.clear(); }

private:
    void trim();

    int _capacity;
    quint64 _clock = 0;
    int _builds = 0;
    QHash<QString, std::shared_ptr<MessageContent>> _entries;
};

// Where the parts of one laid-out row are, relative to the row's top-left.
struct MessageRowGeometry
{
    struct Chip
    {
        QRectF rect;
        QString key; // empty for a placeholder
        int index = -1; // in the message's reactions
    };

    qreal height = 0;
    qreal width = 0;
    QRectF daySeparator;
    QRectF unreadLine;
    QRectF bubble; // the message itself, below the dividers
    QRectF avatar;
    QRectF name;
    QRectF header;
    // The header's texts and their widths, measured once with the layout
    // rather than on every paint.
    struct HeaderText
    {
        QString time;
        qreal timeWidth = 0;
        qreal editedWidth = 0; // 0 when not edited
        QList<std::pair<QString, QColor>> badges;
        QList<qreal> badgeWidths;
        qreal nameRoom = 0;
        QString name; // elided to the room left
        qreal nameWidth = 0;
    };
    std::optional<HeaderText> headerText;
    QRectF retryMark;
    QRectF replyQuote;
    int replyLines = 1;
    // The attachments block and each item in it, in display order.
    QRectF attachments;
    QList<QRectF> attachmentRects;
    // Per item: its index among the message's file attachments, -1 for a meme.
    QList<int> attachmentIndexes;
    QPointF bodyOrigin;
    QRectF body;
    // Where the poll, the interactive blocks and the generic bot view stand,
    // one under the other from botOrigin.
    QPointF botOrigin;
    QRectF pollView;
    QRectF interactiveView;
    QRectF botMetadataView;
    QList<Chip> chips;
    QRectF addChip;
    QRectF threadRow;
    QRectF callChatLink;
    QRectF systemText;
    QRectF systemIcon;
    QRectF groupedTime;
    // "ред." under the hover time of a grouped edited row; null otherwise.
    QRectF groupedEdited;
};

// What lies under a point of a row.
struct MessageRowHit
{
    enum class Kind {
        none,
        avatar,
        replyQuote,
        bodyTap,
        body,
        chip,
        addChip,
        threadRow,
        retry,
        callChat,
        attachment,
        content,
    };
    Kind kind = Kind::none;
    QString key; // chip: the reaction key
    int index = -1; // chip, or the file attachment (-1 for a meme)
    std::optional<MessageBodyTap> tap;
};

// How a row is painted right now.
struct MessageRowPaintState
{
    bool hovered = false;
    bool highlighted = false;
    int hoveredChip = -1;
    bool threadHovered = false;
    MessageBodySelection selection;
    QDateTime now;
    QString lastReplierName;
    QString currentUserId;
    // The author's avatar when it has loaded; initials otherwise.
    QImage avatar;
};

// Lays out, paints and hit-tests one row from its row information. Stateless:
// the list keeps the geometry and the body layouts.
namespace message_row_layout {

bool showsBody(const MessageListModel::RowInfo &row);
bool showsReactions(const MessageListModel::RowInfo &row);
bool showsThreadRow(const Message &message);

// The largest width a row of `width` gives its attachments block.
qreal attachmentsMaxWidth(int width);

MessageRowGeometry layout(const MessageListModel::RowInfo &row, int width, const MessageRowStyle &style,
    MessageBodyLayout *body, const BotContentView *bot = nullptr);
// A cheap guess of a row's height before it is laid out.
qreal estimateHeight(const Message &message, int width, const MessageRowStyle &style);

void paint(QPainter *painter, const MessageListModel::RowInfo &row, const MessageRowGeometry &geometry,
    const MessageRowStyle &style, const MessageBodyLayout *body, const MessageRowPaintState &state);
void paintSpinner(QPainter *painter, const QRectF &rect, const MessageRowStyle &style);

MessageRowHit hitTest(const MessageListModel::RowInfo &row, const MessageRowGeometry &geometry,
    const MessageBodyLayout *body, const QPointF &point);

// The tooltip of a reaction chip: up to five names and " +N more".
QString chipToolTip(const ReactionSummary &reaction);

} // namespace message_row_layout
