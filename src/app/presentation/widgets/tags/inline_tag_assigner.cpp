/*
 * Lets the user pick or create a tag and assign it to one person. A click on the small button goes
 * through toggleChoice, which closes an open choice or opens a new one: a panel under the anchor
 * in wide windows, a bottom sheet in narrow ones. Both host the same body, whose list is rebuilt
 * when the search or the provider changes. Picking a candidate first closes the choice and then
 * starts the assignment as a separate task, so what that task needs is copied out beforehand, and
 * widgets that may vanish are held through QPointer.
 */
#include "presentation/widgets/tags/inline_tag_assigner.h"

#include "core/async/task_launcher.h"
#include "core/time/clock.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/utils/space_refusal_text.h"
#include "presentation/widgets/tags/space_tag_chip.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/bottom_sheet.h"
#include "presentation/widgets/ui_kit/modal_popup.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kAssignerGlyphSize = 12;
constexpr int kAssignerControlSize = 20;
constexpr int kChoicePanelGap = 4;
constexpr qreal kChoicePanelRadius = 8;

// A chip that reports a tap.
class ChoiceCandidateRow : public QWidget
{
public:
    // The tag id is also set as a property, so a row can be identified from outside without access
    // to this class.
    ChoiceCandidateRow(const SpaceTag &tag, std::function<void()> onTap, QWidget *parent)
        : QWidget(parent)
        , _onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("tagCandidate"));
        setProperty("tagId", tag.id);
        setCursor(Qt::PointingHandCursor);
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(Spacing::small, Spacing::tiny, Spacing::small, Spacing::tiny);
        line->addWidget(new SpaceTagChip(tag, {}, true, this), 0, Qt::AlignLeft);
        line->addStretch(1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // Runs a local copy, because the tap closes the choice this row lives in. The closure and
        // the tag id captured in it stay alive even if the row is destroyed during the call.
        const auto action = _onTap;
        action();
    }

private:
    std::function<void()> _onTap;
};

// Starts the assignment and returns without waiting. `notices` is the widget whose snack bar host
// shows a failure; success shows nothing here.
void assign(const InlineTagAssigner::Context &context, const QString &tagId, QPointer<QWidget> notices)
{
    // The lambda captures nothing and takes its data as parameters, which are copied into the
    // coroutine frame. Captures would live in `run`, which is gone once assign returns, while the
    // coroutine may still be suspended.
    auto run = [](QPointer<SpaceTagsProvider> tags, QString spaceId, QString chosen, QString userId,
                   QPointer<QWidget> where) -> QCoro::Task<> {
        if (!tags)
            co_return;
        QCoro::Task<bool> assigning = tags->assignTagToUsers(spaceId, chosen, { userId });
        const bool ok = co_await std::move(assigning);
        // The provider and the widget may have been destroyed during the wait, so both pointers
        // are tested again. The provider's own error text is preferred, with a general message
        // when it has none.
        if (!ok && tags && where) {
            SnackBarHost::of(where)->show(
                tags->error() ? spaceRefusalText(*tags->error()) : QStringLiteral("Не удалось назначить тег"),
                SnackBarKind::error);
        }
    };
    launchTask(run(context.tags, context.spaceId, tagId, context.userId, std::move(notices)), "assign tag");
}

// Opens the tag editor supplied by the context and assigns the tag it returns. The callback holds
// its own copy of the context, because the choice that started it has been closed by then.
void createThenAssign(const InlineTagAssigner::Context &context, QPointer<QWidget> anchor)
{
    if (!context.createTag)
        return;
    context.createTag([context, anchor](std::optional<SpaceTag> tag) {
        // Nothing when the editor was left, or the row has gone meanwhile.
        if (tag && !tag->id.isEmpty() && anchor)
            assign(context, tag->id, anchor);
    });
}

