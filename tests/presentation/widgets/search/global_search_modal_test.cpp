// The global search overlay over the conversation store's fakes, on virtual
// time: which names it lists for the typed text, and which of its actions
// the user's keys and clicks reach.
#include "../../conversation_store_fixture.h"

#include "presentation/widgets/search/global_search_modal.h"
#include "widget_input.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace conversation_store_test;

namespace {

QCoro::Task<> searchModalRecord(QStringList *log, QString entry)
{
    log->append(entry);
    co_return;
}

QCoro::Task<> searchModalFail(QStringList *log, QString entry)
{
    log->append(entry);
    throw std::runtime_error("navigation failed");
    co_return;
}

class GlobalSearchModalTest : public ConversationStoreTest
{
protected:
    GlobalSearchModalTest()
    {
        repository.conversations = {
            chatRecord(QStringLiteral("c-1"), [](Conversation::Fields &f) { f.name = QStringLiteral("General"); }),
            chatRecord(QStringLiteral("c-2"), [](Conversation::Fields &f) { f.name = QStringLiteral("<b>x</b>"); }),
            chatRecord(
                QStringLiteral("c-3"), [](Conversation::Fields &f) { f.name = QStringLiteral("Отдел ГЕНЕЗИС"); }),
            chatRecord(QStringLiteral("c-4"), [](Conversation::Fields &f) { f.name = QStringLiteral("random"); }),
        };
        DirectChat named = directRecord(QStringLiteral("d-1"), QStringLiteral("u-gen"));
        DirectChatCompanion::Fields companion;
        companion.id = QStringLiteral("u-ann");
        companion.nickname = QStringLiteral("annie");
        companion.firstName = QStringLiteral("Анна");
        companion.lastName = QStringLiteral("Генина");
        DirectChat::Fields fields;
        fields.id = QStringLiteral("d-2");
        fields.spaceId = kCsSpace;
        fields.companion = DirectChatCompanion(std::move(companion));
        repository.directChats = { named, DirectChat(std::move(fields)) };
        loaded();
        window.resize(1000, 800);
    }

    GlobalSearchModal *open(bool narrow = false)
    {
        GlobalSearchModal::Actions actions;
        actions.openConversation = [this](QString id) { return searchModalRecord(&chosen, std::move(id)); };
        actions.openMessage = [this](SearchMessageResult hit) {
            return searchModalRecord(&chosen, QStringLiteral("message ") + hit.messageId);
        };
        actions.close = [this] { ++closes; };
        auto *modal = new GlobalSearchModal(&store, { kCsSpace, std::nullopt, narrow }, std::move(actions), &window);
        window.show();
        QApplication::setActiveWindow(&window);
        QCoreApplication::processEvents();
        return modal;
    }

    static QStringList listed(const GlobalSearchModal *modal)
    {
        QStringList shown;
        for (int i = 0; i < modal->matchList()->count(); ++i)
            shown << modal->matchList()->item(i)->text();
        return shown;
    }

    QWidget window;
    QStringList chosen;
    int closes = 0;
};

TEST_F(GlobalSearchModalTest, ListsNamesContainingTheTrimmedTextIgnoringCaseAsPlainText)
{
    GlobalSearchModal *modal = open();
    EXPECT_TRUE(modal->searchField()->hasFocus());
    const struct
    {
        QString typed;
        QStringList shown;
    } cases[] = {
        { QString(), {} },
        { QStringLiteral("   "), {} },
        { QStringLiteral("gen"), { QStringLiteral("#General"), QStringLiteral("@Peer u-gen") } },
        { QStringLiteral("  GENE "), { QStringLiteral("#General") } },
        { QStringLiteral("ген"), { QStringLiteral("#Отдел ГЕНЕЗИС"), QStringLiteral("@Анна Генина") } },
        { QStringLiteral("ANNIE"), { QStringLiteral("@Анна Генина") } },
        { QStringLiteral("<b>"), { QStringLiteral("#<b>x</b>") } },
        { QStringLiteral("nothing like it"), {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        modal->searchField()->clear();
        typeText(modal->searchField(), c.typed);
        EXPECT_EQ(listed(modal), c.shown);
    }

    // The list follows the store while the text stays.
    modal->searchField()->setText(QStringLiteral("rand"));
    repository.conversations.removeLast();
    auto reload = startTask(store.loadConversations(kCsSpace, true));
    clock.advance(1000);
    ASSERT_TRUE(reload.done());
    QCoreApplication::processEvents();
    EXPECT_TRUE(listed(modal).isEmpty());
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_EQ(closes, 0);
}

TEST_F(GlobalSearchModalTest, EscapeAndTheDimLayerCloseAndARowOpensItsConversation)
{
    GlobalSearchModal *modal = open();
    EXPECT_EQ(modal->geometry(), window.rect());
    EXPECT_EQ(modal->card()->width(), 760);
    EXPECT_EQ(modal->card()->geometry().center(), window.rect().center());

    QTest::mouseClick(modal->card(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(closes, 0) << "the card itself does not close";
    QTest::mouseClick(modal, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(closes, 1);
    QTest::keyClick(modal->searchField(), Qt::Key_Escape);
    EXPECT_EQ(closes, 2);

    typeText(modal->searchField(), QStringLiteral("gen"));
    QListWidget *list = modal->matchList();
    ASSERT_EQ(list->count(), 2);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    SearchMessageResult picked;
    picked.messageId = QStringLiteral("m-7");
    picked.conversationId = QStringLiteral("c-1");
    picked.msgIndex = 7;
    modal->chooseMessage(picked);
    EXPECT_EQ(chosen, (QStringList { QStringLiteral("d-1"), QStringLiteral("message m-7") }));
    EXPECT_EQ(closes, 2) << "the main screen's actions close the overlay themselves";
}

TEST_F(GlobalSearchModalTest, NarrowCardFillsTheLayerWhichFollowsItsParent)
{
    GlobalSearchModal *modal = open(true);
    window.resize(600, 500);
    QCoreApplication::processEvents();
    EXPECT_EQ(modal->geometry(), window.rect());
    EXPECT_EQ(modal->card()->geometry(), modal->rect());
}

TEST_F(GlobalSearchModalTest, FailedNavigationLeavesTheOverlayOpen)
{
    GlobalSearchModal::Actions actions;
    actions.openConversation = [this](QString id) { return searchModalFail(&chosen, std::move(id)); };
    actions.close = [this] { ++closes; };
    GlobalSearchModal modal(&store, { kCsSpace, QStringLiteral("c-1"), false }, std::move(actions), &window);
    modal.chooseConversation(QStringLiteral("c-9"));
    modal.chooseMessage(SearchMessageResult {}); // no action given: nothing
    EXPECT_EQ(chosen, QStringList { QStringLiteral("c-9") });
    EXPECT_EQ(closes, 0);
}

} // namespace
