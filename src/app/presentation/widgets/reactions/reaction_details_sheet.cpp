/*
 * Shows who reacted to a message, one emoji tab at a time. The summaries passed in are displayed
 * first while load() fetches newer ones in a coroutine; its result and a change of tab both end in
 * rebuild(), which replaces the whole content. _reactions, _selected and _loading are the state,
 * and the tabs, names, row callbacks, body text and spinner flag are derived from them anew on
 * each rebuild. A tap on a user finishes the sheet before the caller's callback runs.
 */
#include "presentation/widgets/reactions/reaction_details_sheet.h"

#include "core/async/task_launcher.h"
#include "presentation/widgets/common/tap_row.h"
#include "presentation/widgets/common/tap_row_list.h"
#include "presentation/widgets/reactions/reaction_texts.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "presentation/widgets/users/user_avatar_with_status.h"
#include "theme/app_colors.h"
#include "theme/text_theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int kDetailsEmptyHeight = 120;
constexpr int kDetailsTabGap = 4;
constexpr int kDetailsTabRadius = 8;
constexpr int kDetailsTabPadH = 10;
constexpr int kDetailsTabHeight = 32;
constexpr int kDetailsEmojiPx = 16;
constexpr int kDetailsCountPx = 13;
constexpr int kDetailsAvatarPx = 16;
constexpr int kDetailsNamePx = 14;
constexpr int kDetailsRowHeight = 36;

QLabel *detailsCentredText(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPixelSize(kDetailsNamePx);
    label->setFont(font);
    return label;
}

// As tall as its rows, so the sheet takes the height of its content; the
// sheet's placement caps it at half the window and the rows scroll.
class ReactionUserScroll : public QScrollArea
{
public:
    // QScrollArea limits its own hint to a multiple of the font height, which would cut a long
    // list short; the height is therefore taken from the rows.
    QSize sizeHint() const override
    {
        const QSize inner = widget() ? widget()->sizeHint() : QSize();
        return QSize(QScrollArea::sizeHint().width(), inner.height() + 2 * frameWidth());
    }
};
} // namespace

ReactionTab::ReactionTab(const ReactionSummary &reaction, bool selected, QWidget *parent)
    : QAbstractButton(parent)
    , _emoji(reaction.reactionValue())
    , _count(QString::number(reaction.count()))
    , _selected(selected)
{
    setCursor(Qt::PointingHandCursor);
    // paintEvent draws the emoji and the count itself, in two fonts. The button's text repeats
    // them for whatever reads it, such as accessibility tools.
    setText(_emoji + QLatin1Char(' ') + _count);
}

// The fonts, gap and padding have to stay the same as in paintEvent, or the count is clipped or
// off balance. An emoji 20 px wide with a count 8 px wide needs 20 + 4 + 8 + 2 * 10 = 52 px.
QSize ReactionTab::sizeHint() const
{
    const QFont emoji = emojiFont(kDetailsEmojiPx);
    QFont count = font();
    count.setPixelSize(kDetailsCountPx);
    count.setWeight(QFont::DemiBold);
    const int width = QFontMetrics(emoji).horizontalAdvance(_emoji) + kDetailsTabGap
        + QFontMetrics(count).horizontalAdvance(_count) + 2 * kDetailsTabPadH;
    return QSize(width, kDetailsTabHeight);
}

void ReactionTab::paintEvent(QPaintEvent *)
{
    const AppThemeData &theme = appTheme(this);
    const QColor teal = QColor::fromRgba(reaction_texts::kAccentTeal);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1 px border on whole pixels and inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(
        QPen(_selected ? withAlpha(teal, reaction_texts::kOwnBorderOpacity) : theme.colorScheme.outlineVariant, 1));
    p.setBrush(_selected ? withAlpha(teal, reaction_texts::kOwnFillOpacity) : QColor(Qt::transparent));
    p.drawRoundedRect(box, kDetailsTabRadius, kDetailsTabRadius);

    const QFont emoji = emojiFont(kDetailsEmojiPx);
    QFont count = font();
    count.setPixelSize(kDetailsCountPx);
    count.setWeight(QFont::DemiBold);
    const int emojiWidth = QFontMetrics(emoji).horizontalAdvance(_emoji);
    p.setFont(emoji);
    p.setPen(theme.colorScheme.onSurface);
    p.drawText(QRect(kDetailsTabPadH, 0, emojiWidth, height()), Qt::AlignVCenter, _emoji);
    p.setFont(count);
    p.setPen(_selected ? teal : appColors(this).textSecondary);
    p.drawText(QRect(kDetailsTabPadH + emojiWidth + kDetailsTabGap, 0, width(), height()), Qt::AlignVCenter, _count);
}

