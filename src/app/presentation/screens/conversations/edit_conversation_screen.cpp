/*
 * Lets a user rename or delete one conversation and, when it is private, see and change who has
 * access. Three coroutines talk to the settings service or the repository for saving, deleting and
 * removing a grant, and a fourth loads the members. Each takes a QPointer to the screen before it
 * waits and stops if the screen is gone afterwards. refresh() draws the flags, the error and the
 * permissions, rebuildMembers() draws the rows, and a change of permissions needs both. After a
 * successful rename or delete the shared conversation list is updated first and the page closed
 * second.
 */
#include "presentation/screens/conversations/edit_conversation_screen.h"

#include "core/async/task_launcher.h"
#include "core/errors/error_text.h"
#include "domain/entities/space_permissions.h"
#include "domain/repositories/conversation_repository.h"
#include "presentation/providers/conversation_settings_provider.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/widgets/common/app_bar_page.h"
#include "presentation/widgets/conversations/app_bar_text_action.h"
#include "presentation/widgets/ui_kit/app_avatar.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kSettingsAvatarSize = 28;
constexpr int kSettingsIconSize = 20;

QLabel *settingsHeading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}
} // namespace

// Builds the whole page before the first refresh(), which uses the buttons, the error box and the
// delete block without null checks. The conversation's type is read here once, so the titles and
// the delete label are fixed for the life of the screen.
EditConversationScreen::EditConversationScreen(Dependencies dependencies, Conversation conversation, QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(dependencies))
    , _conversation(std::move(conversation))
{
    setObjectName(QStringLiteral("editConversationScreen"));
    const bool voice = _conversation.type() == ConversationType::voice;
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    _page = new AppBarPage(
        voice ? QStringLiteral("Настройки голосового канала") : QStringLiteral("Настройки беседы"), this);
    root->addWidget(_page);
    _save = new AppBarTextAction(QStringLiteral("Сохранить"));
    _page->addTrailingWidget(_save);
    connect(_save, &QPushButton::clicked, this, [this] { launchTask(this, save(), "save conversation"); });

    auto *scroll = new QScrollArea(_page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(Spacing::regular, Spacing::regular, Spacing::regular, Spacing::regular);
    column->setSpacing(Spacing::small);

    const AppThemeData &theme = appTheme(this);
    _errorBox = new QLabel(body);
    _errorBox->setTextFormat(Qt::PlainText);
    _errorBox->setWordWrap(true);
    // The background needs the HexArgb form: the plain name() leaves out the alpha channel, and
    // the ten per cent tint would turn into the full error colour behind text of that same colour.
    _errorBox->setStyleSheet(
        QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 12px;")
            .arg(theme.colorScheme.error.name(), withAlpha(theme.colorScheme.error, 0.1).name(QColor::HexArgb)));
    column->addWidget(_errorBox);

    column->addWidget(settingsHeading(QStringLiteral("Название"), body));
    _name = new QLineEdit(_conversation.name(), body);
    _name->setPlaceholderText(QStringLiteral("Название беседы"));
    column->addWidget(_name);
    // Connected after the initial text is set, because refresh() touches widgets that are created
    // further down. From then on each edit decides again whether the save action shows.
    connect(_name, &QLineEdit::textChanged, this, &EditConversationScreen::refresh);

    column->addSpacing(Spacing::regular);
    column->addWidget(settingsHeading(QStringLiteral("Детали"), body));
    auto *details = new QGridLayout;
    // The order matters to detailValue(): row 0 is the type, 1 the visibility and 2 the creation
    // date.
    const QList<QPair<QString, QString>> rows {
        { QStringLiteral("Тип"), conversation_type::name(_conversation.type()) },
        { QStringLiteral("Видимость"),
            _conversation.isPublic() ? QStringLiteral("Публичная") : QStringLiteral("Приватная") },
        { QStringLiteral("Создана"), formatDate(_conversation.createdAt()) },
    };
    for (int i = 0; i < rows.size(); ++i) {
        details->addWidget(new QLabel(rows[i].first, body), i, 0);
        auto *value = new QLabel(body);
        value->setTextFormat(Qt::PlainText);
        value->setText(rows[i].second);
        details->addWidget(value, i, 1);
        _details << value;
    }
    details->setColumnStretch(1, 1);
    column->addLayout(details);

    column->addSpacing(Spacing::regular);
    auto *membersRow = new QHBoxLayout;
    membersRow->addWidget(settingsHeading(QStringLiteral("Участники"), body), 1);
    _addMember = new QToolButton(body);
    _addMember->setIcon(appIcon(QStringLiteral("person_add"), kSettingsIconSize, theme.colorScheme.onSurface));
    _addMember->setToolTip(QStringLiteral("Добавить участника"));
    _addMember->setAutoRaise(true);
    _addTag = new QToolButton(body);
    _addTag->setIcon(appIcon(QStringLiteral("tag_label"), kSettingsIconSize, theme.colorScheme.onSurface));
    _addTag->setToolTip(QStringLiteral("Добавить доступ по тегу"));
    _addTag->setAutoRaise(true);
    membersRow->addWidget(_addMember);
    membersRow->addWidget(_addTag);
    column->addLayout(membersRow);
    connect(_addMember, &QToolButton::clicked, this, &EditConversationScreen::openManageAccess);
    connect(_addTag, &QToolButton::clicked, this, &EditConversationScreen::openManageAccess);
    _memberList = new QWidget(body);
    _memberColumn = new QVBoxLayout(_memberList);
    _memberColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_memberList);

    // One container for the divider and the button, so refresh() can hide both together from a
    // user who may not delete.
    _deleteBlock = new QWidget(body);
    auto *deleteColumn = new QVBoxLayout(_deleteBlock);
    deleteColumn->setContentsMargins(0, Spacing::regular, 0, 0);
    auto *divider = new QFrame(_deleteBlock);
    divider->setFrameShape(QFrame::HLine);
    deleteColumn->addWidget(divider);
    _delete = new AppButton(voice ? QStringLiteral("Удалить голосовой канал") : QStringLiteral("Удалить беседу"),
        AppButton::Variant::outlined, _deleteBlock);
    _delete->setDestructive(true);
    _delete->setIconName(QStringLiteral("delete"));
    deleteColumn->addWidget(_delete);
    column->addWidget(_deleteBlock);
    column->addStretch(1);
    connect(_delete, &QPushButton::clicked, this,
        [this] { launchTask(this, deleteConversation(), "delete conversation"); });

    scroll->setWidget(body);
    _page->setBody(scroll);
    // Permissions are not cached, so this signal is the cue to read them again. The rows have to
    // be rebuilt too, because their remove buttons exist only for users who may manage access.
    connect(&_deps.tags, &SpaceTagsProvider::changed, this, [this] {
        refresh();
        rebuildMembers();
    });
    refresh();
    rebuildMembers();
    // The coroutine starts at once and puts the spinner in place of the empty list before it
    // waits.
    launchTask(this, loadMembers(), "load members");
}

