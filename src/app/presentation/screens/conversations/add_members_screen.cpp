/*
 * Lets the user pick members and tags for a new conversation and asks the conversations store to
 * create it. Changes in the picker and in the store both lead to refresh, which derives the button
 * and the error text from the current state. The create coroutine checks the same conditions
 * again, waits for the store, then either reports success and closes the page or shows the error
 * and allows another try.
 */
#include "presentation/screens/conversations/add_members_screen.h"

#include "core/async/task_launcher.h"
#include "core/errors/error_text.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/widgets/common/app_bar_page.h"
#include "presentation/widgets/conversations/app_bar_text_action.h"
#include "presentation/widgets/conversations/conversation_access_picker.h"

#include <QVBoxLayout>

AddMembersScreen::AddMembersScreen(
    Dependencies dependencies, QString conversationName, QString spaceId, ConversationType type, QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(dependencies))
    , _name(std::move(conversationName))
    , _spaceId(std::move(spaceId))
    , _type(type)
{
    setObjectName(QStringLiteral("addMembersScreen"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    _page = new AppBarPage(QStringLiteral("Добавить участников"), this);
    root->addWidget(_page);
    _create = new AppBarTextAction(QStringLiteral("Создать"));
    _page->addTrailingWidget(_create);
    connect(_create, &QPushButton::clicked, this, [this] { launchTask(this, create(), "create conversation"); });

    ConversationAccessPicker::Options options;
    options.spaceId = _spaceId;
    options.conversationName = _name;
    options.type = _type;
    // Read once: the creator is the one signed in when the screen opens.
    const std::optional<QString> userId = _deps.context.currentUserId ? _deps.context.currentUserId() : std::nullopt;
    // An empty id is treated like a missing one, so the picker never receives an empty string as
    // the creator.
    options.currentUserId = userId && !userId->isEmpty() ? userId : std::nullopt;
    options.hint = QStringLiteral("Выберите хотя бы 1 участника или тег");
    options.minimumUsers = 2; // the creator counts as one
    _picker = new ConversationAccessPicker(_deps.makeMembers, _deps.tags, std::move(options), _page);
    _page->setBody(_picker);
    connect(_picker, &ConversationAccessPicker::selectionChanged, this, &AddMembersScreen::refresh);
    connect(&_deps.conversations, &ConversationsProvider::changed, this, &AddMembersScreen::refresh);
    // Has to come after both the button and the picker exist, since refresh uses them without null
    // checks.
    refresh();
}

void AddMembersScreen::refresh()
{
    const bool storeCreating = _deps.conversations.isCreating();
    // _creating covers this page's own request from start to end; the store's flag also blocks the
    // button while the store is creating on another caller's behalf.
    const bool busy = _creating || storeCreating;
    _create->setEnabled(_picker->hasSelection() && !busy);
    _create->setBusy(busy);
    _create->setHighlighted(_picker->hasSelection());
    _picker->setError(_error);
}

QCoro::Task<> AddMembersScreen::create()
{
    const bool storeCreating = _deps.conversations.isCreating();
    if (_creating || storeCreating || !_picker->hasSelection())
        co_return;
    // Asked again at submit time, because the user may have signed out since the page opened.
    const std::optional<QString> userId = _deps.context.currentUserId ? _deps.context.currentUserId() : std::nullopt;
    if (!userId || userId->isEmpty()) {
        _error = QStringLiteral("Пользователь не авторизован");
        refresh();
        co_return;
    }
    QPointer<AddMembersScreen> self(this);
    ConversationsProvider &store = _deps.conversations;
    // Set before the first suspension, so a second click during the wait ends at the guard above.
    _creating = true;
    _error.reset();
    refresh();
    // The selection is read before the wait, so later changes in the picker do not affect this
    // request.
    const QStringList members = _picker->selectedUserIds();
    const QStringList tags = _picker->selectedTagIds();
    try {
        QCoro::Task<> creating = store.createConversation(false, _name, _spaceId, *userId, members,
            tags.isEmpty() ? std::nullopt : std::optional<QStringList>(tags), _type);
        co_await std::move(creating);
        // The store outlives every page.
        if (!self)
            co_return;
        // The store reports a failure through createError as well as by throwing, so returning
        // normally is not yet success.
        if (!store.createError()) {
            emit finished(true);
            // _creating stays true on this path, which keeps the button disabled while the page
            // closes. The page is still needed after finished is emitted, so a directly connected
            // slot must not delete it.
            closeConversationPage(this);
            co_return;
        }
        _error = *store.createError();
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        _error = errorTextForm(e);
    }
    // Both kinds of failure end here: the button becomes usable again and the stored error is
    // shown until the next attempt clears it.
    _creating = false;
    refresh();
}

#include "moc_add_members_screen.cpp"
