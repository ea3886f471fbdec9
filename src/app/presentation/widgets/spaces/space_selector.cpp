/*
 * Shows the current space in a fixed-height row and drives the menu that switches spaces or acts
 * on the current one. Changes from the four providers only mark a batcher; its callback,
 * rebuild(), copies their state into the child widgets and, while the menu is open, into its
 * entries. A press or key goes through openMenu() to the popup, which reports closed and, if a row
 * was picked, then chosen, so the open flag is down before chooseEntry() acts. That flag also
 * starts the background fade, whose value paintEvent() takes from the clock. Muting is a coroutine
 * that waits on a dialog.
 */
#include "presentation/widgets/spaces/space_selector.h"

#include "core/async/task_launcher.h"
#include "presentation/navigation/space_routes.h"
#include "presentation/providers/cross_space_activity_provider.h"
#include "presentation/providers/notification_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/widgets/notifications/mute_indicator.h"
#include "presentation/widgets/spaces/space_avatar.h"
#include "presentation/widgets/spaces/space_badges.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/elided_label.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

namespace {
constexpr int kSelectorFrameMs = 16;
constexpr int kSelectorCornerRadius = 8;
constexpr int kSelectorCreateIconSize = 20;
// Results of the duration dialog: the index of the duration from here on.
constexpr int kSelectorFirstDurationResult = 100;
// Lies below the duration results: taken as an index it gives -1 - 100 = -101, which the range
// check in muteCurrentSpace() drops.
constexpr int kSelectorDismissedResult = -1;
} // namespace

const QList<SpaceSelector::MuteDuration> &SpaceSelector::muteDurations()
{
    // The position in this list is what the dialog sends back, so buttons and answers must share
    // its order. Being static, it also stays valid while muteCurrentSpace() holds a reference to
    // it across its wait.
    static const QList<MuteDuration> durations {
        { QStringLiteral("15 минут"), 900 },
        { QStringLiteral("1 час"), 3600 },
        { QStringLiteral("4 часа"), 14400 },
        { QStringLiteral("8 часов"), 28800 },
        { QStringLiteral("24 часа"), 86400 },
        { QStringLiteral("Пока не включу обратно"), 0 },
    };
    return durations;
}

// The providers are held as references and must outlive this widget. The rebuild() at the end
// fills the row at once instead of waiting for a first change.
SpaceSelector::SpaceSelector(Dependencies deps, QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(deps))
    , _changes(this, [this] { rebuild(); })
{
    setObjectName(QStringLiteral("spaceSelector"));
    setFixedHeight(kHeight);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint on entering and leaving. The hover tint in paintEvent() relies on it, as
    // enterEvent() and leaveEvent() do not call update().
    setAttribute(Qt::WA_Hover);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(Spacing::compact, 0, Spacing::small, 0);
    row->setSpacing(Spacing::small);
    _avatar = new SpaceAvatar(&_deps.images, kAvatarSize, this);
    row->addWidget(_avatar);
    _name = new ElidedLabel(this);
    _name->setObjectName(QStringLiteral("spaceSelectorName"));
    _name->setFont(appFont(appTheme(this).textTheme.labelLarge.size, QFont::DemiBold));
    // The stretch gives the name whatever width the other children leave.
    row->addWidget(_name, 1);
    _mute = new MuteIndicator(std::nullopt, this);
    row->addWidget(_mute);
    _mentions = new SpaceBadgesView(this);
    row->addWidget(_mentions);
    // The arrow is painted by the switcher itself; this keeps its place.
    _arrow = new QWidget(this);
    _arrow->setFixedSize(kArrowSize, kArrowSize);
    _arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(_arrow);

    _menu = new SpaceSelectorMenu(&_deps.images, this);
    // A press on the switcher closes the open menu; without this the same press could be replayed
    // here and open it again.
    _menu->setIgnoredPressArea(this);
    // Also covers closings in which no entry was chosen, such as a press outside the menu.
    connect(_menu, &SpaceSelectorMenu::closed, this, [this] { setMenuOpen(false); });
    connect(_menu, &SpaceSelectorMenu::chosen, this, &SpaceSelector::chooseEntry);

    _tooltipTimer.setSingleShot(true);
    connect(&_tooltipTimer, &Timer::timeout, this, &SpaceSelector::showTooltip);
    // onFadeFrame() arms the next tick itself while the fade runs, so the timer ends without being
    // stopped.
    _fadeTimer.setSingleShot(true);
    connect(&_fadeTimer, &Timer::timeout, this, &SpaceSelector::onFadeFrame);
    repaintOnThemeChange(this);

    connect(&_deps.spaces, &SpacesProvider::changed, this, [this] { _changes.mark(); });
    connect(&_deps.activity, &CrossSpaceActivityProvider::changed, this, [this] { _changes.mark(); });
    connect(&_deps.notifications, &NotificationProvider::changed, this, [this] { _changes.mark(); });
    connect(&_deps.tags, &SpaceTagsProvider::changed, this, [this] { _changes.mark(); });
    rebuild();
}

