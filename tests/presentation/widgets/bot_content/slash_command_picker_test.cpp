#include "presentation/widgets/bot_content/slash_command_picker.h"

#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

QList<SlashCommand> pickerCommands(int count)
{
    QList<SlashCommand> commands;
    for (int i = 0; i < count; ++i)
        commands.append(SlashCommand(QStringLiteral("/c%1").arg(i), QStringLiteral("команда %1").arg(i)));
    return commands;
}

} // namespace

TEST(SlashCommandPickerTest, AStatusRowStandsInForTheListWhileLoadingOnErrorOrWithoutCommands)
{
    struct Case
    {
        const char *name;
        SlashCommandPickerState state;
        QString status; // empty: rows
        int rows;
    };
    const std::vector<Case> cases {
        { "loading hides a loaded list", { pickerCommands(2), 0, "", true, QString("boom") }, "Загружаем команды...",
            0 },
        { "a failure hides a loaded list", { pickerCommands(2), 0, "c", false, QString("boom") },
            "Не удалось загрузить команды", 0 },
        { "a blank error is no error", { pickerCommands(2), 0, "", false, QString("  ") }, "", 2 },
        { "nothing matches the query", { {}, 0, "zz", false, std::nullopt }, "Ничего не найдено", 0 },
        { "no commands at all", { {}, 0, "", false, std::nullopt }, "Нет доступных команд", 0 },
        { "rows", { pickerCommands(3), 1, "c", false, std::nullopt }, "", 3 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SlashCommandPicker picker({}, {});
        picker.setState(c.state);
        EXPECT_EQ(picker.statusText(), c.status);
        EXPECT_EQ(picker.rowCount(), c.rows);
        EXPECT_LE(picker.height(), SlashCommandPicker::kMaxHeight);
    }
}

TEST(SlashCommandPickerTest, RowsReportPointerAndClicksWithoutTakingTheFocusOrMovingTheHighlight)
{
    QList<int> highlighted;
    QStringList picked;
    SlashCommandPicker picker(
        [&](const SlashCommand &command) { picked << command.trigger(); }, [&](int row) { highlighted << row; });
    picker.setState({ pickerCommands(8), 0, "", false, std::nullopt });
    picker.resize(520, picker.height());
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));

    EXPECT_TRUE(picker.showsHeader());
    EXPECT_EQ(picker.height(), SlashCommandPicker::kMaxHeight) << "8 rows and the header are taller than the picker";
    EXPECT_EQ(picker.focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(picker.row(2), Qt::LeftButton);
    EXPECT_EQ(picked, QStringList { "/c2" });
    EXPECT_EQ(picker.state().selectedIndex, 0);
    EXPECT_FALSE(picker.hasFocus());
    for (QWidget *child : picker.findChildren<QWidget *>())
        EXPECT_FALSE(child->hasFocus());

    // Showing and clicking may already have reported the pointer somewhere.
    highlighted.clear();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(picker.row(5), &enter);
    EXPECT_EQ(highlighted, QList<int> { 5 });

    picker.setState({ pickerCommands(3), 0, "", false, std::nullopt });
    EXPECT_FALSE(picker.showsHeader());
}
