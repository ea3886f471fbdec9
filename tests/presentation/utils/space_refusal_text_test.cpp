#include "presentation/utils/space_refusal_text.h"

#include <gtest/gtest.h>

// Refusals of tag and invite-link changes reach the user in Russian; what is
// not known is shown as it came.
TEST(SpaceRefusalTextTest, KnownRefusalsReadInRussian)
{
    const struct
    {
        const char *message;
        const char *shown;
    } cases[] = {
        { "system tag cannot be changed", "Системный тег нельзя изменить или выдать" },
        { "system tag cannot be deleted", "Системный тег нельзя удалить" },
        { "invalid_tag_id", "Этот тег нельзя выдать по ссылке" },
        { "Tag with this name already exists", "Тег с таким названием уже есть" },
        { "Insufficient permissions to manage tags space", "Недостаточно прав для этого действия" },
        { "Insufficient permissions to create invite link space", "Недостаточно прав для этого действия" },
        { "Tag name must be <= 32 characters", "Название тега слишком длинное (максимум: 32)" },
        { "Too many permissions selected (max 5)", "Выбрано слишком много прав (максимум: 5)" },
        { "already_decided", "Заявка уже рассмотрена" },
        // Codes are matched exactly; anything else is shown as it came.
        { "Invalid_tag_id", "Invalid_tag_id" },
        { "Сервер занят", "Сервер занят" },
        { "", "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(spaceRefusalText(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown));
    }
}
