// Adding a reaction from a message row: the bar opens under the row with the
// space's palette once the store holds it, a pick toggles the reaction through
// the store, and "+" hands over to the emoji picker whose pick toggles too.
#include "../../messages/messages_store_fixture.h"
#include "reaction_test_support.h"

#include "presentation/widgets/reactions/quick_reaction_actions.h"
#include "presentation/widgets/reactions/quick_reaction_bar.h"
#include "widget_input.h"

#include <QTest>

namespace {

class QuickReactionActionsTest : public MessagesStoreTest
{
protected:
    ThemedWindow ui;
    QStringList toggled() const
    {
        QStringList keys;
        for (const FakeMessageRepository::Call &call : repo->calls) {
            if (call.operation == QLatin1String("toggleReaction"))
                keys << call.args.value("message_id").toString() + QLatin1Char(':')
                        + call.args.value("reaction_key").toString();
        }
        return keys;
    }
};

TEST_F(QuickReactionActionsTest, PickTogglesThroughTheStoreAndPlusOpensThePicker)
{
    const auto inSpace = [](const QString &id, const QString &space) {
        return storeMessage(id, 5, QStringLiteral("u-bob"), [space](Message::Fields &f) {
            f.spaceId = space;
            f.reactions = { sheetReaction("joy", "😂", 1, true) };
        });
    };
    repo->presets = { sheetPreset("rocket", "🚀"), sheetPreset("fire", "🔥"), sheetPreset("off", "💤", false) };
    const Message here = inSpace(QStringLiteral("m-5"), QStringLiteral("s-1"));
    open({ here }); // selecting the conversation loads its space's palette
    auto *row = new QWidget(&ui.window);
    row->setGeometry(100, 200, 300, 40);
    row->show();
    int pickerOpened = 0;
    std::function<void(QString)> picked;
    const EmojiPickerOpener opener = [&](QWidget *anchor, std::function<void(QString)> onPicked) {
        EXPECT_EQ(anchor, row);
        ++pickerOpened;
        picked = std::move(onPicked);
    };

    QuickReactionOverlay *bar = quick_reactions::open(row, here, store.get(), opener);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->bar()->entries().size(), 2);
    EXPECT_EQ(bar->bar()->entries().first().key, QString("rocket"));
    // Under the middle of the row's bottom edge.
    EXPECT_EQ(bar->bar()->geometry(), quick_reaction_bar::placement(QPoint(250, 240), ui.window.size(), 2));
    QTest::mouseClick(bar->bar(), Qt::LeftButton, {}, bar->bar()->buttonRect(1).center());
    clock.settle();
    EXPECT_EQ(toggled(), QStringList { "m-5:fire" });

    bar = quick_reactions::open(row, here, store.get(), opener);
    QTest::mouseClick(bar->bar(), Qt::LeftButton, {}, bar->bar()->buttonRect(2).center());
    EXPECT_EQ(pickerOpened, 1);
    ASSERT_TRUE(picked);
    picked(QStringLiteral("party"));
    clock.settle();
    EXPECT_EQ(toggled(), (QStringList { "m-5:fire", "m-5:party" }));
    EXPECT_EQ(repo->count("getReactionPresets"), 0);

    // A space whose palette is not held yet: the defaults now, a load for next time.
    const Message elsewhere = inSpace(QStringLiteral("m-9"), QStringLiteral("s-2"));
    bar = quick_reactions::open(row, elsewhere, store.get(), opener);
    EXPECT_EQ(bar->bar()->entries().size(), 8);
    EXPECT_TRUE(bar->bar()->isSelected(2)); // the user's "joy"
    bar->close();
    clock.settle();
    EXPECT_EQ(repo->count("getReactionPresets"), 1);
    bar = quick_reactions::open(row, elsewhere, store.get(), opener);
    EXPECT_EQ(bar->bar()->entries().size(), 2);
    bar->close();
    flushDeletes();
    EXPECT_TRUE(ui.window.findChildren<QuickReactionOverlay *>().isEmpty());
}

} // namespace
