/*
 * Configures the shared conversation form for voice channels: it supplies the texts, the icon, the
 * name check and ConversationType::voice, while the form's behaviour comes from the base class.
 */
#include "presentation/screens/calls/create_voice_channel_screen.h"

#include "presentation/widgets/calls/voice_channel_texts.h"

namespace {

const QString kTitle = QStringLiteral("Создать голосовой канал");

std::optional<QString> validateName(const std::optional<QString> &value)
{
    // A field without a value is checked as an empty string, so both cases get the same verdict
    // from validateChannelName().
    return voice_texts::validateChannelName(value.value_or(QString()));
}

} // namespace

// One constant serves as both title and heading, so the two cannot drift apart.
CreateVoiceChannelScreen::CreateVoiceChannelScreen(Dependencies dependencies, QString spaceId, QWidget *parent)
    : ConversationCreateForm(std::move(dependencies),
        { .objectName = QStringLiteral("createVoiceChannelScreen"),
            .title = kTitle,
            .heading = kTitle,
            .subtitle = QStringLiteral("Создайте голосовой канал в пространстве"),
            .nameField = { .label = QStringLiteral("Название канала"),
                .hint = QStringLiteral("Введите название канала"),
                .prefixIcon = QStringLiteral("mic"),
                .keyboardType = AuthKeyboardType::text,
                .validator = &validateName,
                .keyboardAction = AuthKeyboardAction::done },
            .type = ConversationType::voice,
            .taskName = QStringLiteral("create voice channel") },
        std::move(spaceId), parent)
{
}

#include "moc_create_voice_channel_screen.cpp"