ReactionDetailsSheet::ReactionDetailsSheet(QString messageId, QList<ReactionSummary> initialReactions, Loader loader,
    UserTap onUserTap, QPointer<NetworkImageCache> images, QWidget *parent)
    : BottomSheet(parent)
    , _messageId(std::move(messageId))
    , _reactions(std::move(initialReactions))
    , _onUserTap(std::move(onUserTap))
    , _images(std::move(images))
{
    setObjectName(QStringLiteral("reactionDetailsSheet"));
    // Built before the load starts, so the sheet already has content, and with it a height, when
    // it is opened.
    rebuild();
    launchTask(this, load(std::move(loader)), "load reactions");
}

ReactionDetailsSheet *ReactionDetailsSheet::show(QWidget *context, QString messageId,
    QList<ReactionSummary> initialReactions, Loader loader, UserTap onUserTap, QPointer<NetworkImageCache> images)
{
    auto *sheet = new ReactionDetailsSheet(
        std::move(messageId), std::move(initialReactions), std::move(loader), std::move(onUserTap), std::move(images));
    sheet->open(context);
    return sheet;
}

// `loader` is taken by value and so lives in the coroutine's frame, together with the copied
// message id. Both outlast the sheet if it is closed during the wait.
QCoro::Task<> ReactionDetailsSheet::load(Loader loader)
{
    QPointer<ReactionDetailsSheet> self(this);
    QList<ReactionSummary> loaded;
    if (loader) {
        const QString messageId = _messageId;
        auto task = loader(messageId);
        loaded = co_await task;
    }
    // The sheet may have been deleted during the co_await; no member may be touched before this
    // check.
    if (!self)
        co_return;
    // An empty result, which is also what a null loader leaves, keeps the summaries shown so far.
    if (!loaded.isEmpty())
        _reactions = loaded;
    // The selection is kept by position. If the third tab (index 2) was open and only two
    // reactions came back, the first tab opens.
    if (_selected >= _reactions.size())
        _selected = 0;
    // Cleared before rebuild(), otherwise a reaction without users would get the spinner again and
    // keep it.
    _loading = false;
    rebuild();
}

void ReactionDetailsSheet::selectTab(int index)
{
    // A click on the open tab stops here and spares a rebuild, which would also lose the scroll
    // position.
    if (index < 0 || index >= _reactions.size() || index == _selected)
        return;
    _selected = index;
    // This runs inside the clicked signal of a tab that belongs to the view being replaced, so the
    // old view must not be deleted on the spot.
    rebuild();
}

QRect ReactionDetailsSheet::placement(const QRect &area) const
{
    const QRect full = BottomSheet::placement(area);
    // In an area 800 px high starting at 0 the limit is 400. A taller sheet then gets top = 400 at
    // slide offset 0 and 800 at offset 1. The view without reactions has a fixed small height and
    // keeps the base placement.
    const int limit = area.height() / 2;
    if (_reactions.isEmpty() || full.height() <= limit)
        return full;
    const int top = area.bottom() + 1 - limit + qRound(slideOffset() * limit);
    return QRect(full.x(), top, full.width(), limit);
}

QStringList ReactionDetailsSheet::shownNames() const
{
    return _names;
}

QString ReactionDetailsSheet::bodyText() const
{
    return _bodyText;
}

bool ReactionDetailsSheet::isShowingSpinner() const
{
    return _spinner;
}

void ReactionDetailsSheet::tapUser(int row)
{
    // A row's entry is an empty function when the sheet has no user callback; tapping it does
    // nothing.
    if (row >= 0 && row < _rowTaps.size() && _rowTaps[row])
        _rowTaps[row]();
}