SpaceSelector::~SpaceSelector()
{
    // The menu goes with this widget; its closing must not call back into it.
    disconnect(_menu, nullptr, this, nullptr);
    // Ends an open dialog as dismissed, so the coroutine waiting on it gets an answer that maps to
    // no duration.
    if (_muteDialog)
        _muteDialog->done(kSelectorDismissedResult);
}

QSize SpaceSelector::sizeHint() const
{
    return QSize(SpaceSelectorMenu::kWidth, kHeight);
}

bool SpaceSelector::isCreateRowShown() const
{
    return !_hasSpaces;
}

QString SpaceSelector::shownName() const
{
    // Without spaces the label is hidden and paintEvent() draws the create text itself, so the
    // label's own text is not what the user sees.
    return _hasSpaces ? _name->text() : createSpaceText;
}

QString SpaceSelector::tooltipText() const
{
    const std::optional<Space> &current = _deps.spaces.currentSpace();
    return current ? current->name() : QString();
}

bool SpaceSelector::isMuted(const QString &spaceId) const
{
    return _deps.notifications.isMuted(spaceId);
}

bool SpaceSelector::mayManageIntegrations(const QString &spaceId) const
{
    // Codes held for another space say nothing about this one.
    return _deps.tags.spaceId() == spaceId && _deps.tags.permissions().canManageIntegrations();
}

// Row order: a heading, the spaces, then for a current space its own heading and actions, and last
// a divider and the create row. The menu model compares rows by kind and value, so adding or
// dropping a row here resets the list, while new texts or badges only repaint it.
QList<SpaceMenuEntry> SpaceSelector::buildMenuEntries() const
{
    QList<SpaceMenuEntry> entries;
    const QList<Space> &spaces = _deps.spaces.spaces();
    const std::optional<Space> &current = _deps.spaces.currentSpace();
    // At most 8 rows are not spaces: two headings, four actions, the divider and the create row.
    entries.reserve(spaces.size() + 10);

    SpaceMenuEntry title;
    title.kind = SpaceMenuEntry::Kind::section;
    title.text = QStringLiteral("ПРОСТРАНСТВА");
    entries.append(title);
    for (const Space &space : spaces) {
        SpaceMenuEntry entry;
        entry.kind = SpaceMenuEntry::Kind::space;
        entry.value = space.spaceId();
        entry.text = space.name();
        entry.description = space.description();
        entry.current = current && current->spaceId() == space.spaceId();
        entry.space = space;
        const std::optional<SpaceActivitySummary> summary = _deps.activity.getActivity(space.spaceId());
        // A summary whose counts are all zero leaves the entry without badges.
        if (summary
            && (summary->unreadCount() > 0 || summary->mentionCount() > 0 || summary->attentionCount() > 0
                || summary->activeVoiceChannels() > 0))
            entry.badges = buildSpaceBadges(*summary, isMuted(space.spaceId()));
        entries.append(std::move(entry));
    }

    // Appends straight to the list, so the order of the calls below is the order on screen.
    const auto action = [&entries](const QString &value, const QString &text, const QString &icon, bool primary) {
        SpaceMenuEntry entry;
        entry.kind = SpaceMenuEntry::Kind::action;
        entry.value = value;
        entry.text = text;
        entry.icon = icon;
        entry.primary = primary;
        entries.append(std::move(entry));
    };
    if (current) {
        SpaceMenuEntry section;
        section.kind = SpaceMenuEntry::Kind::section;
        section.text = current->name().toUpper();
        entries.append(section);
        action(SpaceMenuValues::settings, QStringLiteral("Настройки"), QStringLiteral("settings"), false);
        action(SpaceMenuValues::tags, QStringLiteral("Теги и права"), QStringLiteral("tag_label"), false);
        if (mayManageIntegrations(current->spaceId()))
            action(SpaceMenuValues::integrations, QStringLiteral("Интеграции"), QStringLiteral("extension"), false);
        // Exactly one of the two is offered. A change of mute swaps the row's value, not just its
        // text, so chooseEntry() needs no look at the state.
        if (isMuted(current->spaceId()))
            action(SpaceMenuValues::unmute, QStringLiteral("Включить уведомления"), QStringLiteral("notifications"),
                false);
        else
            action(SpaceMenuValues::mute, QStringLiteral("Отключить уведомления"), QStringLiteral("notifications_off"),
                false);
    }
    SpaceMenuEntry divider;
    divider.kind = SpaceMenuEntry::Kind::divider;
    entries.append(divider);
    action(SpaceMenuValues::createSpace, createSpaceText, QStringLiteral("add_circle"), true);
    return entries;
}

