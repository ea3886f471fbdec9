/*
 * Supplies the shared create form with the texts, icon and name rule for a chat. It passes no
 * space id, so the form asks its context for the current space when the user submits.
 */
#include "presentation/screens/conversations/create_conversation_screen.h"

CreateConversationScreen::CreateConversationScreen(Dependencies dependencies, QWidget *parent)
    : ConversationCreateForm(std::move(dependencies),
        { .objectName = QStringLiteral("createConversationScreen"),
            .title = QStringLiteral("Создать беседу"),
            .heading = QStringLiteral("Новая беседа"),
            .subtitle = QStringLiteral("Начните новую беседу в пространстве"),
            .nameField = { .label = QStringLiteral("Название беседы"),
                .hint = QStringLiteral("Введите название беседы"),
                .prefixIcon = QStringLiteral("chat_bubble"),
                .keyboardType = AuthKeyboardType::text,
                .validator = &CreateConversationScreen::validateName,
                .keyboardAction = AuthKeyboardAction::done },
            .type = ConversationType::chat,
            .taskName = QStringLiteral("create public") },
        std::nullopt, parent)
{
}

// Returns the message to show, or no value when the name is accepted. The limit is inclusive: 100
// passes, 101 fails. QString::size() counts UTF-16 units, so an emoji outside the basic plane
// takes two.
std::optional<QString> CreateConversationScreen::validateName(const std::optional<QString> &value)
{
    if (!value || value->isEmpty())
        return QStringLiteral("Название беседы обязательно");
    if (value->size() > kMaxNameLength)
        return QStringLiteral("Название беседы должно быть не более 100 символов");
    return std::nullopt;
}

#include "moc_create_conversation_screen.cpp"
