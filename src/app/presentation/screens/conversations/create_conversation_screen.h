#pragma once

#include "presentation/screens/conversations/conversation_create_form.h"

#include <optional>

// The form that starts a conversation in the current space: a public one is
// created here, a private one continues on the add-members page.
class CreateConversationScreen : public ConversationCreateForm
{
    Q_OBJECT
public:
    using Dependencies = ConversationCreateForm::Dependencies;

    static constexpr int kMaxNameLength = 100;

    explicit CreateConversationScreen(Dependencies dependencies, QWidget *parent = nullptr);

    static std::optional<QString> validateName(const std::optional<QString> &value);

    bool isLoading() const { return isCreating(); }
};