// Brings the row in line with the providers. It handles three cases: no spaces (all children
// hidden, the create row painted), spaces but none current (placeholder name, no avatar), and a
// current space. It may run at any time, also with the menu open.
void SpaceSelector::rebuild()
{
    _hasSpaces = !_deps.spaces.spaces().isEmpty();
    const std::optional<Space> current = _deps.spaces.currentSpace();

    if (current) {
        // The avatar is given the space again only if the id or the snapshot differs, so a change
        // in mentions or mutes leaves it alone. With no current space it keeps its old one but is
        // hidden below.
        const std::optional<Space> &shown = _avatar->space();
        if (!shown || shown->spaceId() != current->spaceId() || !shown->isSameSnapshot(*current))
            _avatar->setSpace(current);
    }
    _avatar->setVisible(_hasSpaces && current.has_value());
    _name->setText(current ? current->name() : noSpaceText);
    _name->setVisible(_hasSpaces);

    const std::optional<MuteState> mute = current ? _deps.notifications.getMuteState(current->spaceId()) : std::nullopt;
    if (_hasSpaces && mute && mute->muted()) {
        _mute->setMutedUntil(mute->mutedUntil());
        _mute->show();
    } else {
        _mute->hide();
    }

    // Mentions in the current space are left out; they show in its menu row instead.
    const int mentions = _deps.activity.otherSpacesMentionCount(current ? current->spaceId() : QString());
    const std::optional<SpaceBadge> badge = crossSpaceMentionBadge(mentions);
    // An empty list clears a badge left from an earlier state.
    _mentions->setBadges(_hasSpaces && badge ? QList<SpaceBadge> { *badge } : QList<SpaceBadge>());
    _arrow->setVisible(_hasSpaces);

    if (_menuOpen) {
        // An open menu is refreshed in place, without popup(), so it keeps its position and size.
        if (_hasSpaces) {
            _menu->setEntries(buildMenuEntries());
            ++_menuRebuilds;
        } else {
            // Nothing left to switch to: the menu goes, the create row stays.
            _menu->hide();
        }
    }
    // The arrow, the background and the create row are painted by this widget, so updating the
    // children alone would leave them stale.
    update();
}

// Does nothing without spaces or when already open, so a repeated key is harmless. The entries
// must be set before popup(), which takes the menu's height from them.
void SpaceSelector::openMenu()
{
    if (!_hasSpaces || _menuOpen)
        return;
    _menu->setEntries(buildMenuEntries());
    ++_menuRebuilds;
    setMenuOpen(true);
    _menu->popup(mapToGlobal(QPoint(0, height())));
}

// Starts the fade towards the new state. Choosing a row gets here twice, from the closed signal
// and from chooseEntry(); the early return keeps the second call from restarting the fade.
void SpaceSelector::setMenuOpen(bool open)
{
    if (_menuOpen == open)
        return;
    _menuOpen = open;
    _arrowUp = open;
    // Must be read before the target, start time and timer change, since it is computed from them.
    // Closing 75 ms into the opening fade starts from 0.2, half of 0.4, so the background does not
    // jump.
    _fadeFrom = backgroundOpacity();
    _fadeTo = open ? kOpenBackgroundOpacity : 0;
    _fadeStartMs = Clock::of(this).elapsedMs();
    _fadeTimer.start(kSelectorFrameMs);
    update();
}

