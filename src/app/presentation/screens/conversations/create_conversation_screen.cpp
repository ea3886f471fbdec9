#include "presentation/screens/conversations/create_conversation_screen.h"

#include "core/async/task_launcher.h"
#include "core/errors/error_text.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/screens/conversations/add_members_screen.h"
#include "presentation/widgets/auth/auth_button.h"
#include "presentation/widgets/auth/auth_page.h"
#include "presentation/widgets/auth/auth_text_field.h"
#include "presentation/widgets/common/app_bar_page.h"
#include "presentation/widgets/common/centred_form_column.h"
#include "presentation/widgets/common/error_message_banner.h"
#include "presentation/widgets/conversations/conversation_type_selector.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "theme/spacing.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

CreateConversationScreen::CreateConversationScreen(Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(dependencies))
{
    setObjectName(QStringLiteral("createConversationScreen"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    _page = new AppBarPage(QStringLiteral("Создать беседу"), this);
    root->addWidget(_page);

    const CentredFormColumn page = CentredFormColumn::make(_page, kFormWidth);
    QWidget *form = page.form;
    QVBoxLayout *column = page.column;

    page.addHeading(QStringLiteral("Новая беседа"), QStringLiteral("Начните новую беседу в пространстве"));

    _name = new AuthTextField({ .label = QStringLiteral("Название беседы"),
                                  .hint = QStringLiteral("Введите название беседы"),
                                  .prefixIcon = QStringLiteral("chat_bubble"),
                                  .keyboardType = AuthKeyboardType::text,
                                  .validator = &CreateConversationScreen::validateName,
                                  .keyboardAction = AuthKeyboardAction::done },
        form);
    column->addWidget(_name);
    column->addSpacing(Spacing::regular);
    connect(_name, &AuthFormField::submitted, this, [this] {
        if (!_isPublic)
            return;
        launchTask(this, createPublic(), "create public");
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
    _action = new AuthButton(QStringLiteral("Создать беседу"), form);
    _action->setOnPressed([this] {
        if (_isPublic) {
            launchTask(this, createPublic(), "create public");
        } else {
            nextAddMembers();
        }
    });
    column->addWidget(_action);
    column->addStretch(1);
    _page->setBody(page.scroll);

    connect(&_deps.conversations, &ConversationsProvider::changed, this, &CreateConversationScreen::refresh);
    refresh();
}

std::optional<QString> CreateConversationScreen::validateName(const std::optional<QString> &value)
{
    if (!value || value->isEmpty())
        return QStringLiteral("Название беседы обязательно");
    if (value->size() > kMaxNameLength)
        return QStringLiteral("Название беседы должно быть не более 100 символов");
    return std::nullopt;
}

void CreateConversationScreen::refresh()
{
    _type->setPublic(_isPublic);
    _name->setInputEnabled(!_loading);
    _banner->setMessage(_error.value_or(QString()));
    _banner->setVisible(_error.has_value());
    if (_isPublic) {
        _action->setText(QStringLiteral("Создать беседу"));
        _action->setIconName(QString());
        const bool storeCreating = _deps.conversations.isCreating();
        _action->setLoading(_loading || storeCreating);
    } else {
        _action->setText(QStringLiteral("Далее: добавить участников"));
        _action->setIconName(QStringLiteral("arrow_forward"));
        _action->setLoading(false);
    }
}

QCoro::Task<> CreateConversationScreen::createPublic()
{
    const bool storeCreating = _deps.conversations.isCreating();
    if (_loading || storeCreating)
        co_return;
    if (!_name->validate())
        co_return;
    const std::optional<QString> spaceId = _deps.context.currentSpaceId ? _deps.context.currentSpaceId() : std::nullopt;
    if (!spaceId) {
        _error = QStringLiteral("Пространство не выбрано");
        refresh();
        co_return;
    }
    const std::optional<QString> userId = _deps.context.currentUserId ? _deps.context.currentUserId() : std::nullopt;
    if (!userId) {
        _error = QStringLiteral("Пользователь не авторизован");
        refresh();
        co_return;
    }
    QPointer<CreateConversationScreen> self(this);
    QPointer<ConversationsProvider> store = &_deps.conversations;
    _loading = true;
    _error.reset();
    refresh();
    const QString name = _name->text().trimmed();
    try {
        if (store) {
            QCoro::Task<> creating = store->createConversation(true, name, *spaceId, *userId);
            co_await std::move(creating);
        }
        if (!self)
            co_return;
        if (store && !store->createError()) {
            // Stays busy while it closes.
            closeConversationPage(this);
            co_return;
        }
        _error = store ? *store->createError() : QStringLiteral("Пространство не выбрано");
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        _error = errorTextForm(e);
    }
    _loading = false;
    refresh();
}

void CreateConversationScreen::nextAddMembers()
{
    if (!_name->validate())
        return;
    const std::optional<QString> spaceId = _deps.context.currentSpaceId ? _deps.context.currentSpaceId() : std::nullopt;
    if (!spaceId) {
        _error = QStringLiteral("Пространство не выбрано");
        refresh();
        return;
    }
    if (!_deps.addMembersPage)
        return;
    AddMembersScreen *next = _deps.addMembersPage(_name->text().trimmed(), *spaceId);
    connect(next, &AddMembersScreen::finished, this, [self = QPointer<CreateConversationScreen>(this)](bool created) {
        // The add-members page pops itself first; this form follows it.
        if (self && created)
            QMetaObject::invokeMethod(
                self, [self] { closeConversationPage(self); }, Qt::QueuedConnection);
    });
    if (AppNavigator *navigator = AppNavigator::of(this))
        navigator->push(next);
}
