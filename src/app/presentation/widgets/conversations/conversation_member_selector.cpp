#include "presentation/widgets/conversations/conversation_member_selector.h"

#include "core/time/clock.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/widgets/ui_kit/app_avatar.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"
#include "theme/theme_style_sheet.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kMemberRowHeight = 52;
constexpr int kMemberSearchIconSize = 18;

QLabel *memberPlainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}
} // namespace

ConversationMemberSelector::ConversationMemberSelector(MembersFactory makeMembers, Options options, QWidget *parent)
    : QWidget(parent)
    , _options(std::move(options))
    , _members(makeMembers ? makeMembers() : nullptr)
    , _debounce(new Timer(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::small);

    _search = new QLineEdit(this);
    _search->setPlaceholderText(QStringLiteral("Поиск участников..."));
    _search->addAction(
        appIcon(QStringLiteral("search"), kMemberSearchIconSize, appTheme(this).colorScheme.onSurfaceVariant),
        QLineEdit::LeadingPosition);
    auto *searchRow = new QHBoxLayout;
    searchRow->setSpacing(0);
    searchRow->addWidget(_search, 1);
    _clear = new QToolButton(this);
    _clear->setIcon(
        appIcon(QStringLiteral("close"), kMemberSearchIconSize, appTheme(this).colorScheme.onSurfaceVariant));
    _clear->setToolTip(QStringLiteral("Очистить поиск"));
    _clear->setAutoRaise(true);
    _clear->setVisible(false);
    searchRow->addWidget(_clear);
    column->addLayout(searchRow);

    _minLength = new QLabel(QStringLiteral("Введите минимум 2 символа"), this);
    _minLength->setStyleSheet(QStringLiteral("color: %1;").arg(appTheme(this).colorScheme.error.name()));
    _minLength->setVisible(false);
    column->addWidget(_minLength);

    _scroll = new QScrollArea(this);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _listBody = new QWidget(_scroll);
    _listColumn = new QVBoxLayout(_listBody);
    _listColumn->setContentsMargins(0, 0, 0, 0);
    _listColumn->setSpacing(0);
    _scroll->setWidget(_listBody);
    column->addWidget(_scroll, 1);

    _debounce->setSingleShot(true);
    connect(_search, &QLineEdit::textChanged, this, &ConversationMemberSelector::onSearchChanged);
    connect(_clear, &QToolButton::clicked, _search, &QLineEdit::clear);
    if (_members)
        connect(_members.get(), &SpaceMembersProvider::changed, this, &ConversationMemberSelector::rebuildList);
    rebuildList();
    scheduleLoad(std::nullopt);
}

ConversationMemberSelector::~ConversationMemberSelector()
{
    _debounce->stop();
    if (_members)
        _members->dispose();
}

void ConversationMemberSelector::setSelectedUserIds(const QStringList &ids)
{
    _options.selectedUserIds = ids;
    refreshTicks();
}

void ConversationMemberSelector::setSpaceId(const QString &spaceId)
{
    if (spaceId == _options.spaceId)
        return;
    _options.spaceId = spaceId;
    _debounce->stop();
    const QSignalBlocker quiet(_search);
    _search->clear();
    _query.clear();
    _clear->setVisible(false);
    _minLength->setVisible(false);
    scheduleLoad(std::nullopt);
}

void ConversationMemberSelector::onSearchChanged(const QString &text)
{
    const QString previous = _query;
    _query = text.trimmed();
    _clear->setVisible(!_query.isEmpty());
    _minLength->setVisible(_query.size() == 1);
    _debounce->stop();
    disconnect(_debounce, &Timer::timeout, this, nullptr);
    if (_query.isEmpty()) {
        scheduleLoad(std::nullopt);
    } else if (_query.size() >= kMinQueryLength) {
        const QString query = _query;
        connect(_debounce, &Timer::timeout, this, [this, query] { scheduleLoad(query); });
        _debounce->start(kDebounceMs);
    } else if (previous.size() >= kMinQueryLength) {
        // Back below the minimum: the unfiltered list returns at once.
        scheduleLoad(std::nullopt);
    }
}

void ConversationMemberSelector::scheduleLoad(std::optional<QString> query)
{
    // After the current frame; a selector gone by then loads nothing.
    Timer::singleShot(0, this, [this, query] {
        if (!_members)
            return;
        MemberPageRequest request;
        request.limit = kPageLimit;
        request.searchQuery = query;
        auto task = _members->loadMembers(_options.spaceId, request);
        Q_UNUSED(task)
    });
}