// Linear between the two ends by elapsed time, not by counted frames, so late ticks do not slow
// the fade. 30 ms into opening from 0, t is 30 / 150 = 0.2 and the opacity 0.4 * 0.2 = 0.08. With
// the timer idle the fade is over and the target holds.
qreal SpaceSelector::backgroundOpacity() const
{
    if (!_fadeTimer.isActive())
        return _fadeTo;
    const qreal t = qBound<qreal>(0, qreal(Clock::of(this).elapsedMs() - _fadeStartMs) / kOpenAnimationMs, 1);
    return _fadeFrom + (_fadeTo - _fadeFrom) * t;
}

// With exact 16 ms ticks the one at 144 ms arms another and the one at 160 ms does not. That last
// tick still repaints, because only then is the final value drawn.
void SpaceSelector::onFadeFrame()
{
    if (Clock::of(this).elapsedMs() - _fadeStartMs < kOpenAnimationMs)
        _fadeTimer.start(kSelectorFrameMs);
    update();
}

// Sorts the value into the create row, a space id or an action on the current space. It may also
// be called without the menu being open.
void SpaceSelector::chooseEntry(const QString &value)
{
    // The flag goes first, whatever the entry does next.
    if (_menu->isVisible())
        _menu->hide();
    setMenuOpen(false);
    const std::optional<Space> current = _deps.spaces.currentSpace();

    // Comes before the check for a current space, as creating one does not need it.
    if (value == SpaceMenuValues::createSpace) {
        pushNamed(SpaceRoutes::create);
        return;
    }
    // Whatever is not listed here is taken for a space id, so a new action must be added to this
    // test as well as to the branches below.
    const bool isAction = value == SpaceMenuValues::settings || value == SpaceMenuValues::tags
        || value == SpaceMenuValues::integrations || value == SpaceMenuValues::mute || value == SpaceMenuValues::unmute;
    if (!isAction) {
        // A space, also the current one; an id no longer listed changes nothing.
        _deps.spaces.selectSpace(value);
        return;
    }
    // The current space may have gone since the menu was built; its actions then do nothing.
    if (!current)
        return;
    if (value == SpaceMenuValues::settings) {
        if (_deps.settingsPage)
            push(_deps.settingsPage(*current));
    } else if (value == SpaceMenuValues::tags) {
        if (_deps.membersPage)
            push(_deps.membersPage(*current));
    } else if (value == SpaceMenuValues::integrations) {
        // Checked again, as the permissions may have changed after the row was offered.
        if (!mayManageIntegrations(current->spaceId()))
            return;
        pushNamed(SpaceRoutes::integrations);
    } else if (value == SpaceMenuValues::mute) {
        launchTask(this, muteCurrentSpace(), "mute current space");
    } else if (value == SpaceMenuValues::unmute) {
        // The holder outlives the switcher and shows the change (or its rollback) itself.
        launchTask(this, _deps.notifications.unmuteSpace(current->spaceId()), "unmute space");
    }
}

// Runs in two halves around the dialog. Before the wait it notes the space and builds one button
// per duration; after it, the answer is turned back into a duration.
QCoro::Task<> SpaceSelector::muteCurrentSpace()
{
    // One dialog at a time, and none without a space to mute.
    if (_muteDialog || !_deps.spaces.currentSpace())
        co_return;
    // The widget can be destroyed during the wait, so members may be used afterwards only once
    // this pointer has been checked.
    QPointer<SpaceSelector> self(this);
    // Copied before the wait: the mute applies to the space the question was asked about, even if
    // another becomes current meanwhile.
    const QString spaceId = _deps.spaces.currentSpace()->spaceId();

    auto *dialog = new AppDialog();
    dialog->setObjectName(QStringLiteral("muteDurationDialog"));
    dialog->setTitle(muteDialogTitle);
    auto *choices = new QWidget();
    auto *column = new QVBoxLayout(choices);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QList<MuteDuration> &durations = muteDurations();
    for (int i = 0; i < durations.size(); ++i) {
        auto *choice = new AppButton(durations[i].label, AppButton::Variant::text, choices);
        column->addWidget(choice);
        // The button's index travels in the result: the third one, 4 hours, ends the dialog with
        // 100 + 2 = 102.
        connect(choice, &QPushButton::clicked, dialog, [dialog, i] { dialog->done(kSelectorFirstDurationResult + i); });
    }
    dialog->setContent(choices);
    dialog->setDismissResult(kSelectorDismissedResult);
    dialog->open(this);
    _muteDialog = dialog;

    const int answer = co_await dialog->result();
    if (!self)
        co_return;
    // Cleared before the mute request, so a new dialog can be opened while that request is still
    // running.
    _muteDialog = nullptr;
    // 102 gives index 2 and so 14400 seconds; a result below 100 gives a negative index and mutes
    // nothing.
    const int index = answer - kSelectorFirstDurationResult;
    if (index < 0 || index >= durations.size())
        co_return;
    QCoro::Task<bool> muting = _deps.notifications.muteSpace(spaceId, durations[index].seconds);
    // Nothing after this wait uses the widget, so no second check of the pointer is needed.
    co_await std::move(muting);
}

