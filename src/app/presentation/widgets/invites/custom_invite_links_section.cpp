/*
 * Shows a space's separate invite links as a list that switches between active and archived,
 * building row widgets only for the part near the visible area. Data goes down: the section's
 * setView resolves tags and drops repeated ids, the column measures and sums row heights, and the
 * rows in range receive their view through their own setView. User actions go up as signals, and
 * neither the list choice nor a link changes here until the owner passes a new view. Row positions
 * depend on the column's width, so until a width is known no row is measured or built, and a
 * change of width places everything again.
 */
#include "presentation/widgets/invites/custom_invite_links_section.h"

#include "core/time/clock.h"
#include "presentation/widgets/common/menu_button_spinner.h"
#include "presentation/widgets/conversations/chip_flow_layout.h"
#include "presentation/widgets/invites/invite_link_display.h"
#include "presentation/widgets/tags/space_tag_chip.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/elided_label.h"
#include "presentation/widgets/ui_kit/near_view_rows.h"
#include "presentation/widgets/ui_kit/segmented_control.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"
#include "theme/theme_controller.h"
#include "theme/theme_style_sheet.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kRowMenuIconSize = 18;
constexpr int kCustomEmptyIconSize = 40;
// Column shares of a table row: name, mode, uses, expiry, tags.
constexpr int kRowNameShare = 3;
// The header titles use these same shares next to an actions column of the same fixed width, so
// titles stay over their cells. The shares add up to 3+1+1+1+2 = 8, so the name gets roughly three
// eighths of the flexible width.
constexpr int kRowCellShare = 1;
constexpr int kRowTagsShare = 2;

using RowTone = InviteLinkDisplay::Tone;

// Compares field by field to decide whether a row may skip an update. A field newly shown in the
// row must be added here as well, or a change in it alone would leave the old text on screen. Tag
// ids are compared in order, so reordering counts as a change.
bool sameInviteLinkView(const SpaceInviteLink &a, const SpaceInviteLink &b)
{
    const SpaceInviteLink::Fields &x = a.fields();
    const SpaceInviteLink::Fields &y = b.fields();
    return x.linkId == y.linkId && x.status == y.status && x.label == y.label && x.url == y.url
        && x.requireApproval == y.requireApproval && x.maxUses == y.maxUses && x.usesCount == y.usesCount
        && x.lastUsedAt == y.lastUsedAt && x.createdAt == y.createdAt && x.expiresAt == y.expiresAt
        && x.tagIds == y.tagIds;
}

QString modeText(const SpaceInviteLink &link)
{
    // The table's mode pill and the stacked summary both take their wording from here, so the two
    // arrangements agree.
    return link.fields().requireApproval ? QStringLiteral("По заявке") : QStringLiteral("Сразу");
}

// The stacked row's one line of mode, uses and expiry.
QString rowSummary(const SpaceInviteLink &link, const QString &expires)
{
    return modeText(link) + QStringLiteral(" · ") + InviteLinkDisplay::usesText(link) + QStringLiteral(" · ") + expires;
}

} // namespace

// Covers the link, the resolved tags and the arrangement flags. The tags are compared besides the
// link's tag ids because a tag can change or become unknown while the ids stay the same.
bool InviteLinkRow::View::operator==(const View &other) const
{
    return revoking == other.revoking && table == other.table && first == other.first && tags == other.tags
        && sameInviteLinkView(link, other.link);
}

