/*
 * Shows the members behind a mention in a draggable sheet, with those online first. The sheet has
 * three states, pending, failed and ready, and each change rebuilds its whole content from _state,
 * _members and the presence callback. showMentionMembersSheet opens the sheet before the list is
 * there, and a second coroutine awaits the list and passes it to setMembers or setFailed. Rows are
 * known by their index in _shown, the sorted copy made by the latest rebuild. A tap closes the
 * sheet and then opens the guest view or the profile.
 */
#include "presentation/widgets/mentions/mention_members_sheet.h"

#include "core/async/task_launcher.h"
#include "core/utils/russian_plural.h"
#include "domain/entities/member_profile_data.h"
#include "presentation/providers/member_profile_provider.h"
#include "presentation/providers/presence_provider.h"
#include "presentation/widgets/common/tap_row.h"
#include "presentation/widgets/common/tap_row_list.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "presentation/widgets/users/user_avatar_with_status.h"
#include "theme/app_colors.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kMentionTitlePx = 16;
constexpr int kMentionTextPx = 14;
constexpr int kMentionSmallPx = 12;
constexpr int kMentionAvatarPx = 32;
constexpr int kMentionCloseIconPx = 20;
constexpr int kMentionRowHeight = 48;

// The size is set in pixels, so it does not follow the point size of the inherited font. The
// parent owns the label.
QLabel *mentionLabel(const QString &text, int px, QFont::Weight weight, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(px);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

} // namespace

namespace mention_members {

// The three word forms go in the order one, few, many, as for 1, 3 and 5 members.
QString memberCountText(int count)
{
    return russian_plural::countWith(
        count, QStringLiteral("участник"), QStringLiteral("участника"), QStringLiteral("участников"));
}

// Works on its own copy, so the caller's list keeps its order. Online members come first, then
// names compare without regard to case: offline Anna, online Boris and online anton become anton,
// Boris, Anna. Equal names keep their incoming order, so they don't swap places between rebuilds.
// Without an isOnline callback everybody counts as offline. The callback's answers must not change
// during the sort, or the comparison would contradict itself.
QList<SpaceMember> sortedMembers(QList<SpaceMember> members, const std::function<bool(const QString &)> &isOnline)
{
    const auto online = [&](const SpaceMember &m) { return isOnline ? isOnline(m.userId()) : false; };
    std::stable_sort(members.begin(), members.end(), [&](const SpaceMember &a, const SpaceMember &b) {
        const bool aOnline = online(a);
        const bool bOnline = online(b);
        if (aOnline != bOnline)
            return aOnline;
        return a.displayName().toLower() < b.displayName().toLower();
    });
    return members;
}

} // namespace mention_members

MentionMembersSheet::MentionMembersSheet(QString title, MentionMembersSheetDependencies deps, QWidget *parent)
    : DraggableSheet(
        mention_members::kInitialFraction, mention_members::kMinFraction, mention_members::kMaxFraction, parent)
    , _title(std::move(title))
    , _deps(std::move(deps))
{
    setObjectName(QStringLiteral("mentionMembersSheet"));
    // Comes last because it reads both the title and the dependencies.
    rebuild();
}

// Takes the list in any order, since sorting happens in rebuild. It also replaces an earlier list
// or a failure.
void MentionMembersSheet::setMembers(QList<SpaceMember> members)
{
    _members = std::move(members);
    _state = State::ready;
    rebuild();
}

void MentionMembersSheet::setFailed()
{
    _state = State::failed;
    rebuild();
}

// The pending and failed views show no presence, so only a ready sheet is rebuilt. The rebuild
// sorts again, so a member who comes online moves up as well as getting a dot.
void MentionMembersSheet::refreshPresence()
{
    if (_state == State::ready)
        rebuild();
}