// 5 March 2024 gives 2024-03-05, whatever the system language. An invalid time gives an empty
// string.
QString EditConversationScreen::formatDate(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd"));
}

// Spaces around the typed name do not count: with the stored name Team, typing Team followed by a
// space is no change. save() trims in the same way, so both judge the same text.
bool EditConversationScreen::hasNameChanged() const
{
    return _name->text().trimmed() != _conversation.name();
}

// Gives null for a row outside the list instead of failing.
QLabel *EditConversationScreen::detailValue(int row) const
{
    return _details.value(row);
}

// Gives null when the user has no row or when the rows were built without remove buttons.
QToolButton *EditConversationScreen::removeButtonFor(const QString &userId) const
{
    return _removeButtons.value(userId);
}

// Reads _members rather than the widgets, so during a reload it still returns the previous names
// while the spinner is shown.
QStringList EditConversationScreen::memberRowNames() const
{
    QStringList names;
    for (const ConversationMember &member : _members)
        names << member.displayName();
    return names;
}

SpacePermissions EditConversationScreen::permissions() const
{
    return _deps.permissions();
}

// Copies the state to the fixed widgets and reads the permissions anew each time. It leaves the
// member rows alone, so code that changes _members, _loadingMembers or the permissions must also
// call rebuildMembers().
void EditConversationScreen::refresh()
{
    const SpacePermissions codes = permissions();
    const bool rename = codes.canRenameChat();
    // A public conversation is open to the whole space, so there is no single access to manage,
    // even for a user with the permission.
    const bool access = codes.canManageChatAccess() && !_conversation.isPublic();
    // Hidden unless the user may rename and the trimmed text differs; a running save keeps it
    // visible but disabled and busy.
    _save->setVisible(rename && hasNameChanged());
    _save->setEnabled(!_saving);
    _save->setBusy(_saving);
    _name->setEnabled(rename);
    _addMember->setVisible(access);
    _addTag->setVisible(access);
    _deleteBlock->setVisible(codes.canDeleteChat());
    _delete->setEnabled(!_deleting);
    _errorBox->setText(_error.value_or(QString()));
    _errorBox->setVisible(_error.has_value());
}