InviteLinkRow::InviteLinkRow(QWidget *parent)
    : QFrame(parent)
{
    // All child widgets are created once here and live as long as the row. arrange() only moves
    // them between layouts, and setView() only fills, shows or hides them.
    setObjectName(QStringLiteral("inviteLinkRow"));
    _divider = new QFrame(this);
    _divider->setFrameShape(QFrame::HLine);
    // Name, status and activity share one widget so that arrange() can place them as a single unit
    // in both forms.
    _identity = new QWidget(this);
    _name = new ElidedLabel(_identity);
    _name->setProperty("textStyle", QString::fromLatin1(TextStyleName::labelLarge));
    _status = new SoftPill(_identity);
    _activity = InviteLinkDisplay::label(QString(), TextStyleName::secondary, _identity);
    auto *identity = new QVBoxLayout(_identity);
    identity->setContentsMargins(0, 0, 0, 0);
    identity->setSpacing(Spacing::hairline);
    auto *nameRow = new QHBoxLayout();
    nameRow->setSpacing(Spacing::small);
    nameRow->addWidget(_name, 1);
    nameRow->addWidget(_status);
    identity->addLayout(nameRow);
    identity->addWidget(_activity);
    _mode = new SoftPill(this);
    _uses = InviteLinkDisplay::label(QString(), TextStyleName::bodyMedium, this);
    _expires = InviteLinkDisplay::label(QString(), TextStyleName::bodyMedium, this);
    _risk = new SoftPill(this);
    // The text of this pill is fixed; setView() only switches its visibility.
    _risk->setPill(QStringLiteral("Без ограничений"), RowTone::warning);
    _summary = InviteLinkDisplay::label(QString(), TextStyleName::secondary, this);
    _summary->setWordWrap(true);
    _tags = new QWidget(this);
    // The layout belongs to _tags and no pointer to it is kept; fillTags() gets it back through
    // _tags->layout().
    new ChipFlowLayout(_tags, Spacing::tiny);
    _menu = new QToolButton(this);
    _menu->setToolTip(QStringLiteral("Действия ссылки"));
    _menu->setPopupMode(QToolButton::InstantPopup);
    _menu->setAutoRaise(true);
    _menu->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    _menuSpinner = new MenuButtonSpinner(_menu);
    // QToolButton::setMenu does not take ownership, so the button is made the menu's parent to
    // have it deleted along with the button.
    auto *menu = new QMenu(_menu);
    _copy = menu->addAction(QStringLiteral("Скопировать"));
    _share = menu->addAction(QStringLiteral("Поделиться"));
    _revoke = menu->addAction(QStringLiteral("Отозвать"));
    _menu->setMenu(menu);
    // The handlers read _view when the action fires, not when they are connected. A row reused for
    // another link therefore reports the link it shows now.
    connect(_copy, &QAction::triggered, this, [this] { emit copyRequested(_view.link.fields().url); });
    connect(_share, &QAction::triggered, this, [this] { emit shareRequested(_view.link.fields().url); });
    connect(_revoke, &QAction::triggered, this, [this] { emit revokeRequested(_view.link); });
    auto restyle = [this] {
        // The icons are drawn for one colour and one pixel ratio, so they have to be made again
        // when the theme changes.
        const QColor muted = appColors(this).textSecondary;
        const qreal ratio = devicePixelRatioF();
        _menuSpinner->setIcon(appIcon(QStringLiteral("more_horiz"), kRowMenuIconSize, muted, ratio));
        _copy->setIcon(appIcon(QStringLiteral("content_copy"), kRowMenuIconSize, muted, ratio));
        _share->setIcon(appIcon(QStringLiteral("mail"), kRowMenuIconSize, muted, ratio));
        _revoke->setIcon(appIcon(QStringLiteral("close"), kRowMenuIconSize, muted, ratio));
        // A plain QFrame line is painted in the palette's WindowText colour, which is why the
        // divider is coloured through the palette.
        QPalette palette = _divider->palette();
        palette.setColor(QPalette::WindowText, appTheme(this).colorScheme.outlineVariant);
        _divider->setPalette(palette);
    };
    ThemeController::follow(this, restyle);
    restyle();
    arrange();
}