// Search field and candidates, shared by the hanging panel and the sheet.
class ChoiceBody : public QWidget
{
public:
    // `sheet` selects the variant: the sheet limits the list height and outlines the create
    // button, while the panel adds a divider and the not-found line. `closeChoice` must be
    // callable, since it is invoked without a test.
    ChoiceBody(InlineTagAssigner::Context context, bool sheet, std::function<void()> closeChoice,
        QPointer<QWidget> anchor, QWidget *parent)
        : QWidget(parent)
        , _context(std::move(context))
        , _sheet(sheet)
        , _closeChoice(std::move(closeChoice))
        , _anchor(std::move(anchor))
    {
        setObjectName(QStringLiteral("tagChoice"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(Spacing::small, Spacing::small, Spacing::small, Spacing::small);
        column->setSpacing(Spacing::tiny);
        _search = new QLineEdit(this);
        _search->setObjectName(QStringLiteral("tagChoiceSearch"));
        _search->setPlaceholderText(QStringLiteral("Поиск тега..."));
        connect(_search, &QLineEdit::textChanged, this, [this](const QString &text) {
            // Trimming makes a search of only spaces count as empty, so it lists all candidates
            // instead of none.
            _searchText = text.trimmed();
            rebuild();
        });
        column->addWidget(_search);
        _notFound = new QLabel(this);
        _notFound->setObjectName(QStringLiteral("tagChoiceNotFound"));
        _notFound->setTextFormat(Qt::PlainText);
        _notFound->setStyleSheet(QStringLiteral("color: %1;").arg(appColors(this).textSecondary.name()));
        column->addWidget(_notFound);
        _scroll = new QScrollArea(this);
        _scroll->setWidgetResizable(true);
        _scroll->setFrameShape(QFrame::NoFrame);
        if (_sheet)
            _scroll->setMaximumHeight(InlineTagAssigner::kSheetListHeight);
        column->addWidget(_scroll, 1);
        if (!_sheet) {
            auto *divider = new QFrame(this);
            divider->setFrameShape(QFrame::HLine);
            column->addWidget(divider);
        }
        auto *create = new AppButton(QStringLiteral("Создать новый тег"),
            _sheet ? AppButton::Variant::outlined : AppButton::Variant::text, this);
        create->setObjectName(QStringLiteral("tagChoiceCreate"));
        create->setIconName(QStringLiteral("add"));
        connect(create, &AppButton::clicked, this, [this] {
            // Copies are taken before closing, since _closeChoice may destroy this body and its
            // members with it. The editor then opens after the choice has closed.
            const InlineTagAssigner::Context kept = _context;
            const QPointer<QWidget> where = _anchor;
            _closeChoice();
            createThenAssign(kept, where);
        });
        column->addWidget(create);
        // Keeps the list current while the choice is open, for instance when tags finish loading.
        // The body is the receiver, so Qt drops the connection when it is destroyed.
        if (_context.tags)
            connect(_context.tags, &SpaceTagsProvider::changed, this, &ChoiceBody::rebuild);
        rebuild();
        // The search takes the keyboard at once.
        Timer::singleShot(0, _search, [search = QPointer<QLineEdit>(_search)] {
            if (search)
                search->setFocus();
        });
    }

    // Builds a fresh list widget each time instead of editing the old one. Safe to call
    // repeatedly; the search text lives in _searchText and is not affected.
    void rebuild()
    {
        const QList<SpaceTag> shown = InlineTagAssigner::candidates(_context.tags, _context.userId, _searchText);
        _notFound->setText(QStringLiteral("Тег \"") + _searchText + QStringLiteral("\" не найден"));
        // Shown in the panel only, and only for a real search: an empty list with no search text,
        // such as when the user already carries every tag, gives no message.
        _notFound->setVisible(!_sheet && shown.isEmpty() && !_searchText.isEmpty());
        auto *list = new QWidget();
        auto *column = new QVBoxLayout(list);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (const SpaceTag &tag : shown) {
            column->addWidget(new ChoiceCandidateRow(
                tag,
                [this, id = tag.id] {
                    // Same order as for creating: copy the context and anchor, close, then assign.
                    // The anchor outside the choice is passed on, so a failure notice still has a
                    // widget to appear over.
                    const InlineTagAssigner::Context context = _context;
                    const QPointer<QWidget> anchor = _anchor;
                    _closeChoice();
                    assign(context, id, anchor);
                },
                list));
        }
        column->addStretch(1);
        // QScrollArea takes ownership of the new list and deletes the previous one together with
        // its rows, so no pointer to a row may be kept across a rebuild.
        _scroll->setWidget(list);
    }

private:
    InlineTagAssigner::Context _context;
    bool _sheet;
    std::function<void()> _closeChoice;
    QPointer<QWidget> _anchor;
    QLineEdit *_search = nullptr;
    QLabel *_notFound = nullptr;
    QScrollArea *_scroll = nullptr;
    QString _searchText;
};

// The panel hanging under the control over a see-through layer: a tap
// anywhere outside closes it.
class ChoicePanel : public ModalPopup
{
public:
    // `anchorRect` is in the anchor's own coordinates, so the panel can hang under a part of a
    // larger widget and not just under its whole area.
    ChoicePanel(const InlineTagAssigner::Context &context, QWidget *anchor, QRect anchorRect)
        : _anchor(anchor)
        , _anchorRect(anchorRect)
    {
        setObjectName(QStringLiteral("tagChoicePanel"));
        setBarrierTransparent(true);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        // The body is a child of the panel, so capturing the raw `this` is enough: the panel
        // outlives the body that calls it.
        column->addWidget(new ChoiceBody(
            context, false, [this] { done(Rejected); }, anchor, this));
    }

protected:
    // Computes the panel's rectangle from the anchor's present position. If the anchor has gone,
    // the panel falls back to the top left of the area.
    QRect placement(const QRect &area) const override
    {
        QPoint corner = area.topLeft();
        if (_anchor) {
            QWidget *window = _anchor->window();
            // QRect::bottomLeft is the last row inside the rectangle, hence the extra 1. For a 20
            // px high rect at 0 it gives 19, and 19 + 1 + 4 = 24 leaves exactly 4 free pixels
            // below the anchor.
            corner = _anchor->mapTo(window, _anchorRect.bottomLeft()) + QPoint(0, 1 + kChoicePanelGap);
        }
        // Limiting the size to the area also keeps the bounds below valid, because qBound needs
        // its lower limit not to exceed the upper one.
        const int width = qMin(InlineTagAssigner::kPanelWidth, area.width());
        const int height = qMin(InlineTagAssigner::kPanelHeight, area.height());
        // Kept inside the window.
        const int left = qBound(area.left(), corner.x(), area.right() + 1 - width);
        // QRect::bottom is top + height - 1, so 1 is added back. In an area 600 high starting at
        // 0, a 200 px panel gets a top of at most 599 + 1 - 200 = 400; an anchor near the lower
        // edge therefore has the panel pushed up over it.
        const int top = qBound(area.top(), corner.y(), area.bottom() + 1 - height);
        return QRect(left, top, width, height);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppThemeData &theme = appTheme(this);
        p.setPen(QPen(theme.colorScheme.outlineVariant, 1));
        p.setBrush(theme.colorScheme.surfaceContainerHigh);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kChoicePanelRadius, kChoicePanelRadius);
    }

private:
    QPointer<QWidget> _anchor;
    QRect _anchorRect;
};
} // namespace