// Rows count in the sorted order on screen. Any row is out of range, and so false, while no list
// is shown.
bool MentionMembersSheet::showsOnlineDot(int row) const
{
    return row >= 0 && row < _dots.size() && _dots[row];
}

// Takes a row of the sorted list, not an index into _members.
void MentionMembersSheet::tapMember(int row)
{
    if (row < 0 || row >= _shown.size())
        return;
    // The member, the callbacks and the window are copied before the sheet closes, so that nothing
    // after done() reads the sheet's own fields. The window is held weakly, as it may go too.
    const SpaceMember member = _shown[row];
    const MentionMembersSheetDependencies deps = _deps;
    QPointer<QWidget> context = parentWidget() ? parentWidget()->window() : nullptr;
    done(Accepted);
    // The guest view gets the first chance; a true result means it has handled the tap and no
    // profile opens.
    if (deps.tryShowGuest && deps.tryShowGuest(context, member.displayName(), member.userId()))
        return;
    if (deps.profiles)
        deps.profiles->openProfile(
            MemberProfileData::fromSpaceMember(member), deps.currentSpaceId ? deps.currentSpaceId() : std::nullopt);
}

void MentionMembersSheet::rebuild()
{
    // These fields describe what is on screen, so they are emptied first and only the branch that
    // shows something fills them. A pending sheet leaves them all empty.
    _countText.clear();
    _bodyText.clear();
    _dots.clear();
    _shown.clear();
    const AppThemeData &theme = appTheme(this);
    // The old view goes with the next deferred delete; it must not show meanwhile.
    if (QWidget *old = content())
        old->hide();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout();
    header->setContentsMargins(0, 0, 0, 8);
    header->addWidget(mentionLabel(_title, kMentionTitlePx, QFont::DemiBold, content), 1);
    auto *close = new QToolButton(content);
    close->setObjectName(QStringLiteral("mentionMembersClose"));
    close->setAutoRaise(true);
    close->setIcon(appIcon(QStringLiteral("close"), kMentionCloseIconPx, theme.colorScheme.onSurfaceVariant));
    close->setIconSize(QSize(kMentionCloseIconPx, kMentionCloseIconPx));
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &QToolButton::clicked, this, [this] { done(Rejected); });
    header->addWidget(close);
    column->addLayout(header);

    auto *divider = new QFrame(content);
    divider->setFixedHeight(1);
    divider->setStyleSheet(
        QStringLiteral("background: %1;").arg(theme.colorScheme.outlineVariant.name(QColor::HexArgb)));
    column->addWidget(divider);

    if (_state == State::pending) {
        auto *spinner = new Spinner(content);
        spinner->setDiameter(28);
        column->addStretch(1);
        column->addWidget(spinner, 0, Qt::AlignCenter);
        column->addStretch(1);
    } else if (_state == State::failed || _members.isEmpty()) {
        // The failure text comes first even if an earlier list is still held. An empty list that
        // did load gets its own text.
        _bodyText = _state == State::failed ? QStringLiteral("Не удалось загрузить участников")
                                            : QStringLiteral("Нет участников");
        auto *label = mentionLabel(_bodyText, kMentionTextPx, QFont::Normal, content);
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label, 1);
    } else {
        // Sorted from _members at each build, with the presence of that moment.
        _shown = mention_members::sortedMembers(_members, _deps.isOnline);
        _countText = mention_members::memberCountText(static_cast<int>(_shown.size()));
        auto *count = mentionLabel(_countText, kMentionSmallPx, QFont::Normal, content);
        count->setContentsMargins(0, 8, 0, 4);
        QPalette muted = count->palette();
        muted.setColor(QPalette::WindowText, appColors(this).textSecondary);
        count->setPalette(muted);
        column->addWidget(count);

        const TapRowList memberList = TapRowList::start(new QScrollArea(content));
        QWidget *list = memberList.list;
        QVBoxLayout *rows = memberList.rows;
        for (int i = 0; i < _shown.size(); ++i) {
            const SpaceMember &member = _shown[i];
            const bool online = _deps.isOnline(member.userId());
            // Appended for each member in turn, which keeps _dots parallel to _shown.
            _dots.append(online);
            QPointer<MentionMembersSheet> self(this);
            auto *row = new TapRow(
                [self, i] {
                    if (self)
                        self->tapMember(i);
                },
                list);
            row->setCursor(Qt::PointingHandCursor);
            row->setFixedHeight(kMentionRowHeight);
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(12);
            UserAvatarSpec spec;
            spec.imageUrl = member.avatarUrl();
            spec.name = member.displayName();
            spec.seedId = member.userId();
            spec.size = kMentionAvatarPx;
            spec.online = online;
            auto *avatar = new UserAvatarWithStatus(_deps.images, spec, row);
            // Lets clicks fall through to the row, which is what handles the tap; the labels below
            // need the same.
            avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
            line->addWidget(avatar);
            auto *texts = new QVBoxLayout();
            texts->setSpacing(0);
            auto *name = mentionLabel(member.displayName(), kMentionTextPx, QFont::Medium, row);
            auto *handle = mentionLabel(QStringLiteral("@") + member.username(), kMentionSmallPx, QFont::Normal, row);
            for (QLabel *label : { name, handle }) {
                label->setAttribute(Qt::WA_TransparentForMouseEvents);
                label->setMinimumWidth(0);
                // A plain label asks for the full width of its text. Ignoring that hint lets a
                // long name be cut at the row's edge instead of widening the list.
                label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
                texts->addWidget(label);
            }
            handle->setPalette(muted);
            line->addLayout(texts, 1);
            rows->addWidget(row);
        }
        memberList.finish();
        column->addWidget(memberList.scroll, 1);
    }
    // Handed over last, when the new view is complete.
    setContent(content);
}