void InviteLinkRow::setView(View view)
{
    // _hasView lets the first call through even when the given view equals the default one;
    // otherwise the labels would stay unfilled.
    if (_hasView && view == _view)
        return;
    // Layouts are rebuilt only on the first view or when switching between table and stacked form.
    // Other updates just change texts and visibility.
    const bool rearrange = !_hasView || view.table != _arrangedTable;
    _hasView = true;
    _view = std::move(view);
    const SpaceInviteLink &link = _view.link;
    const bool active = link.isActive();
    const bool hasAddress = !link.fields().url.isEmpty();
    _divider->setVisible(!_view.first);
    _name->setText(InviteLinkDisplay::linkLabel(link));
    const InviteLinkDisplay::Status status = InviteLinkDisplay::status(link.status());
    _status->setPill(status.label, status.tone);
    _activity->setText(InviteLinkDisplay::activityText(link));
    const bool approval = link.fields().requireApproval;
    _mode->setPill(modeText(link), approval ? RowTone::accent : RowTone::success);
    _uses->setText(InviteLinkDisplay::usesText(link));
    const QString expires = InviteLinkDisplay::expiresText(link, Clock::of(this).now());
    const bool risky = InviteLinkDisplay::isUnrestrictedDirectLink(link);
    _expires->setText(expires);
    _summary->setText(rowSummary(link, expires));
    // An inactive link or one being revoked cannot open its menu at all, which also prevents a
    // second revoke request from this row while the first is running.
    _menu->setEnabled(active && !_view.revoking);
    // Copy and share both send the url, so they also need a non-empty one. Revoke works on the
    // link itself and does not depend on it.
    _copy->setEnabled(active && hasAddress);
    _share->setEnabled(active && hasAddress);
    _revoke->setVisible(active);
    _menuSpinner->setBusy(_view.revoking);
    // arrange() sets the visibility that follows from the form alone, so it runs before the lines
    // below, which also weigh the link's risk and tags.
    if (rearrange)
        arrange();
    // Only the table has a cell for the expiry; the stacked row says it in its summary.
    _expires->setVisible(_view.table && !risky);
    // In a table the pill takes the place of the expiry text in the same cell; in stacked form it
    // appears as an extra line below the summary.
    _risk->setVisible(risky);
    fillTags(_view.table ? kTableTags : kStackedTags);
    // A table row keeps its tags cell even when empty, since hiding it would shift the columns
    // against the header. A stacked row gives up the line instead.
    _tags->setVisible(_view.table || !_view.tags.isEmpty());
}

// Views with equal keys share one measured height, so anything new that can alter the height must
// go into the key. Width is left out because heightOf() keeps heights for a single width. For
// example, a first, unrestricted table row with one tag "A" starts from the text "tfr|A" plus a
// separator.
size_t InviteLinkRow::shapeKey(const View &view, const QDateTime &now)
{
    const int limit = view.table ? kTableTags : kStackedTags;
    QString shape = QStringLiteral("%1%2%3|")
                        .arg(view.table ? 't' : 's')
                        .arg(view.first ? 'f' : 'n')
                        .arg(InviteLinkDisplay::isUnrestrictedDirectLink(view.link) ? 'r' : 'o');
    const qsizetype shown = std::min<qsizetype>(limit, view.tags.size());
    // The control characters keep different lists apart: tags "ab" and "c" do not read like "a"
    // and "bc", and an unknown tag does not read like one with an empty name.
    for (qsizetype i = 0; i < shown; ++i)
        shape += (view.tags.at(i) ? view.tags.at(i)->name : QStringLiteral("\x01")) + QLatin1Char('\x02');
    // The "+N" chip takes part in the flow too. Six tags in stacked form give four names followed
    // by 2.
    if (view.tags.size() > shown)
        shape += QString::number(view.tags.size() - shown);
    // The summary wraps, so its wording can change the line count. It includes the expiry text, so
    // a stacked key may change as time passes even if the link does not.
    if (!view.table)
        shape += QLatin1Char('|') + rowSummary(view.link, InviteLinkDisplay::expiresText(view.link, now));
    return qHash(shape);
}