// Empties the column and fills it again with either the spinner or one row for each member, never
// both.
void EditConversationScreen::rebuildMembers()
{
    // The map holds pointers to buttons inside the rows deleted below, so it is emptied before
    // they go.
    _removeButtons.clear();
    // takeAt() only detaches the layout item; the item and its widget have to be deleted
    // separately. It returns null once the column is empty, which ends the loop.
    while (QLayoutItem *item = _memberColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (_loadingMembers) {
        _memberColumn->addWidget(new Spinner(_memberList), 0, Qt::AlignHCenter);
        return;
    }
    const SpacePermissions codes = permissions();
    // The same condition as in refresh(); the two must change together, or the add buttons and the
    // remove buttons would follow different rules.
    const bool access = codes.canManageChatAccess() && !_conversation.isPublic();
    for (const ConversationMember &member : std::as_const(_members)) {
        auto *row = new QWidget(_memberList);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        auto *avatar = new AppAvatar(row);
        avatar->setDiameter(kSettingsAvatarSize);
        avatar->setName(member.displayName());
        // The user id, as every other view of a person: one person, one colour.
        avatar->setSeed(member.userId());
        line->addWidget(avatar);
        auto *name = new QLabel(row);
        name->setTextFormat(Qt::PlainText);
        name->setText(member.displayName());
        line->addWidget(name, 1);
        if (access) {
            auto *remove = new QToolButton(row);
            remove->setAutoRaise(true);
            remove->setIcon(appIcon(QStringLiteral("close"), 16, appTheme(this).colorScheme.onSurfaceVariant));
            remove->setToolTip(QStringLiteral("Убрать доступ"));
            // A copy for the handler: a later load replaces _members, and the reference to this
            // member would then dangle.
            const QString userId = member.userId();
            connect(remove, &QToolButton::clicked, this,
                [this, userId] { launchTask(this, removeUserGrant(userId), "remove user grant"); });
            line->addWidget(remove);
            _removeButtons.insert(userId, remove);
        }
        _memberColumn->addWidget(row);
    }
}

// Loads the list again from the repository, at the start and after access has changed. The old
// _members stay in place until a reply arrives, and a failed load keeps them next to the error
// message.
QCoro::Task<> EditConversationScreen::loadMembers()
{
    QPointer<EditConversationScreen> self(this);
    _loadingMembers = true;
    _error.reset();
    refresh();
    rebuildMembers();
    // Taken into the coroutine before the wait, so the call does not depend on _deps, which goes
    // away with the screen.
    auto repository = _deps.repository;
    const QString id = _conversation.id();
    // Tells no answer from an empty one: a missing repository or an exception leaves it without a
    // value and leads to the error, while an empty list is a valid result with no rows.
    std::optional<QList<ConversationMember>> loaded;
    try {
        if (repository) {
            QCoro::Task<QList<ConversationMember>> loading = repository->getConversationMembers(id);
            loaded = co_await std::move(loading);
        }
    } catch (const std::exception &) {
        loaded.reset();
    }
    if (!self)
        co_return;
    if (loaded)
        _members = *loaded;
    else
        _error = QStringLiteral("Не удалось загрузить участников");
    // Has to be cleared before rebuildMembers(), which would otherwise draw the spinner again.
    _loadingMembers = false;
    refresh();
    rebuildMembers();
}

// Renames through the settings service. The changed-name test is repeated here, although the
// action is hidden without a change, so a direct call with the same name sends nothing.
QCoro::Task<> EditConversationScreen::save()
{
    if (_saving || !hasNameChanged())
        co_return;
    QPointer<EditConversationScreen> self(this);
    _saving = true;
    _error.reset();
    refresh();
    // Both values are fixed before the wait. The name field stays editable during the save, and
    // text typed meanwhile must not end up in the local update below.
    const QString id = _conversation.id();
    const QString name = _name->text().trimmed();
    QCoro::Task<Result<Conversation>> updating = _deps.settings->rename(id, name);
    const Result<Conversation> result = co_await std::move(updating);
    if (!self)
        co_return;
    // The page stays open with the typed name still in the field, so the user can try again.
    if (result.isFailure()) {
        _error = result.error().message();
        _saving = false;
        refresh();
        co_return;
    }
    // The shared list learns the new name here, so the change shows there without a reload.
    _deps.conversations.updateConversationLocally(id, name);
    _saving = false;
    refresh();
    closeConversationPage(this);
}

// Asks first and deletes only after a yes. Here _deleting covers the request and not the dialog,
// so the button stays enabled while the question is open.
QCoro::Task<> EditConversationScreen::deleteConversation()
{
    if (_deleting)
        co_return;
    QPointer<EditConversationScreen> self(this);
    const bool voice = _conversation.type() == ConversationType::voice;
    QCoro::Task<bool> asking = AppDialog::ask(
        { .title = voice ? QStringLiteral("Удалить голосовой канал") : QStringLiteral("Удалить беседу"),
            .message = QStringLiteral("Вы уверены, что хотите удалить \"") + _conversation.name()
                + QStringLiteral("\"? Это действие нельзя отменить."),
            .confirm = QStringLiteral("Удалить"),
            .destructive = true },
        this);
    const bool confirmed = co_await std::move(asking);
    // The flag is tested again because two dialogs could be open at once: the first yes sets it,
    // and the second then ends here instead of sending another request.
    if (!self || !confirmed || _deleting)
        co_return;
    _deleting = true;
    _error.reset();
    refresh();
    const QString id = _conversation.id();
    QCoro::Task<Result<QList<DeletedConversation>>> deleting = _deps.settings->remove(id);
    const Result<QList<DeletedConversation>> result = co_await std::move(deleting);
    if (!self)
        co_return;
    // Cleared before the result is looked at, so the button works again after a failure.
    _deleting = false;
    if (result.isFailure()) {
        _error = result.error().message();
        refresh();
        co_return;
    }
    refresh();
    _deps.conversations.removeConversationLocally(id);
    closeConversationPage(this);
}

// The id is taken by value: a coroutine keeps its own copy of such a parameter, whereas a
// reference could outlive the click handler's string that it points to.
QCoro::Task<> EditConversationScreen::removeUserGrant(QString userId)
{
    QPointer<EditConversationScreen> self(this);
    // An empty callback counts as no known user, and the question about one's own access is then
    // left out.
    const std::optional<QString> me = _deps.context.currentUserId ? _deps.context.currentUserId() : std::nullopt;
    if (me && *me == userId) {
        // Taking away one's own access loses the conversation: ask first.
        QCoro::Task<bool> asking
            = AppDialog::ask({ .title = QStringLiteral("Убрать доступ"),
                                 .message = QStringLiteral("Вы уверены, что хотите убрать свой доступ к \"")
                                     + _conversation.name() + QStringLiteral("\"?"),
                                 .confirm = QStringLiteral("Убрать"),
                                 .destructive = true },
                this);
        const bool confirmed = co_await std::move(asking);
        if (!self || !confirmed)
            co_return;
    }
    // Read before the wait, like the other request values, so the call works on local copies.
    const QString id = _conversation.id();
    const QString action = QStringLiteral("REMOVE");
    const QString subject = QStringLiteral("user");
    QCoro::Task<VoidResult> removing = _deps.settings->changeAccess(action, id, userId, subject);
    const VoidResult result = co_await std::move(removing);
    if (!self)
        co_return;
    if (result.isFailure()) {
        _error = result.error().message();
        refresh();
        co_return;
    }
    // The list is read again rather than edited in place, so the rows show what the repository now
    // reports. loadMembers() also clears an error left by an earlier attempt.
    QCoro::Task<> reloading = loadMembers();
    co_await std::move(reloading);
}

// Opens the access page for this conversation; without a factory for it the buttons do nothing.
void EditConversationScreen::openManageAccess()
{
    if (!_deps.accessPage)
        return;
    ManageConversationAccessScreen::Target target;
    target.conversationId = _conversation.id();
    target.spaceId = _conversation.spaceId();
    target.conversationName = _conversation.name();
    target.type = _conversation.type();
    // A snapshot of the members known at this moment, handed over as ids. While the first load is
    // still running it is empty.
    for (const ConversationMember &member : std::as_const(_members))
        target.existingMemberIds.insert(member.userId());
    target.initialTab = ConversationAccessPicker::membersTab;
    ManageConversationAccessScreen *next = _deps.accessPage(std::move(target));
    // The list is loaded again only when access was really granted. This screen is the
    // connection's context, so the handler cannot run once the screen is gone.
    connect(next, &ManageConversationAccessScreen::finished, this, [this](bool granted) {
        if (granted) {
            launchTask(this, loadMembers(), "load members");
        }
    });
    if (AppNavigator *navigator = AppNavigator::of(this))
        navigator->push(next);
}

#include "moc_edit_conversation_screen.cpp"
