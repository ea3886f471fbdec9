/*
 * Shows the members of a space as a searchable list with a tick per row. Typed text arrives
 * through the base class's searchChanged signal; onSearchChanged decides whether to load at once,
 * after a pause, or not at all, and scheduleLoad starts the request. The result comes back through
 * the provider's changed signal, which makes rebuildList filter the held members and hand new rows
 * to the base class. The provider may be null, so code that uses it checks first.
 */
#include "presentation/widgets/conversations/conversation_member_selector.h"

#include "core/async/task_launcher.h"
#include "core/time/clock.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/widgets/ui_kit/app_avatar.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"
#include "theme/theme_style_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int kMemberRowHeight = 52;

QLabel *memberPlainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Plain text is set before the text itself, so a name such as "<b>x</b>" appears literally
    // instead of being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}
} // namespace

// The base class is initialised before the members, so it copies the selection and the callback
// out of options before _options takes the rest by move. An empty factory leaves _members null;
// the list then has no data and loads do nothing.
ConversationMemberSelector::ConversationMemberSelector(MembersFactory makeMembers, Options options, QWidget *parent)
    : CheckListSelector({ QStringLiteral("Поиск участников..."), QStringLiteral("Очистить поиск"), kMemberRowHeight,
                            options.selectedUserIds, options.onSelectionChanged },
        parent)
    , _options(std::move(options))
    , _members(makeMembers ? makeMembers() : nullptr)
    , _debounce(new Timer(this))
{
    _minLength = new QLabel(QStringLiteral("Введите минимум 2 символа"), this);
    _minLength->setStyleSheet(QStringLiteral("color: %1;").arg(appTheme(this).colorScheme.error.name()));
    _minLength->setVisible(false);
    addBelowSearch(_minLength);

    _debounce->setSingleShot(true);
    connect(this, &CheckListSelector::searchChanged, this, &ConversationMemberSelector::onSearchChanged);
    if (_members)
        connect(_members.get(), &SpaceMembersProvider::changed, this, &ConversationMemberSelector::rebuildList);
    rebuildList();
    scheduleLoad(std::nullopt);
}

ConversationMemberSelector::~ConversationMemberSelector()
{
    _debounce->stop();
    // The provider is disposed while it still exists; the unique_ptr frees it only after this body
    // has run.
    if (_members)
        _members->dispose();
}

void ConversationMemberSelector::setSpaceId(const QString &spaceId)
{
    // Setting the same space again returns early, which keeps the typed search and avoids a second
    // load.
    if (spaceId == _options.spaceId)
        return;
    _options.spaceId = spaceId;
    _debounce->stop();
    clearSearchQuietly();
    // The query and the hint are reset here directly, so the new space starts unfiltered whatever
    // the search field reports.
    _query.clear();
    _minLength->setVisible(false);
    scheduleLoad(std::nullopt);
}

void ConversationMemberSelector::onSearchChanged(const QString &text)
{
    const QString previous = _query;
    _query = text;
    _minLength->setVisible(_query.size() == 1);
    _debounce->stop();
    // Each longer query connects a fresh lambda to the timer. Without this disconnect, typing "ab"
    // and then "abc" would load both queries on one timeout.
    disconnect(_debounce, &Timer::timeout, this, nullptr);
    // With a minimum of 2, an empty text loads the full list at once and "ab" waits 450 ms. A
    // single "a" loads only if the text before it was long enough to have filtered the list.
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

// The query is fixed when the load is scheduled, but the space id is read when the timer fires, so
// the request goes to the space set by then. No query means an unfiltered page.
void ConversationMemberSelector::scheduleLoad(std::optional<QString> query)
{
    // After the current frame; a selector gone by then loads nothing.
    Timer::singleShot(0, this, [this, query] {
        if (!_members)
            return;
        MemberPageRequest request;
        request.limit = kPageLimit;
        request.searchQuery = query;
        launchTask(this, _members->loadMembers(_options.spaceId, request), "load members");
    });
}

void ConversationMemberSelector::rebuildList()
{
    const QList<SpaceMember> held = _members ? _members->members() : QList<SpaceMember>();
    // A true result ends the rebuild here: no rows are built and onMemberResolved is not called.
    if (showLoadingOrError(
            held.isEmpty(), _members && _members->isLoading(), _members ? _members->error() : std::nullopt))
        return;
    QList<SpaceMember> shown;
    for (const SpaceMember &member : held) {
        if (!_options.excludedUserIds.contains(member.userId()))
            shown << member;
    }
    // Runs on each rebuild that gets this far, so the callback can receive the same member
    // repeatedly. Excluded members are not reported.
    for (const SpaceMember &member : std::as_const(shown)) {
        if (_options.onMemberResolved)
            _options.onMemberResolved(member);
    }
    if (shown.isEmpty()) {
        showMessage(QStringLiteral("Участники не найдены"));
        return;
    }
    QList<Row> rows;
    for (const SpaceMember &member : std::as_const(shown)) {
        const bool isCurrentUser = _options.currentUserId && member.userId() == *_options.currentUserId;
        Row row;
        row.id = member.userId();
        row.checkable = !isCurrentUser;
        // The lambda holds its own copy of the member, because the lists in this method are gone
        // once it returns.
        row.fill = [member, isCurrentUser](QWidget *parent, QHBoxLayout *line) {
            line->setSpacing(Spacing::snug);
            auto *avatar = new AppAvatar(parent);
            avatar->setDiameter(kAvatarSize);
            avatar->setName(member.displayName());
            avatar->setSeed(member.userId());
            line->addWidget(avatar);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(0);
            texts->addWidget(memberPlainLabel(member.displayName(), parent));
            QLabel *subtitle = memberPlainLabel(
                QStringLiteral("@") + member.username() + QStringLiteral(" · ") + member.role(), parent);
            subtitle->setProperty("textStyle", QString::fromLatin1(TextStyleName::secondary));
            texts->addWidget(subtitle);
            line->addLayout(texts, 1);
            if (isCurrentUser)
                line->addWidget(memberPlainLabel(QStringLiteral("Вы"), parent));
        };
        rows << row;
    }
    showRows(rows);
}

#include "moc_conversation_member_selector.cpp"
