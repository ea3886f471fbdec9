#include "presentation/screens/calls/create_voice_channel_screen.h"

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
#include "presentation/widgets/voice/voice_channel_texts.h"
#include "theme/spacing.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const QString kTitle = QStringLiteral("Создать голосовой канал");

std::optional<QString> validateName(const std::optional<QString> &value)
{
    return voice_texts::validateChannelName(value.value_or(QString()));
}

} // namespace

CreateVoiceChannelScreen::CreateVoiceChannelScreen(Dependencies dependencies, QString spaceId, QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(dependencies))
    , _spaceId(std::move(spaceId))
{
    setObjectName(QStringLiteral("createVoiceChannelScreen"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    _page = new AppBarPage(kTitle, this);
    root->addWidget(_page);

    const CentredFormColumn page = CentredFormColumn::make(_page, kFormWidth);
    QWidget *form = page.form;
    QVBoxLayout *column = page.column;

    page.addHeading(kTitle, QStringLiteral("Создайте голосовой канал в пространстве"));

    _name = new AuthTextField({ .label = QStringLiteral("Название канала"),
                                  .hint = QStringLiteral("Введите название канала"),
                                  .prefixIcon = QStringLiteral("mic"),
                                  .keyboardType = AuthKeyboardType::text,
                                  .validator = &validateName,
                                  .keyboardAction = AuthKeyboardAction::done },
        form);
    column->addWidget(_name);
    column->addSpacing(Spacing::regular);
    // Enter creates a public channel; a private one needs its members first.
    connect(_name, &AuthFormField::submitted, this, [this] {
        if (_isPublic)
            launchTask(this, create(), "create voice channel");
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
    _action = new AuthButton(kTitle, form);
    _action->setOnPressed([this] {
        if (_isPublic)
            launchTask(this, create(), "create voice channel");
        else
            nextAddMembers();
    });
    column->addWidget(_action);
    column->addStretch(1);
    _page->setBody(page.scroll);

    connect(&_deps.conversations, &ConversationsProvider::changed, this, &CreateVoiceChannelScreen::refresh);
    refresh();
}

void CreateVoiceChannelScreen::refresh()
{
    _type->setPublic(_isPublic);
    _name->setInputEnabled(!_creating);
    _banner->setMessage(_error.value_or(QString()));
    _banner->setVisible(_error.has_value());
    if (_isPublic) {
        _action->setText(kTitle);
        _action->setIconName(QString());
        const bool storeCreating = _deps.conversations.isCreating();
        _action->setLoading(_creating || storeCreating);
    } else {
        _action->setText(QStringLiteral("Далее: добавить участников"));
        _action->setIconName(QStringLiteral("arrow_forward"));
        _action->setLoading(false);
    }
}

QCoro::Task<> CreateVoiceChannelScreen::create()
{
    if (_creating)
        co_return;
    if (!_name->validate())
        co_return;
    const std::optional<QString> userId = _deps.context.currentUserId ? _deps.context.currentUserId() : std::nullopt;
    if (!userId) {
        _error = QStringLiteral("Пользователь не авторизован");
        refresh();
        co_return;
    }
    QPointer<CreateVoiceChannelScreen> self(this);
    QPointer<ConversationsProvider> store = &_deps.conversations;
    _creating = true;
    _error.reset();
    refresh();
    const QString name = _name->text().trimmed();
    QString failure;
    try {
        QCoro::Task<> creating = store->createConversation(
            true, name, _spaceId, *userId, std::nullopt, std::nullopt, ConversationType::voice);
        co_await std::move(creating);
        if (!self)
            co_return;
        if (!store || !store->createError()) {
            // Stays busy while it closes.
            closeConversationPage(this);
            co_return;
        }
        failure = *store->createError();
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        failure = errorTextForm(e);
    }
    _error = failure;
    _creating = false;
    refresh();
}

void CreateVoiceChannelScreen::nextAddMembers()
{
    if (!_name->validate() || !_deps.addMembersPage)
        return;
    AddMembersScreen *next = _deps.addMembersPage(_name->text().trimmed(), _spaceId);
    connect(next, &AddMembersScreen::finished, this, [self = QPointer<CreateVoiceChannelScreen>(this)](bool created) {
        // The add-members page pops itself first; this form follows it.
        if (self && created)
            QMetaObject::invokeMethod(
                self, [self] { closeConversationPage(self); }, Qt::QueuedConnection);
    });
    if (AppNavigator *navigator = AppNavigator::of(this))
        navigator->push(next);
}
