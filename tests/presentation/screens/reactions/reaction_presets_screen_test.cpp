// The reaction presets page over the real message store, repository and
// WebSocket client against the fake server's messaging model: the palette
// loads, a switch or a new preset is stored and reloaded, and a change the
// server refuses (no right to manage the space) shows its error while the
// switch keeps its place.
#include "../../messages/message_store_use_cases.h"
#include "../../widgets/reactions/reaction_test_support.h"
#include "core/time/clock.h"

#include "data/repositories/message_repository_impl.h"
#include "domain/use_cases/conversations/conversation_use_cases.h"
#include "domain/use_cases/messages/message_use_cases.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/screens/reactions/reaction_presets_screen.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/app_switch.h"
#include "presentation/widgets/ui_kit/app_text_field.h"
#include "presentation/widgets/ui_kit/snack_bar.h"

#include "fake_conversation_repository.h"
#include "fake_server_events.h"
#include "loopback_client_test.h"
#include "screenshot.h"
#include "signed_out_auth.h"
#include "wait.h"
#include "widget_input.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QToolButton>

namespace {

using messaging_server::Person;

// A fake server, a connected client, the message repository and a MessagesProvider are chained
// together, and the page under test sits on top in a themed window. The cases press the page's
// switches or fill in its add dialog, call settle() to let the answer and the reload arrive, and
// then compare the presets on the page with the requests the server recorded. The client has to be
// connected before open() builds a page, and the page has to go before the store it was built on.
// A parameterised suite at the end reuses the fixture to take one picture per brightness.
class ReactionPresetsScreenTest : public VirtualTimeLoopbackClientTest
{
protected:
    void SetUp() override
    {
        // Person, space and messaging user are in place before the client connects, so the first
        // request already meets a server that knows alice as a member of s1.
        server.directory().addPerson(Person { "u-alice", "alice", "Alice", "", {}, {}, {}, "user", false });
        server.directory().addSpace("s1", { "u-alice" });
        server.setMessagingUser("u-alice");
        // A fatal assertion inside connectClient() leaves only that function; the wrapper ends
        // SetUp as well, before a repository is built over a client without a connection.
        ASSERT_NO_FATAL_FAILURE(connectClient());
        auto repo = makeRepository<MessageRepositoryImpl>();
        MessagesProviderDependencies d = messageStoreUseCases(repo, conversations, events, signedOut, bus);
        store = std::make_unique<MessagesProvider>(Clock::instance(), std::move(d));
    }

    void TearDown() override
    {
        // The window owns the page but is a fixture member, destroyed only after TearDown. Left to
        // the window, the page would outlive the store reset below, so it is deleted by hand.
        if (page)
            delete page;
        // Runs before the resets, so that objects deleted here can still reach the store and the
        // client.
        flushDeletes();
        store.reset();
        client.reset();
    }

    ReactionPresetsScreen *open(Brightness brightness = Brightness::light)
    {
        // Set before the page is built, so the page starts in the wanted theme. The controller is
        // shared by the whole process, and each open() sets it anew.
        ThemeController::instance().setBrightness(brightness, false);
        page = new ReactionPresetsScreen(QStringLiteral("s1"), *store, &ui.window);
        page->resize(ui.window.size());
        page->show();
        settle();
        return page;
    }

    void settle()
    {
        // Waits for both the load and the save. The QPointer is tested first, so a page destroyed
        // meanwhile makes the condition false instead of being dereferenced.
        waitUntil([&] { return page && !page->isLoading() && !page->isSaving(); });
        QApplication::processEvents();
    }

    QStringList shown() const
    {
        QStringList rows;
        // One string per preset in page order, "heart+" when active and "heart-" when not, so a
        // single list comparison checks order and state together.
        for (const ReactionPreset &p : page->presets())
            rows << p.reactionKey() + (p.isActive() ? "+" : "-");
        return rows;
    }

    QString notice()
    {
        SnackBar *bar = SnackBarHost::of(&ui.window)->current();
        return bar ? bar->text() : QString();
    }

    // Counts what reached the server, refused requests included, which separates a change the
    // server turned down from one the page never sent.
    int upserts() const { return static_cast<int>(server.requests("message.reaction.preset.upsert").size()); }