void ConversationMemberSelector::toggleMember(const QString &userId)
{
    if (_options.currentUserId && userId == *_options.currentUserId)
        return;
    QStringList next = _options.selectedUserIds;
    if (next.contains(userId))
        next.removeAll(userId);
    else
        next.append(userId);
    if (_options.onSelectionChanged)
        _options.onSelectionChanged(next);
}

QStringList ConversationMemberSelector::listedUserIds() const
{
    QStringList ids;
    for (const auto &row : _rows)
        ids << row.first;
    return ids;
}

QWidget *ConversationMemberSelector::rowFor(const QString &userId) const
{
    for (const auto &row : _rows) {
        if (row.first == userId)
            return row.second;
    }
    return nullptr;
}

QCheckBox *ConversationMemberSelector::checkBoxFor(const QString &userId) const
{
    QWidget *row = rowFor(userId);
    return row ? row->findChild<QCheckBox *>() : nullptr;
}

void ConversationMemberSelector::refreshTicks()
{
    for (const auto &row : _rows) {
        if (QCheckBox *box = row.second->findChild<QCheckBox *>()) {
            const QSignalBlocker quiet(box);
            box->setChecked(_options.selectedUserIds.contains(row.first));
        }
    }
}

void ConversationMemberSelector::rebuildList()
{
    for (const auto &row : std::as_const(_rows))
        delete row.second;
    _rows.clear();
    delete _placeholder;
    _placeholder = nullptr;
    delete _spinner;
    _spinner = nullptr;
    while (QLayoutItem *item = _listColumn->takeAt(0))
        delete item;

    const QList<SpaceMember> held = _members ? _members->members() : QList<SpaceMember>();
    const bool loading = _members && _members->isLoading();
    const std::optional<QString> error = _members ? _members->error() : std::nullopt;
    const AppThemeData &theme = appTheme(this);
    auto centred = [this](QLabel *label) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        _placeholder = label;
        _listColumn->addStretch(1);
        _listColumn->addWidget(label);
        _listColumn->addStretch(1);
    };
    if (loading && held.isEmpty()) {
        _spinner = new Spinner(_listBody);
        _listColumn->addStretch(1);
        _listColumn->addWidget(_spinner, 0, Qt::AlignCenter);
        _listColumn->addStretch(1);
        return;
    }
    if (error && held.isEmpty()) {
        QLabel *label = memberPlainLabel(*error, _listBody);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colorScheme.error.name()));
        centred(label);
        return;
    }
    QList<SpaceMember> shown;
    for (const SpaceMember &member : held) {
        if (!_options.excludedUserIds.contains(member.userId()))
            shown << member;
    }
    for (const SpaceMember &member : std::as_const(shown)) {
        if (_options.onMemberResolved)
            _options.onMemberResolved(member);
    }
    if (shown.isEmpty()) {
        centred(memberPlainLabel(QStringLiteral("Участники не найдены"), _listBody));
        return;
    }
    for (const SpaceMember &member : std::as_const(shown)) {
        auto *row = new QWidget(_listBody);
        row->setFixedHeight(kMemberRowHeight);
        row->setCursor(Qt::PointingHandCursor);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(Spacing::small, 0, Spacing::small, 0);
        line->setSpacing(Spacing::snug);
        auto *avatar = new AppAvatar(row);
        avatar->setDiameter(kAvatarSize);
        avatar->setName(member.displayName());
        avatar->setSeed(member.userId());
        line->addWidget(avatar);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(memberPlainLabel(member.displayName(), row));
        QLabel *subtitle
            = memberPlainLabel(QStringLiteral("@") + member.username() + QStringLiteral(" · ") + member.role(), row);
        subtitle->setProperty("textStyle", QString::fromLatin1(TextStyleName::secondary));
        texts->addWidget(subtitle);
        line->addLayout(texts, 1);
        const QString userId = member.userId();
        if (_options.currentUserId && userId == *_options.currentUserId) {
            line->addWidget(memberPlainLabel(QStringLiteral("Вы"), row));
        } else {
            auto *box = new QCheckBox(row);
            box->setChecked(_options.selectedUserIds.contains(userId));
            connect(box, &QCheckBox::clicked, this, [this, userId] {
                toggleMember(userId);
                refreshTicks(); // the tick follows the screen's list, not the click
            });
            line->addWidget(box);
            row->installEventFilter(this);
        }
        row->setProperty("memberUserId", userId);
        _listColumn->addWidget(row);
        _rows.append({ userId, row });
    }
    _listColumn->addStretch(1);
}

bool ConversationMemberSelector::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *row = qobject_cast<QWidget *>(watched);
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (row && mouse->button() == Qt::LeftButton && row->rect().contains(mouse->position().toPoint())) {
            toggleMember(row->property("memberUserId").toString());
            refreshTicks();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