void ReactionDetailsSheet::rebuild()
{
    // Everything derived is reset first, because buildUserList() only appends names and callbacks
    // and sets the text or the flag for its own case. Leftovers would mix the previous tab's users
    // into this one.
    _tabs.clear();
    _names.clear();
    _rowTaps.clear();
    _bodyText.clear();
    _spinner = false;
    // The old view goes with the next deferred delete; it must not show meanwhile.
    if (QWidget *old = content())
        old->hide();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (_reactions.isEmpty()) {
        _bodyText = QStringLiteral("Нет реакций");
        content->setFixedHeight(kDetailsEmptyHeight);
        column->addWidget(detailsCentredText(_bodyText, content));
        setContent(content);
        return;
    }

    auto *tabScroll = new QScrollArea(content);
    tabScroll->setFrameShape(QFrame::NoFrame);
    tabScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tabScroll->setWidgetResizable(true);
    // The extra 12 px are the layout's margins below, 4 above and 8 under the tabs, so a 32 px tab
    // fits exactly into 44 px.
    tabScroll->setFixedHeight(kDetailsTabHeight + 12);
    tabScroll->viewport()->setAutoFillBackground(false);
    auto *tabRow = new QWidget;
    tabRow->setAutoFillBackground(false);
    auto *tabLayout = new QHBoxLayout(tabRow);
    tabLayout->setContentsMargins(0, 4, 0, 8);
    tabLayout->setSpacing(kDetailsTabGap);
    for (int i = 0; i < _reactions.size(); ++i) {
        auto *tab = new ReactionTab(_reactions[i], i == _selected, tabRow);
        // The index is captured by value. It stays valid because the tabs are created anew
        // whenever _reactions changes.
        connect(tab, &QAbstractButton::clicked, this, [this, i] { selectTab(i); });
        tabLayout->addWidget(tab);
        _tabs.append(tab);
    }
    // Takes up the spare width, so a few tabs stay together on the left at their own size.
    tabLayout->addStretch(1);
    tabScroll->setWidget(tabRow);
    column->addWidget(tabScroll);

    auto *divider = new QFrame(content);
    divider->setFixedHeight(1);
    // HexArgb keeps the colour's alpha, which the default name() would drop.
    divider->setStyleSheet(
        QStringLiteral("background: %1;").arg(appTheme(this).colorScheme.outlineVariant.name(QColor::HexArgb)));
    column->addWidget(divider);

    QWidget *body = nullptr;
    if (_selected < _reactions.size())
        body = buildUserList(_reactions[_selected]);
    if (body)
        column->addWidget(body, 1);
    else
        column->addStretch(1);
    setContent(content);
}

// Returns the body without a parent; rebuild() gives it one by adding it to the column. A reaction
// with users becomes a scrolling list. One without them shows a spinner while the load runs and,
// once it is over, just the count as text.
QWidget *ReactionDetailsSheet::buildUserList(const ReactionSummary &reaction)
{
    if (reaction.users().isEmpty()) {
        if (_loading) {
            _spinner = true;
            auto *box = new QWidget;
            auto *layout = new QVBoxLayout(box);
            auto *spinner = new Spinner(box);
            spinner->setDiameter(24);
            layout->addWidget(spinner, 0, Qt::AlignCenter);
            // 120 - 32 = 88 px: the height of the empty view less that of a tab. The count text
            // below uses the same minimum, so swapping it for the spinner does not make the body
            // jump.
            box->setMinimumHeight(kDetailsEmptyHeight - kDetailsTabHeight);
            return box;
        }
        _bodyText = reaction_texts::reactionCountText(reaction.count());
        auto *label = detailsCentredText(_bodyText, nullptr);
        label->setMinimumHeight(kDetailsEmptyHeight - kDetailsTabHeight);
        return label;
    }
    const TapRowList userList = TapRowList::start(new ReactionUserScroll, 4);
    QWidget *list = userList.list;
    QVBoxLayout *rows = userList.rows;
    for (const ReactionUser &user : reaction.users()) {
        const QString name = user.displayName();
        _names.append(name);
        std::function<void()> onTap;
        if (_onUserTap) {
            QPointer<ReactionDetailsSheet> self(this);
            onTap = [self, user, name] {
                if (!self)
                    return;
                // Copied off the sheet first, so that the call after done() does not read a member
                // of a finished sheet.
                const UserTap callback = self->_onUserTap;
                // The sheet goes first, then the profile opens.
                self->done(Accepted);
                callback(user.userId(), user.username(), name, user.avatarUrl().value_or(QString()));
            };
        }
        // Appended even when empty, so that row numbers in _rowTaps match those in _names and the
        // index tapUser() takes.
        _rowTaps.append(onTap);
        auto *row = new TapRow(onTap, list);
        row->setFixedHeight(kDetailsRowHeight);
        row->setCursor(_onUserTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(4, 0, 4, 0);
        line->setSpacing(12);
        UserAvatarSpec spec;
        spec.imageUrl = user.avatarUrl().value_or(QString());
        spec.name = name;
        spec.seedId = user.userId();
        spec.size = kDetailsAvatarPx;
        auto *avatar = new UserAvatarWithStatus(_images, spec, row);
        // Lets clicks on the avatar through to the row, which handles the tap; the name label does
        // the same.
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(avatar);
        auto *label = new QLabel(name, row);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        QFont font = label->font();
        font.setPixelSize(kDetailsNamePx);
        label->setFont(font);
        line->addWidget(label, 1);
        rows->addWidget(row);
    }
    userList.finish();
    return userList.scroll;
}

#include "moc_reaction_details_sheet.cpp"
