#pragma once

#include "presentation/screens/conversations/conversation_create_form.h"

#include <QCoro/QCoroTask>

// The form that creates a voice channel in a space: a public one is created
// here, a private one continues on the add-members page.
class CreateVoiceChannelScreen : public ConversationCreateForm
{
    Q_OBJECT
public:
    using Dependencies = ConversationCreateForm::Dependencies;

    CreateVoiceChannelScreen(Dependencies dependencies, QString spaceId, QWidget *parent = nullptr);

    [[nodiscard]] QCoro::Task<> create() { return createPublic(); }
};