InlineTagAssigner::InlineTagAssigner(Context context, QWidget *parent)
    : QToolButton(parent)
    , _context(std::move(context))
{
    setObjectName(QStringLiteral("inlineTagAssigner"));
    setFixedSize(kAssignerControlSize, kAssignerControlSize);
    setIcon(appIcon(QStringLiteral("tag_add"), kAssignerGlyphSize, appColors(this).textSecondary, devicePixelRatioF()));
    setIconSize(QSize(kAssignerGlyphSize, kAssignerGlyphSize));
    // The returned popup replaces _open, so the next click passes it back in and closes it; a
    // closing click stores null.
    connect(this, &QToolButton::clicked, this, [this] { _open = toggleChoice(_context, this, rect(), _open); });
}

InlineTagAssigner::~InlineTagAssigner()
{
    // An open choice goes with the control.
    if (_open)
        _open->done(ModalPopup::Rejected);
}

// Returns the tags that can still be given to the user: not carried yet, assignable, and with a
// name containing `search` in any case. The result is sorted by lower-cased name, and a null
// provider yields an empty list. With "Beta", "alpha" and "Core", the search "A" gives alpha,
// Beta.
QList<SpaceTag> InlineTagAssigner::candidates(
    const SpaceTagsProvider *tags, const QString &userId, const QString &search)
{
    if (!tags)
        return {};
    const QStringList carried = tags->tagIdsForUser(userId);
    // Each tag is paired with its lower-cased name, so that the filter and the sort share one
    // conversion instead of repeating it in every comparison.
    QList<QPair<QString, SpaceTag>> keyed;
    for (const SpaceTag &tag : tags->tags()) {
        if (carried.contains(tag.id) || !tag.isAssignable())
            continue;
        const QString lower = tag.name.toLower();
        if (!search.isEmpty() && !lower.contains(search.toLower()))
            continue;
        keyed.append({ lower, tag });
    }
    std::stable_sort(keyed.begin(), keyed.end(),
        [](const QPair<QString, SpaceTag> &a, const QPair<QString, SpaceTag> &b) { return a.first < b.first; });
    QList<SpaceTag> list;
    list.reserve(keyed.size());
    for (const auto &entry : std::as_const(keyed))
        list.append(entry.second);
    return list;
}

// Closes `current` if it is open and returns null; otherwise opens a new choice and returns it.
// The caller has to keep the result and pass it in next time, as nothing is remembered here. A
// popup that was closed in another way counts as not open, so a new one appears.
ModalPopup *InlineTagAssigner::toggleChoice(
    const Context &context, QWidget *anchor, const QRect &anchorRect, ModalPopup *current)
{
    if (current && current->isOpen()) {
        current->done(ModalPopup::Rejected);
        return nullptr;
    }
    if (!anchor)
        return nullptr;
    // The width of the anchor's window decides, not that of the screen, and it is read at each
    // opening, so a resized window gets the fitting form next time.
    if (anchor->window()->width() >= kWideWindow) {
        auto *panel = new ChoicePanel(context, anchor, anchorRect);
        panel->open(anchor);
        return panel;
    }
    auto *sheet = new BottomSheet();
    sheet->setObjectName(QStringLiteral("tagChoiceSheet"));
    sheet->setTitle(QStringLiteral("Назначить тег"));
    // The sheet's close callback goes through a guarded pointer, so calling it after the sheet has
    // been destroyed does nothing.
    QPointer<BottomSheet> guard(sheet);
    sheet->setContent(new ChoiceBody(
        context, true,
        [guard] {
            if (guard)
                guard->done(ModalPopup::Rejected);
        },
        anchor, nullptr));
    sheet->open(anchor);
    return sheet;
}

#include "moc_inline_tag_assigner.cpp"
