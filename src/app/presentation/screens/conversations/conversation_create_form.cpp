/*
 * Builds the name, type and action widgets from a Kind, then creates a public conversation itself
 * or hands a private one to the add-members page. While the public choice is on, Enter and the
 * button both lead to createPublic(); otherwise the button leads to nextAddMembers(). The state
 * lives in _isPublic, _creating and _error, and refresh() copies it to the widgets, so a change to
 * one of them has to be followed by refresh(). Both paths validate the name first and resolve the
 * space second.
 */
#include "presentation/screens/conversations/conversation_create_form.h"

#include "core/async/task_launcher.h"
#include "core/errors/error_text.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/screens/conversations/add_members_screen.h"
#include "presentation/widgets/auth/auth_button.h"
#include "presentation/widgets/common/app_bar_page.h"
#include "presentation/widgets/common/centred_form_column.h"
#include "presentation/widgets/common/error_message_banner.h"
#include "presentation/widgets/conversations/conversation_type_selector.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "theme/spacing.h"

#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
const QString kNoSpace = QStringLiteral("Пространство не выбрано");
} // namespace

ConversationCreateForm::ConversationCreateForm(
    Dependencies dependencies, Kind kind, std::optional<QString> spaceId, QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(dependencies))
    , _kind(std::move(kind))
    , _spaceId(std::move(spaceId))
{
    // Read from _kind, not from the kind parameter, which the initialiser list has already moved
    // from.
    setObjectName(_kind.objectName);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    _page = new AppBarPage(_kind.title, this);
    root->addWidget(_page);

    const CentredFormColumn page = CentredFormColumn::make(_page, kFormWidth);
    QWidget *form = page.form;
    QVBoxLayout *column = page.column;

    page.addHeading(_kind.heading, _kind.subtitle);

    _name = new AuthTextField(_kind.nameField, form);
    column->addWidget(_name);
    column->addSpacing(Spacing::regular);
    // Enter creates a public one; a private one needs its members first.
    connect(_name, &AuthFormField::submitted, this, [this] {
        if (_isPublic)
            launchTask(this, createPublic(), _kind.taskName);
    });

    _type = new ConversationTypeSelector(
        _isPublic,
        [this](bool isPublic) {
            _isPublic = isPublic;
            refresh();
        },
        form);
    column->addWidget(_type);
    column->addSpacing(Spacing::section);
    _banner = new ErrorMessageBanner(QString(), form);
    column->addWidget(_banner);
    _action = new AuthButton(_kind.title, form);
    _action->setOnPressed([this] {
        if (_isPublic)
            launchTask(this, createPublic(), _kind.taskName);
        else
            nextAddMembers();
    });
    column->addWidget(_action);
    column->addStretch(1);
    _page->setBody(page.scroll);

    // The button's busy state also depends on the provider's own creating flag, so the form
    // redraws when the provider changes.
    connect(&_deps.conversations, &ConversationsProvider::changed, this, &ConversationCreateForm::refresh);
    refresh();
}

void ConversationCreateForm::refresh()
{
    _type->setPublic(_isPublic);
    _name->setInputEnabled(!_creating);
    _banner->setMessage(_error.value_or(QString()));
    _banner->setVisible(_error.has_value());
    if (_isPublic) {
        _action->setText(_kind.title);
        _action->setIconName(QString());
        const bool storeCreating = _deps.conversations.isCreating();
        _action->setLoading(_creating || storeCreating);
    } else {
        // The next step only opens a page, so this branch shows no busy state even while the
        // provider is creating.
        _action->setText(QStringLiteral("Далее: добавить участников"));
        _action->setIconName(QStringLiteral("arrow_forward"));
        _action->setLoading(false);
    }
}

// The id given at construction wins. Otherwise the current space is asked for on each call, so a
// form left open follows a switch of space; an empty callback counts as no space.
std::optional<QString> ConversationCreateForm::spaceId() const
{
    if (_spaceId)
        return _spaceId;
    return _deps.context.currentSpaceId ? _deps.context.currentSpaceId() : std::nullopt;
}

void ConversationCreateForm::showError(const QString &error)
{
    _error = error;
    refresh();
}

QCoro::Task<> ConversationCreateForm::createPublic()
{
    // Enter reaches this method without passing through the button, so the busy check has to be
    // made here and not only in the button's loading state.
    const bool storeCreating = _deps.conversations.isCreating();
    if (_creating || storeCreating)
        co_return;
    if (!_name->validate())
        co_return;
    const std::optional<QString> space = spaceId();
    if (!space) {
        showError(kNoSpace);
        co_return;
    }
    const std::optional<QString> userId = _deps.context.currentUserId ? _deps.context.currentUserId() : std::nullopt;
    if (!userId) {
        showError(QStringLiteral("Пользователь не авторизован"));
        co_return;
    }
    // The form or the provider may be destroyed while the request runs; each QPointer then reads
    // as null after the await.
    QPointer<ConversationCreateForm> self(this);
    QPointer<ConversationsProvider> store = &_deps.conversations;
    // Set before the first suspension, so a second Enter finds the flag and returns.
    _creating = true;
    _error.reset();
    refresh();
    const QString name = _name->text().trimmed();
    // The outcome is read after the catch: g++ 12 mishandles a co_return inside one.
    std::optional<QString> thrown;
    try {
        QCoro::Task<> creating
            = store->createConversation(true, name, *space, *userId, std::nullopt, std::nullopt, _kind.type);
        co_await std::move(creating);
    } catch (const std::exception &e) {
        thrown = errorTextForm(e);
    }
    // Checked before anything else, since the lines below use the form itself.
    if (!self)
        co_return;
    if (!thrown && store && !store->createError()) {
        // Stays busy while it closes.
        closeConversationPage(this);
        co_return;
    }
    _creating = false;
    // With no exception and a live provider, the branch above was skipped because createError()
    // holds a value, so the dereference here has something to read.
    showError(thrown ? *thrown : store ? *store->createError() : kNoSpace);
}

void ConversationCreateForm::nextAddMembers()
{
    if (!_name->validate())
        return;
    const std::optional<QString> space = spaceId();
    if (!space) {
        showError(kNoSpace);
        return;
    }
    if (!_deps.addMembersPage)
        return;
    AddMembersScreen *next = _deps.addMembersPage(_name->text().trimmed(), *space);
    // The close is queued because closeConversationPage() pops a page only while it is on top;
    // called at once, it could still find the add-members page there and do nothing.
    connect(next, &AddMembersScreen::finished, this, [self = QPointer<ConversationCreateForm>(this)](bool created) {
        // The add-members page pops itself first; this form follows it.
        if (self && created)
            QMetaObject::invokeMethod(
                self, [self] { closeConversationPage(self); }, Qt::QueuedConnection);
    });
    if (AppNavigator *navigator = AppNavigator::of(this))
        navigator->push(next);
}

#include "moc_conversation_create_form.cpp"