QString InviteLinkRow::nameText() const
{
    return _name->text();
}

QString InviteLinkRow::statusText() const
{
    return _status->text();
}

QString InviteLinkRow::usesText() const
{
    return _uses->text();
}

QString InviteLinkRow::expiryText() const
{
    // In stacked form the _expires label is hidden, but setView() still fills it, so its text can
    // be returned there.
    if (_view.table && showsRiskHint())
        return _risk->text();
    return _expires->text();
}

bool InviteLinkRow::showsRiskHint() const
{
    // Answers from the data rather than from the pill's visibility, so the result also holds for a
    // row that is not on screen.
    return InviteLinkDisplay::isUnrestrictedDirectLink(_view.link);
}

// Throws away all chips and builds them again from _view.tags, recording their texts in _chipTexts
// as it goes.
void InviteLinkRow::fillTags(int limit)
{
    QLayout *chips = _tags->layout();
    // takeAt() hands over the layout item but does not delete its widget, so both are deleted
    // here, the widget first because it is reached through the item.
    while (QLayoutItem *item = chips->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    _chipTexts.clear();
    // The placeholder is not a tag, so _chipTexts stays empty in this case.
    if (_view.tags.isEmpty()) {
        QLabel *none = InviteLinkDisplay::label(QStringLiteral("Без тегов"), TextStyleName::secondary, _tags);
        chips->addWidget(none);
        return;
    }
    // This cut must match the one in shapeKey(), or rows would be measured for other chips than
    // they show. With a limit of 3 and five tags, three chips are followed by "+2".
    const qsizetype shown = std::min<qsizetype>(limit, _view.tags.size());
    for (qsizetype i = 0; i < shown; ++i) {
        const std::optional<SpaceTag> &tag = _view.tags.at(i);
        if (tag) {
            chips->addWidget(new SpaceTagChip(*tag, {}, true, _tags));
            _chipTexts << tag->name;
        } else {
            // A tag that could not be resolved still takes a place and counts towards the limit,
            // so the chips keep the order of the link's tags.
            auto *deleted = new SoftPill(_tags);
            deleted->setPill(QStringLiteral("Тег удалён"), RowTone::muted);
            chips->addWidget(deleted);
            _chipTexts << deleted->text();
        }
    }
    if (_view.tags.size() > shown) {
        auto *more = new SoftPill(_tags);
        more->setPill(QStringLiteral("+%1").arg(_view.tags.size() - shown), RowTone::muted);
        chips->addWidget(more);
        _chipTexts << more->text();
    }
}

void InviteLinkRow::arrange()
{
    _arrangedTable = _view.table;
    // A widget can hold only one layout, so the old one has to go before the new one is made.
    // Deleting it also removes its nested layouts but leaves the widgets, which are children of
    // the row.
    delete layout();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(Spacing::small);
    outer->addWidget(_divider);
    if (_arrangedTable) {
        auto *row = new QHBoxLayout();
        row->setSpacing(Spacing::small);
        row->addWidget(_identity, kRowNameShare);
        // The trailing stretch keeps the pill at its natural width on the left of the cell instead
        // of letting it fill the share.
        auto *mode = new QHBoxLayout();
        mode->addWidget(_mode);
        mode->addStretch(1);
        row->addLayout(mode, kRowCellShare);
        row->addWidget(_uses, kRowCellShare);
        auto *expiry = new QHBoxLayout();
        expiry->addWidget(_expires);
        expiry->addWidget(_risk);
        expiry->addStretch(1);
        row->addLayout(expiry, kRowCellShare);
        row->addWidget(_tags, kRowTagsShare);
        _menu->setFixedWidth(kActionsWidth);
        row->addWidget(_menu);
        outer->addLayout(row);
        _summary->hide();
        _mode->show();
        _uses->show();
        return;
    }
    auto *top = new QHBoxLayout();
    top->addWidget(_identity, 1);
    // Undoes the fixed width set for the table, which would otherwise persist after a switch to
    // stacked form.
    _menu->setMinimumWidth(0);
    _menu->setMaximumWidth(QWIDGETSIZE_MAX);
    top->addWidget(_menu, 0, Qt::AlignTop);
    outer->addLayout(top);
    outer->addWidget(_summary);
    outer->addWidget(_risk, 0, Qt::AlignLeft);
    outer->addWidget(_tags);
    _summary->show();
    _mode->hide();
    _uses->hide();
    _expires->hide();
}

// The section.

CustomInviteLinksSection::CustomInviteLinksSection(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("customInviteLinksSection"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(Spacing::compact);

    // Header texts and controls are separate widgets so that arrangeHeader() can set them side by
    // side or one above the other without making them again.
    _headerText = new QWidget(this);
    auto *texts = new QVBoxLayout(_headerText);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->addWidget(
        InviteLinkDisplay::label(QStringLiteral("Отдельные ссылки"), TextStyleName::labelLarge, _headerText));
    QLabel *subtitle
        = InviteLinkDisplay::label(QStringLiteral("Для кампаний, подрядчиков, кандидатов и временного доступа."),
            TextStyleName::secondary, _headerText);
    subtitle->setWordWrap(true);
    texts->addWidget(subtitle);
    _headerControls = new QWidget(this);
    auto *controls = new QHBoxLayout(_headerControls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(Spacing::small);
    // Starts without segments; setView() supplies them because their labels contain the counts.
    _choice = new SegmentedControl({}, _headerControls);
    connect(_choice, &SegmentedControl::currentIndexChanged, this, [this](int index) {
        // Only reports the choice. The list itself switches when the owner calls setView() with
        // the new archive value, and choosing the list already shown emits nothing.
        if ((index == 1) != _view.archive)
            emit archiveChosen(index == 1);
    });
    _newLink = new AppButton(QStringLiteral("Новая ссылка"), AppButton::Variant::outlined, _headerControls);
    _newLink->setIconName(QStringLiteral("link"));
    connect(_newLink, &QPushButton::clicked, this, &CustomInviteLinksSection::newLinkRequested);
    controls->addWidget(_choice);
    controls->addWidget(_newLink);
    auto *header = new QWidget(this);
    // arrangeHeader() finds this widget by its object name, so the two strings must stay the same.
    header->setObjectName(QStringLiteral("customLinksHeader"));
    _column->addWidget(header);

    _tableHeader = new QWidget(this);
    auto *titles = new QHBoxLayout(_tableHeader);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(Spacing::small);
    const QList<std::pair<QString, int>> columns { { QStringLiteral("Название"), kRowNameShare },
        { QStringLiteral("Режим"), kRowCellShare }, { QStringLiteral("Использования"), kRowCellShare },
        { QStringLiteral("Срок"), kRowCellShare }, { QStringLiteral("Теги"), kRowTagsShare } };
    for (const auto &[title, share] : columns)
        titles->addWidget(InviteLinkDisplay::label(title, TextStyleName::secondary, _tableHeader), share);
    QLabel *actions = InviteLinkDisplay::label(QStringLiteral("Действия"), TextStyleName::secondary, _tableHeader);
    // Equals the fixed width of the menu button in a table row, so both leave the same space for
    // the shared columns.
    actions->setFixedWidth(InviteLinkRow::kActionsWidth);
    titles->addWidget(actions);
    _column->addWidget(_tableHeader);

    _empty = new QFrame(this);
    _empty->setObjectName(QStringLiteral("emptyCustomLinks"));
    auto *empty = new QVBoxLayout(_empty);
    empty->setContentsMargins(Spacing::regular, Spacing::section, Spacing::regular, Spacing::section);
    _emptyIcon = new QLabel(_empty);
    _emptyTitle = InviteLinkDisplay::label(QString(), TextStyleName::labelLarge, _empty);
    _emptyLine = InviteLinkDisplay::label(QString(), TextStyleName::secondary, _empty);
    _emptyLine->setWordWrap(true);
    for (QLabel *label : { _emptyIcon, _emptyTitle, _emptyLine }) {
        label->setAlignment(Qt::AlignCenter);
        empty->addWidget(label);
    }
    _column->addWidget(_empty);

    _list = new InviteLinkColumn(this);
    connect(_list, &InviteLinkColumn::copyRequested, this, &CustomInviteLinksSection::copyRequested);
    connect(_list, &InviteLinkColumn::shareRequested, this, &CustomInviteLinksSection::shareRequested);
    connect(_list, &InviteLinkColumn::revokeRequested, this, &CustomInviteLinksSection::revokeRequested);
    _column->addWidget(_list);
    // Running the whole setView() again recolours the empty box's icon and border. The view is
    // passed by value, so moving it back into _view is harmless.
    ThemeController::follow(this, [this] { setView(_view); });
    arrangeHeader();
    // Comes last because setView() touches every widget built above; it leaves the section in its
    // empty state until the owner supplies links.
    setView({});
}

void CustomInviteLinksSection::setView(View view)
{
    // Stored before anything else, since the choice handler and syncRows() read from _view.
    _view = std::move(view);
    const QStringList segments { QStringLiteral("Активные %1").arg(_view.active.size()),
        QStringLiteral("Архив %1").arg(_view.archived.size()) };
    // The labels carry counts, such as "Архив 3", so the segments are replaced only when a count
    // has changed.
    if (_choice->segments() != segments)
        _choice->setSegments(segments);
    {
        // Keeps this programmatic selection from being reported as a choice by the user.
        const QSignalBlocker quiet(_choice);
        _choice->setCurrentIndex(_view.archive ? 1 : 0);
    }
    _newLink->setEnabled(_view.allowed);
    const QList<SpaceInviteLink> &links = _view.archive ? _view.archived : _view.active;
    syncRows(links);
    const bool none = links.isEmpty();
    _empty->setVisible(none);
    _list->setVisible(!none);
    // The column titles make sense only above table rows, so they disappear for stacked rows and
    // for an empty list.
    _tableHeader->setVisible(!none && _view.table);
    _emptyTitle->setText(_view.archive ? QStringLiteral("Архив пуст") : QStringLiteral("Отдельных ссылок пока нет"));
    _emptyLine->setText(_view.archive ? QStringLiteral("Истёкшие и отозванные ссылки появятся здесь.")
                                      : QStringLiteral("Для обычного приглашения используйте основную ссылку."));
    const AppThemeData &theme = appTheme(this);
    _emptyIcon->setPixmap(appIconPixmap(_view.archive ? QStringLiteral("attachments_archive") : QStringLiteral("link"),
        kCustomEmptyIconSize, appColors(this).textSecondary, devicePixelRatioF()));
    // The selector names the frame itself, so the border is not inherited by the labels inside it.
    InviteLinkDisplay::setStyleSheetIfChanged(_empty,
        QStringLiteral("#emptyCustomLinks { border: 1px solid %1; border-radius: 12px; }")
            .arg(theme.colorScheme.outlineVariant.name()));
}

void CustomInviteLinksSection::syncRows(const QList<SpaceInviteLink> &links)
{
    QSet<QString> present;
    present.reserve(links.size());
    QList<InviteLinkRow::View> views;
    views.reserve(links.size());
    for (const SpaceInviteLink &link : links) {
        // The column finds its row widgets by link id, so two views with one id would compete for
        // the same widget. The first occurrence wins.
        if (present.contains(link.linkId()))
            continue;
        present.insert(link.linkId());
        InviteLinkRow::View view;
        view.link = link;
        view.revoking = _view.revoking.contains(link.linkId());
        view.table = _view.table;
        // Taken from the views kept so far rather than the position in the input, so exactly the
        // topmost row goes without a divider.
        view.first = views.isEmpty();
        for (const QString &tagId : link.fields().tagIds) {
            const auto found = _view.tagsById.constFind(tagId);
            // An id missing from tagsById becomes an empty optional instead of being skipped, and
            // the row shows it as a deleted tag.
            view.tags << (found == _view.tagsById.constEnd() ? std::nullopt : std::optional<SpaceTag>(*found));
        }
        views << std::move(view);
    }
    _list->setViews(std::move(views));
}

void CustomInviteLinksSection::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Rebuilds the header only when the width crosses the limit. With a limit of 680, going from
    // 700 to 690 does nothing, while going from 690 to 679 stacks it.
    if ((width() >= kWideHeader) != _headerWide)
        arrangeHeader();
}

void CustomInviteLinksSection::arrangeHeader()
{
    _headerWide = width() >= kWideHeader;
    auto *header = findChild<QWidget *>(QStringLiteral("customLinksHeader"), Qt::FindDirectChildrenOnly);
    // Frees the place for the new layout while the two header parts survive. On the first call
    // there is no layout, and deleting a null pointer does nothing.
    delete header->layout();
    if (_headerWide) {
        auto *row = new QHBoxLayout(header);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(_headerText, 1);
        row->addWidget(_headerControls, 0, Qt::AlignVCenter);
    } else {
        auto *column = new QVBoxLayout(header);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(_headerText);
        column->addWidget(_headerControls, 0, Qt::AlignLeft);
    }
}

// The column.

InviteLinkColumn::InviteLinkColumn(QWidget *parent)
    : QWidget(parent)
{
    // Measures heights only; created before the column shows, so its parts count in its layout.
    _probe = new InviteLinkRow(this);
    // The probe is in neither _rows nor _spare, so it is not placed or handed out, and its signals
    // are not connected.
    _probe->hide();
}

// Returns the height for a view's shape, measuring only on a miss. The key must come from
// shapeKey() for the same view, because the result is stored under it for later rows.
int InviteLinkColumn::heightOf(const InviteLinkRow::View &view, size_t key)
{
    // Text and chips wrap differently at another width, so all stored heights are dropped once the
    // width changes.
    if (_heightsWidth != width()) {
        _heights.clear();
        _heightsWidth = width();
    }
    const auto found = _heights.constFind(key);
    if (found != _heights.constEnd())
        return *found;
    ++_measured;
    _probe->setView(view);
    // A hidden widget may not have its style and fonts applied yet, which would make the measured
    // height wrong.
    _probe->ensurePolished();
    // Content that wraps has a height that depends on the width; without such content the size
    // hint is enough.
    const int height = _probe->hasHeightForWidth() ? _probe->heightForWidth(width()) : _probe->sizeHint().height();
    _heights.insert(key, height);
    return height;
}

void InviteLinkColumn::setViews(QList<InviteLinkRow::View> views)
{
    QList<size_t> keys;
    keys.reserve(views.size());
    const QDateTime now = Clock::of(this).now();
    for (const InviteLinkRow::View &view : views)
        keys << InviteLinkRow::shapeKey(view, now);
    _views = std::move(views);
    // Same shapes in the same order at the same width mean every offset still holds, so only the
    // contents of the nearby rows are refreshed. The size check fails before the first placement,
    // when no offsets exist yet.
    if (keys == _keys && _heightsWidth == width() && _offsets.size() == _views.size() + 1) {
        buildNearView();
        return;
    }
    _keys = std::move(keys);
    place();
}

void InviteLinkColumn::place()
{
    // There is one entry more than rows: entry i is the top of row i, and the last is the end of
    // the list including a gap. Heights 40 and 60 with a gap of 8 give 0, 48 and 116.
    _offsets.resize(_views.size() + 1);
    int y = 0;
    // Before the layout gives a width there is nothing worth measuring.
    const bool sized = width() > 0;
    for (qsizetype i = 0; i < _views.size(); ++i) {
        _offsets[i] = y;
        if (sized)
            y += heightOf(_views.at(i), _keys.at(i)) + kGap;
    }
    _offsets[_views.size()] = y;
    // Removes the gap after the last row, so the example above gives 108. An empty list would give
    // -8 and is held at 0.
    const int total = std::max(0, y - kGap);
    // Asks the parent for a new layout only when the height really changed, since updateGeometry()
    // can lead to another resize.
    if (total != _total) {
        _total = total;
        updateGeometry();
    }
    buildNearView();
}

void InviteLinkColumn::buildNearView()
{
    // Events can arrive before the first placement, when the offsets do not yet match the views.
    if (_offsets.size() != _views.size() + 1)
        return;
    near_view_rows::follow(this, _scroll, [this] { buildNearView(); });
    const near_view_rows::Range range = near_view_rows::near(this, _scroll, _offsets);
    const qsizetype first = range.first;
    // Unsized, the rows have no place yet.
    const qsizetype last = width() > 0 ? range.last : first;
    // Works in two passes. Rows already showing a link in range are claimed first, with null
    // standing for links that have none; only then are the others released. A row still needed is
    // thus never given to a different link.
    QHash<QString, InviteLinkRow *> near;
    near.reserve(last - first);
    for (qsizetype i = first; i < last && i < _views.size(); ++i)
        near.insert(_views.at(i).link.linkId(), _rows.take(_views.at(i).link.linkId()));
    for (InviteLinkRow *gone : std::as_const(_rows)) {
        // Released rows are hidden and kept, so scrolling reuses widgets instead of building new
        // ones.
        gone->hide();
        _spare << gone;
    }
    _rows.clear();
    for (qsizetype i = first; i < last && i < _views.size(); ++i) {
        const QString &id = _views.at(i).link.linkId();
        InviteLinkRow *row = near.value(id);
        if (!row)
            row = takeRow();
        // Must run for reused rows, which may still hold another link. For a row whose view is
        // unchanged it returns at once.
        row->setView(_views.at(i));
        // The height is the distance to the next offset without the gap, for example 48 - 0 - 8 =
        // 40, the height that was measured.
        row->setGeometry(0, _offsets.at(i), width(), _offsets.at(i + 1) - _offsets.at(i) - kGap);
        if (row->isHidden())
            row->show();
        _rows.insert(id, row);
    }
}

InviteLinkRow *InviteLinkColumn::takeRow()
{
    // The row still carries its former view and is hidden, so the caller has to set, place and
    // show it.
    if (!_spare.isEmpty())
        return _spare.takeLast();
    auto *row = new InviteLinkRow(this);
    // Connected once, when the row is created. Connecting again on reuse would send each request
    // more than once.
    connect(row, &InviteLinkRow::copyRequested, this, &InviteLinkColumn::copyRequested);
    connect(row, &InviteLinkRow::shareRequested, this, &InviteLinkColumn::shareRequested);
    connect(row, &InviteLinkRow::revokeRequested, this, &InviteLinkColumn::revokeRequested);
    return row;
}

QSize InviteLinkColumn::sizeHint() const
{
    // Leaves the width to the surrounding layout and asks only for the height of the rows.
    // minimumSizeHint() returns the same, so the layout is not invited to squeeze the list.
    return QSize(0, _total);
}

void InviteLinkColumn::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Height changes follow from place() itself and do not affect any offset, so only a new width
    // needs a new placement.
    if (event->size().width() != event->oldSize().width())
        place();
}

void InviteLinkColumn::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // Being moved changes which rows lie near the visible area, while their offsets inside the
    // column stay valid.
    buildNearView();
}

void InviteLinkColumn::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Picks the rows again on showing, as the visible area may differ from what it was while the
    // column was hidden.
    buildNearView();
}

#include "moc_custom_invite_links_section.cpp"