AppDialog *SpaceSelector::muteDialog() const
{
    return _muteDialog;
}

void SpaceSelector::push(QWidget *page)
{
    AppNavigator::pushFrom(this, page);
}

// Without a navigator around this widget the call does nothing.
void SpaceSelector::pushNamed(const QString &route)
{
    if (AppNavigator *navigator = AppNavigator::of(this))
        navigator->pushNamed(route);
}

// Runs half a second after the pointer came in, so hover and name are checked again. An empty name
// shows no tip.
void SpaceSelector::showTooltip()
{
    const QString text = tooltipText();
    if (_hasSpaces && !text.isEmpty() && underMouse())
        QToolTip::showText(mapToGlobal(QPoint(0, height())), text, this);
}

void SpaceSelector::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Keeps a pending tip from appearing over the menu or the page about to open.
    _tooltipTimer.stop();
    if (_hasSpaces)
        openMenu();
    else
        pushNamed(SpaceRoutes::create);
}

// The keys match a left press, with Down added as for a drop-down. Others go to the base class, so
// they can travel on to the parent.
void SpaceSelector::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Down:
        if (_hasSpaces)
            openMenu();
        else
            pushNamed(SpaceRoutes::create);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void SpaceSelector::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    _tooltipTimer.start(kTooltipDelayMs);
}

// Drops a tip that is still waiting and hides one already shown.
void SpaceSelector::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    _tooltipTimer.stop();
    QToolTip::hideText();
}

// Draws what lies beneath the children, plus the arrow. Avatar, name, mute mark and mentions are
// child widgets and paint themselves.
void SpaceSelector::paintEvent(QPaintEvent *)
{
    const AppThemeData &theme = appTheme(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal ratio = devicePixelRatioF();
    if (!_hasSpaces) {
        // The single row: icon and text in the primary colour.
        const QColor primary = theme.colorScheme.primary;
        const int left = Spacing::compact;
        // Centred by height: (48 - 20) / 2 puts the icon 14 from the top.
        painter.drawPixmap(QPointF(left, (height() - kSelectorCreateIconSize) / 2.0),
            appIconPixmap(QStringLiteral("add_circle"), kSelectorCreateIconSize, primary, ratio));
        painter.setPen(primary);
        painter.setFont(appFont(theme.textTheme.labelLarge.size, QFont::DemiBold));
        const QRect text(left + kSelectorCreateIconSize + Spacing::small, 0,
            width() - left - kSelectorCreateIconSize - Spacing::small - Spacing::compact, height());
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
            painter.fontMetrics().elidedText(createSpaceText, Qt::ElideRight, text.width()));
        return;
    }
    const qreal opacity = backgroundOpacity();
    if (opacity > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(theme.colorScheme.surfaceContainerHighest, opacity));
        painter.drawRoundedRect(QRectF(rect()), kSelectorCornerRadius, kSelectorCornerRadius);
    }
    // Left out while the menu is open, when the stronger background already marks the row. During
    // the closing fade both can be drawn, this one on top.
    if (underMouse() && !_menuOpen) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(hoverOverlay(this));
        painter.drawRoundedRect(QRectF(rect()), kSelectorCornerRadius, kSelectorCornerRadius);
    }
    // The layout places the empty arrow widget, and the icon is drawn wherever that ended up.
    painter.drawPixmap(_arrow->geometry().topLeft(),
        appIconPixmap(_arrowUp ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), kArrowSize,
            theme.appColors.textSecondary, ratio));
}

#include "moc_space_selector.cpp"