    ThemedWindow ui { QSize(480, 640) };
    FakeServerEvents events;
    std::shared_ptr<FakeConversationRepository> conversations = std::make_shared<FakeConversationRepository>();
    SignedOutAuth signedOut;
    std::unique_ptr<MessagesProvider> store;
    QPointer<ReactionPresetsScreen> page;
};

TEST_F(ReactionPresetsScreenTest, SwitchingOffStoresAndReloads)
{
    open();
    ASSERT_EQ(page->presets().size(), 8);
    EXPECT_EQ(page->switches().size(), 8);
    EXPECT_EQ(page->presets().first().reactionKey(), QString("thumbs_up"));
    EXPECT_TRUE(page->switches()[1]->isChecked());

    page->switches()[1]->click();
    // The list gives way to the spinner until the reload answers.
    EXPECT_TRUE(page->isSaving());
    // isEmpty() is asked first, so index 1 is not read when the switches are already gone; a
    // switch that is still there has to be disabled.
    EXPECT_TRUE(page->switches().isEmpty() || !page->switches()[1]->isEnabled());
    settle();
    EXPECT_EQ(upserts(), 1);
    // Only the second entry flips; its neighbours show that the reload kept the order and the
    // other states.
    EXPECT_EQ(shown().mid(0, 3), (QStringList { "thumbs_up+", "heart-", "joy+" }));
    EXPECT_FALSE(page->switches()[1]->isChecked());
    EXPECT_TRUE(page->switches()[1]->isEnabled());
    // The default flag stays with the server; the request carries the four fields.
    const QJsonObject sent = server.requests("message.reaction.preset.upsert").first().json.value_or(QJsonObject());
    // QJsonObject gives its keys sorted, hence the alphabetical list. Comparing the whole list
    // also fails on a fifth key.
    EXPECT_EQ(sent.value("payload").toObject().value("preset").toObject().keys(),
        (QStringList { "is_active", "label", "reaction_key", "reaction_value" }));
}

TEST_F(ReactionPresetsScreenTest, AddingAPresetNeedsKeyAndEmoji)
{
    open();
    AppDialog *dialog = page->openAddDialog();
    ASSERT_NE(dialog, nullptr);
    auto *emoji = dialog->findChild<AppTextField *>("presetEmoji");
    auto *key = dialog->findChild<AppTextField *>("presetKey");
    auto *label = dialog->findChild<AppTextField *>("presetLabel");
    emoji->setText(QStringLiteral("☕"));
    // A key of blanks alone counts as missing: the dialog stays open and nothing is sent, although
    // the emoji is filled in.
    key->setText(QStringLiteral("   "));
    dialog->buttons().last()->click();
    EXPECT_TRUE(dialog->isOpen());
    EXPECT_EQ(upserts(), 0);

    // The blanks around the key are cut off on the way, so " coffee " comes back from the reload
    // as "coffee".
    key->setText(QStringLiteral(" coffee "));
    label->setText(QStringLiteral("Coffee break"));
    dialog->buttons().last()->click();
    EXPECT_FALSE(dialog->isOpen());
    settle();
    EXPECT_EQ(upserts(), 1);
    ASSERT_EQ(page->presets().size(), 9);
    EXPECT_EQ(page->presets().last().reactionKey(), QString("coffee"));
    EXPECT_EQ(page->presets().last().label(), QString("Coffee break"));
    EXPECT_FALSE(page->presets().last().isDefault());
}

TEST_F(ReactionPresetsScreenTest, ARefusedChangeShowsTheErrorAndKeepsTheSwitch)
{
    open();
    // Without the right to manage the space the server refuses the palette.
    server.messaging().setPermissions("u-alice", { "space:create_chat" });
    // The permissions were narrowed only after open(), so the palette has loaded normally and the
    // refusal meets the change alone.
    page->switches()[0]->click();
    settle();
    EXPECT_EQ(upserts(), 1);
    EXPECT_FALSE(notice().isEmpty());
    EXPECT_TRUE(notice().contains("permission denied") || notice().contains("Insufficient permissions"))
        << notice().toStdString();
    EXPECT_EQ(SnackBarHost::of(&ui.window)->current()->kind(), SnackBarKind::error);
    ASSERT_EQ(page->switches().size(), 8);
    EXPECT_TRUE(page->switches()[0]->isChecked());
    EXPECT_TRUE(page->switches()[0]->isEnabled());
    // Asks the server's model directly, past client and page, to show that the stored preset is
    // still active and not merely drawn that way.
    EXPECT_EQ(server.messaging()
                  .handle("u-alice", "message.reaction.presets", { { "space_id", "s1" } })
                  .payload.value("presets")
                  .toArray()
                  .first()
                  .toObject()
                  .value("is_active")
                  .toBool(),
        true);
}

TEST_F(ReactionPresetsScreenTest, OneChangeAtATime)
{
    open();
    page->switches()[0]->click();
    EXPECT_TRUE(page->isSaving());
    EXPECT_FALSE(page->addButton()->isEnabled());
    // Called while the first change is still being saved, so it has to be dropped: one upsert in
    // the end, and "heart" stays on.
    page->togglePreset(1);
    EXPECT_EQ(page->openAddDialog(), nullptr);
    settle();
    EXPECT_EQ(upserts(), 1);
    EXPECT_EQ(shown().mid(0, 2), (QStringList { "thumbs_up-", "heart+" }));
}

TEST_F(ReactionPresetsScreenTest, NoStoreOrNoPresetsShowTheDefaultsNote)
{
    // A space the user is not in: the store answers the refusal with an empty list.
    page = new ReactionPresetsScreen(QStringLiteral("s-other"), *store, &ui.window);
    // This page is built by hand because open() is tied to s1. It is not shown; settle() needs
    // only its loading and saving flags.
    settle();
    EXPECT_FALSE(page->errorText().has_value());
    EXPECT_EQ(page->emptyText(), QString("Пресеты не настроены.\nИспользуются пресеты по умолчанию."));
}

class ReactionPresetsScreenshot : public ReactionPresetsScreenTest, public ::testing::WithParamInterface<Brightness>
{
};

TEST_P(ReactionPresetsScreenshot, Page)
{
    open(GetParam());
    QApplication::processEvents();
    // The brightness is part of the file name, so the second run does not overwrite the picture of
    // the first.
    saveScreenshot(
        page, QStringLiteral("reaction_presets_screen_") + (GetParam() == Brightness::dark ? "dark" : "light"));
}

INSTANTIATE_TEST_SUITE_P(Themes, ReactionPresetsScreenshot, ::testing::Values(Brightness::light, Brightness::dark),
    [](const auto &param) { return param.param == Brightness::dark ? std::string("Dark") : std::string("Light"); });

} // namespace