namespace {
// Waits for the list and passes the outcome to the sheet. The parameters are taken by value
// because they must live in the coroutine's frame across the wait; the weak pointer notices a
// sheet closed and deleted meanwhile.
QCoro::Task<> feedMentionMembers(QPointer<MentionMembersSheet> sheet, QCoro::Task<QList<SpaceMember>> members)
{
    QList<SpaceMember> list;
    bool failed = false;
    try {
        list = co_await members;
    } catch (...) {
        // Any exception counts as a failed load. It is only noted here, so the one check of the
        // sheet below serves both outcomes.
        failed = true;
    }
    if (!sheet)
        co_return;
    if (failed)
        sheet->setFailed();
    else
        sheet->setMembers(list);
}
} // namespace

// Finishes when the sheet gives its result, not when the members arrive. All parameters are values
// or weak pointers, since a reference could dangle once the coroutine suspends.
QCoro::Task<> showMentionMembersSheet(QPointer<QWidget> context, QCoro::Task<QList<SpaceMember>> members, QString title,
    MentionMembersSheetDependencies deps, QPointer<PresenceProvider> presence)
{
    // A callback given by the caller takes precedence over the provider. The lambda checks its
    // weak pointer at each call, because the provider may go while the sheet is open.
    if (presence && !deps.isOnline)
        deps.isOnline = [presence](const QString &userId) { return presence && presence->isOnline(userId); };
    auto *sheet = new MentionMembersSheet(std::move(title), std::move(deps));
    // With the sheet as receiver, the connection ends when the sheet is deleted.
    if (presence)
        QObject::connect(presence, &PresenceProvider::changed, sheet, &MentionMembersSheet::refreshPresence);
    sheet->open(context);
    QPointer<MentionMembersSheet> guard(sheet);
    // Started without being awaited here, so the sheet can be closed while the members are still
    // loading.
    launchTask(sheet, feedMentionMembers(guard, std::move(members)), "feed members");
    auto closing = sheet->result();
    co_await closing;
}

#include "moc_mention_members_sheet.cpp"
