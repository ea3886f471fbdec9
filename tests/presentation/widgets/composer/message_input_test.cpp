/*
 * Drives a real MessageInput with key events, input-method events, clicks and direct calls, and
 * checks what it hands to its host. The fixture wires the input's callbacks to a ScriptedPane,
 * whose coroutines record a send or an edit after a chosen delay, or throw instead. settle() pumps
 * events and advances a virtual clock, so a test can look at the composer while a send is still in
 * flight. The inputs a test makes one after another share the pane and the drafts; the tray has to
 * be chosen before makeInput(), the pane's delay or failure before the send.
 */
#include "domain/services/draft_service.h"
#include "presentation/providers/attachment_provider.h"
#include "presentation/screens/media/media_routes.h"
#include "presentation/screens/media/open_image_editor.h"
#include "presentation/widgets/attachments/attachment_menu_button.h"
#include "presentation/widgets/attachments/attachment_preview_strip.h"
#include "presentation/widgets/attachments/edit_attachment_preview_strip.h"
#include "presentation/widgets/composer/composer_send_button.h"
#include "presentation/widgets/composer/composer_symbol_button.h"
#include "presentation/widgets/composer/composer_text_field.h"
#include "presentation/widgets/composer/input_bottom_bar.h"
#include "presentation/widgets/composer/message_input.h"
#include "presentation/widgets/composer/message_input_error.h"
#include "presentation/widgets/composer/message_input_send_controller.h"
#include "presentation/widgets/composer/rich_text_editing_controller.h"
#include "presentation/widgets/emoji/emoji_input_panel_body.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "screen_holders.h"
#include "virtual_clock.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct SentMessage
{
    QString text;
    QList<MentionDetail> mentions;
    std::optional<AttachmentEntries> attachments;
};

// What the pane would do: records sends and edits, optionally after a
// while, optionally failing.
struct ScriptedPane
{
    QList<SentMessage> sent;
    QList<MessageInputEdit> edits;
    // Virtual milliseconds before the outcome. It is read when the callback runs, so a test may
    // set it after makeInput(); at 0 the coroutine finishes without suspending.
    qint64 delayMs = 0;
    // Thrown after the delay in place of recording, so a failed call leaves sent and edits as they
    // were. It stays set until a test changes it.
    std::optional<MessageInputError> failWith;
    int editLastCalls = 0;
    int cancelEditCalls = 0;
    int cancelReplyCalls = 0;
};

// The arguments come in by value and so live in the coroutine frame across the delay. The pane is
// a bare pointer and has to outlive a pending send. Recording comes last, so the size of sent
// counts finished sends.
QCoro::Task<> scriptedSend(
    ScriptedPane *pane, QString text, QList<MentionDetail> mentions, std::optional<AttachmentEntries> attachments)
{
    if (pane->delayMs > 0)
        co_await delay(pane->delayMs);
    if (pane->failWith)
        throw *pane->failWith;
    pane->sent.append({ text, mentions, attachments });
}

QCoro::Task<> scriptedEdit(ScriptedPane *pane, MessageInputEdit edit)
{
    if (pane->delayMs > 0)
        co_await delay(pane->delayMs);
    if (pane->failWith)
        throw *pane->failWith;
    pane->edits.append(edit);
}

// A tray whose reservation the test ends when it likes.
class ScriptedTray : public AttachmentProvider
{
public:
    // Plain switches: setting them tells nobody. A test that flips them during a wait has to emit
    // changed() itself.
    bool reserving = false;
    bool ready = false;
    bool failed = false;

    bool hasAttachments() const override { return true; }
    bool hasReserving() const override { return reserving; }
    bool hasFailed() const override { return failed; }
    bool hasReadyAttachments() const override { return ready; }
    // Gives nothing until ready is set, then one map and one local id, which is why the
    // reservation test expects a payload of size 1.
    std::optional<ReadyAttachmentsPayload> getReadyAttachmentsPayload() const override
    {
        if (!ready)
            return std::nullopt;
        ReadyAttachmentsPayload payload;
        payload.maps.append({ { QStringLiteral("file_id"), QStringLiteral("f1") } });
        payload.localIds.append(QStringLiteral("l1"));
        return payload;
    }
};

// The status stays uploading although the file id is already there; OnlyTheSentFilesLeaveTheTray
// expects a file in this state to go out with the message. The strip test relies on the image
// type, because its tile has to offer the edit control.
PendingAttachment readyAttachment(const QString &localId, const QString &fileId)
{
    PendingAttachment attachment;
    attachment.localId = localId;
    attachment.fileName = localId + QStringLiteral(".png");
    attachment.mimeType = QStringLiteral("image/png");
    attachment.size = 10;
    attachment.status = AttachmentUploadStatus::uploading;
    attachment.fileId = fileId;
    attachment.fileKind = QStringLiteral("image");
    return attachment;
}

Message ownMessage(const QString &id, const QString &text)
{
    Message::Fields fields;
    fields.id = id;
    fields.conversationId = QStringLiteral("c1");
    fields.authorId = QStringLiteral("me");
    fields.authorName = QStringLiteral("Я");
    fields.text = text;
    return Message(fields);
}

class MessageInputTest : public ::testing::Test
{
protected:
    // Binds the new input to whatever tray points at now; changing the pointer afterwards does not
    // move an existing input. The input also uses drafts and pane, so it must be gone before the
    // fixture is.
    std::unique_ptr<MessageInput> makeInput(const QString &conversationId = QStringLiteral("c1"))
    {
        // Inputs made in one test share this draft store: text left in one for c1 can come back in
        // the next one for c1.
        MessageInput::Dependencies deps = holders.composer(&drafts);
        deps.media = std::make_shared<MediaRoutes>();
        auto input = std::make_unique<MessageInput>(deps, *tray, inputsFor(conversationId));
        input->resize(600, 200);
        input->show();
        return input;
    }

    // Leaves editingMessage and replyToMessage unset. Handing such inputs to a composer that is
    // editing ends the edit, which is how a test plays the host's part.
    MessageInput::Inputs inputsFor(const QString &conversationId)
    {
        MessageInput::Inputs inputs;
        inputs.conversationId = conversationId;
        ScriptedPane *p = &pane;
        inputs.onSend = [p](QString text, QList<MentionDetail> mentions, std::optional<AttachmentEntries> entries) {
            return scriptedSend(p, std::move(text), std::move(mentions), std::move(entries));
        };
        inputs.onEdit = [p](MessageInputEdit edit) { return scriptedEdit(p, std::move(edit)); };
        inputs.onEditLastMessage = [p] { ++p->editLastCalls; };
        inputs.onCancelEdit = [p] { ++p->cancelEditCalls; };
        inputs.onCancelReply = [p] { ++p->cancelReplyCalls; };
        return inputs;
    }

    // Key by key; QTest's key clicks know only Latin-1 keys.
    void type(MessageInput &input, const QString &text)
    {
        // Goes by UTF-16 unit. A space carries Key_Space; other characters have key code 0 and
        // arrive through the event's text, so Cyrillic works too.
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, ch == QLatin1Char(' ') ? Qt::Key_Space : 0, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(input.textField(), &press);
            QKeyEvent release(
                QEvent::KeyRelease, ch == QLatin1Char(' ') ? Qt::Key_Space : 0, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(input.textField(), &release);
        }
    }

    // Lets queued work run, moves the virtual clock, then lets the results run. The first round
    // matters: a coroutine has to reach its delay before the advance, or the time would pass
    // before its timer is set.
    void settle(qint64 ms = 0)
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        if (ms > 0)
            clock.clock.advance(ms);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    QString notice(QWidget *widget) const
    {
        SnackBar *current = SnackBarHost::of(widget)->current();
        return current ? current->text() : QString();
    }

    // Declared first, so it is in place before the other members are built and outlasts them.
    ScopedVirtualClock clock;
    DraftService drafts;
    // holders takes this by reference in its initialiser, so the bus has to stay declared above
    // it.
    EventBus bus;
    ScreenHolders holders { bus };
    ScriptedPane pane;
    // The composer's tray: an empty one of its own unless a case hands in another.
    AttachmentProvider ownTray;
    AttachmentProvider *tray = &ownTray;
};

// The text ends up as one bold run. Ctrl+B makes the first word bold, the second Ctrl+B does not
// switch it off, and "a " typed at offset 0 has no left neighbour and takes bold from the right
// one. One pair of markers therefore encloses the whole line.
TEST_F(MessageInputTest, CtrlBTypingAndEnterSendBoldMarkdownAndEmptyTheComposerAtOnce)
{
    auto input = makeInput();
    pane.delayMs = 1000;
    input->textField()->setFocus();
    QTest::keyClick(input->textField(), Qt::Key_B, Qt::ControlModifier);
    type(*input, QStringLiteral("жирный"));
    // After bold text a second Ctrl+B keeps bold pending: the text goes on bold.
    QTest::keyClick(input->textField(), Qt::Key_B, Qt::ControlModifier);
    type(*input, QStringLiteral(" текст"));
    QTest::keyClick(input->textField(), Qt::Key_Home);
    type(*input, QStringLiteral("a "));
    QTest::keyClick(input->textField(), Qt::Key_Return);
    settle();

    EXPECT_TRUE(input->controller()->text().isEmpty()) << "emptied before the message leaves";
    EXPECT_TRUE(input->isSending());
    EXPECT_TRUE(pane.sent.isEmpty());
    settle(1000);
    ASSERT_EQ(pane.sent.size(), 1);
    EXPECT_EQ(pane.sent[0].text, QStringLiteral("**a жирный текст**"))
        << "text typed at the start takes the flags after it";
    EXPECT_FALSE(pane.sent[0].attachments.has_value());
    EXPECT_FALSE(input->isSending());
    // A sent text must not stay behind as the draft of c1, or it would come back when the
    // conversation is opened again.
    EXPECT_FALSE(drafts.getDraft(QStringLiteral("c1")).has_value());
}

TEST_F(MessageInputTest, WhitespaceSendsNothingAndTooLongTextIsRefusedWithTheNumbers)
{
    struct Case
    {
        const char *name;
        QString text;
        int sends;
        QString notice;
        bool sendEnabled;
    };
    const std::vector<Case> cases {
        { "spaces and line feeds", QStringLiteral("  \n  "), 0, QString(), false },
        { "4000 characters", QString(4000, QLatin1Char('a')), 1, QString(), true },
        { "4001 characters", QString(4001, QLatin1Char('a')), 0,
            QStringLiteral("Сообщение слишком длинное (4001/4000 символов)"), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pane.sent.clear();
        auto input = makeInput();
        input->controller()->setValue({ c.text, EditorSelection::collapsed(int(c.text.size())), 0 });
        settle();
        EXPECT_EQ(input->bottomBar()->sendButton()->isEnabled(), c.sendEnabled);
        // Called directly because two cases leave the button disabled: the refusal has to hold in
        // send() itself, not just in the button.
        auto task = input->send();
        settle();
        EXPECT_EQ(pane.sent.size(), c.sends);
        if (!c.notice.isEmpty()) {
            EXPECT_EQ(notice(input.get()), c.notice);
        }
        if (c.sends == 0) {
            EXPECT_EQ(input->controller()->text(), c.text) << "nothing is lost";
        }
    }
}

TEST_F(MessageInputTest, BoldCountsTowardsTheLimit)
{
    auto input = makeInput();
    // 5 + 3994 = 3999 characters, one short of the limit. Bold on "word", offsets 0 to 4 without
    // the space, adds two pairs of asterisks: 3999 + 4 = 4003, which is over 4000. What counts is
    // the length of the markdown, not of the visible text.
    const QString text = QStringLiteral("word ") + QString(3994, QLatin1Char('a'));
    input->controller()->setValue({ text, { 0, 4 }, 0 });
    input->controller()->toggleFormat(FormatFlag::bold);
    settle();
    EXPECT_EQ(text.size(), 3999);
    EXPECT_EQ(input->messageLength(), 4003);
    EXPECT_FALSE(input->bottomBar()->sendButton()->isEnabled());
}

// Two waits are told apart. With text the limit is 500 ms, so a file ready at 300 ms goes along;
// without text it is 2000 ms, and a file ready at 1500 ms still makes it. In the middle case
// nothing becomes ready, and the message stays in the composer rather than going out without its
// file.
TEST_F(MessageInputTest, ReservationsAreAwaitedBrieflyAndOnlyReadyFilesGo)
{
    struct Case
    {
        const char *name;
        QString text;
        qint64 readyAfterMs; // -1: never within the wait
        qint64 advanceMs;
        int sends;
        bool withAttachment;
        QString notice;
    };
    const std::vector<Case> cases {
        { "text waits up to 500 ms and goes with the ready file", QStringLiteral("hi"), 300, 600, 1, true, {} },
        { "text with nothing ready keeps the text", QStringLiteral("hi"), -1, 600, 0, false,
            QStringLiteral("Файлы подготавливаются, подождите...") },
        { "a file alone waits up to 2000 ms", QString(), 1500, 2100, 1, true, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pane.sent.clear();
        auto scripted = std::make_unique<ScriptedTray>();
        scripted->reserving = true;
        tray = scripted.get();
        auto input = makeInput();
        // Set even when empty: the second case leaves "hi" in the composer of c1, and its draft
        // would otherwise turn the file-alone case into one with text.
        input->controller()->setValue({ c.text, EditorSelection::collapsed(int(c.text.size())), 0 });
        if (c.readyAfterMs >= 0) {
            ScriptedTray *raw = scripted.get();
            Timer::singleShot(c.readyAfterMs, raw, [raw] {
                // Both switches change before the signal, so a listener that reads the tray at
                // once sees a finished reservation with a ready file.
                raw->reserving = false;
                raw->ready = true;
                emit raw->changed();
            });
        }
        auto task = input->send();
        settle(c.advanceMs);
        settle(100);
        ASSERT_EQ(pane.sent.size(), c.sends);
        if (c.sends == 1) {
            EXPECT_EQ(pane.sent[0].text, c.text);
            ASSERT_TRUE(pane.sent[0].attachments.has_value());
            EXPECT_EQ(pane.sent[0].attachments->size(), 1);
        } else {
            EXPECT_EQ(input->controller()->text(), c.text);
            EXPECT_EQ(notice(input.get()), c.notice);
        }
        // The input refers to the scripted tray, so it goes first, and the fixture's pointer is
        // turned back before that tray is destroyed.
        input.reset();
        tray = &ownTray;
    }
}

// File a is in the tray when the send starts; b arrives 100 ms into a send of 500 ms. After
// success b has to be left, so the tray loses what was sent and is not simply emptied.
TEST_F(MessageInputTest, OnlyTheSentFilesLeaveTheTray)
{
    auto realTray = std::make_unique<AttachmentProvider>();
    realTray->appendAttachment(readyAttachment(QStringLiteral("a"), QStringLiteral("fa")));
    tray = realTray.get();
    pane.delayMs = 500;
    auto input = makeInput();
    input->controller()->setValue({ QStringLiteral("files"), EditorSelection::collapsed(5), 0 });
    auto task = input->send();
    settle(100);
    // Added while the send runs: not part of this message.
    realTray->appendAttachment(readyAttachment(QStringLiteral("b"), QStringLiteral("fb")));
    settle(500);
    ASSERT_EQ(pane.sent.size(), 1);
    ASSERT_EQ(realTray->attachments().size(), 1);
    EXPECT_EQ(realTray->attachments()[0].localId, QStringLiteral("b"));
}

// Both cases fail with the same message and differ in the second argument of the error. If the
// store kept the message, putting the text back as well would leave it in two places.
TEST_F(MessageInputTest, AFailedSendGivesTheTextBackUnlessTheStoreKeptItForRetry)
{
    struct Case
    {
        const char *name;
        bool keptForRetry;
        QString composerAfter;
    };
    const std::vector<Case> cases {
        { "nothing kept: the text comes back", false, QStringLiteral("**важно**") },
        { "a failed row to retry: the composer stays empty", true, QString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pane.failWith = MessageInputError(QStringLiteral("Cannot create chat: space context missing"), c.keptForRetry);
        auto input = makeInput();
        input->controller()->loadFromMarkdown(QStringLiteral("**важно**"));
        auto task = input->send();
        settle();
        EXPECT_EQ(input->controller()->toMarkdown(), c.composerAfter);
        EXPECT_EQ(notice(input.get()), QStringLiteral("Ошибка: Cannot create chat: space context missing"));
        EXPECT_FALSE(input->isSending());
    }
}

// One input goes from draft to edit and back through setInputs(). The draft is put aside when the
// edit begins, and inputs without an editingMessage bring it back.
TEST_F(MessageInputTest, EditingLoadsTheMessageSavesItAndBringsTheDraftBack)
{
    auto input = makeInput();
    type(*input, QStringLiteral("черновик"));
    MessageInput::Inputs editing = inputsFor(QStringLiteral("c1"));
    editing.editingMessage = ownMessage(QStringLiteral("m1"), QStringLiteral("*старый*"));
    input->setInputs(editing);
    EXPECT_EQ(input->controller()->text(), QStringLiteral("старый"));
    EXPECT_EQ(input->hintText(), QStringLiteral("Редактирование сообщения..."));

    input->textField()->setFocus();
    QTest::keyClick(input->textField(), Qt::Key_End);
    type(*input, QStringLiteral("!"));
    QTest::keyClick(input->textField(), Qt::Key_Return);
    settle();
    ASSERT_EQ(pane.edits.size(), 1);
    EXPECT_EQ(pane.edits[0].text, QStringLiteral("*старый!*")) << "typing after italic continues it";
    EXPECT_FALSE(pane.edits[0].attachmentsChanged);
    EXPECT_FALSE(pane.edits[0].attachments.has_value());
    // A saved edit also ends through onCancelEdit: the host is asked to leave the edit, and the
    // test then does so with plain inputs.
    EXPECT_EQ(pane.cancelEditCalls, 1);

    input->setInputs(inputsFor(QStringLiteral("c1")));
    EXPECT_EQ(input->controller()->text(), QStringLiteral("черновик"));
}

// The order matters: the GIF is chosen, the edit begins, then its loaded text is cleared. The GIF
// does not count as content of the edit, so nothing is left to save.
TEST_F(MessageInputTest, AnEditLeftWithNothingIsRefused)
{
    auto input = makeInput();
    MessageInput::Inputs editing = inputsFor(QStringLiteral("c1"));
    editing.editingMessage = ownMessage(QStringLiteral("m1"), QStringLiteral("текст"));
    // A GIF chosen before the edit makes the send go on to the edit's own check.
    input->selectMeme(MemeAttachment({ QStringLiteral("gif1") }));
    input->setInputs(editing);
    input->controller()->clear();
    auto task = input->send();
    settle();
    EXPECT_TRUE(pane.edits.isEmpty());
    EXPECT_EQ(notice(input.get()), QStringLiteral("Сообщение должно содержать текст или вложения"));
    EXPECT_FALSE(input->isSending());
}

TEST_F(MessageInputTest, StripsShowTheTrayTheChosenGifsAndWhatAnEditKeeps)
{
    AttachmentProvider realTray;
    tray = &realTray;
    realTray.appendAttachment(readyAttachment(QStringLiteral("l1"), QStringLiteral("f1")));
    auto input = makeInput();
    // A failed assertion returns from this lambda alone, and the test goes on after it. Deferred
    // deletes are sent by hand because processEvents() does not deliver them without a running
    // event loop, and removed tiles would live on.
    const auto click = [](QWidget *control) {
        ASSERT_NE(control, nullptr);
        QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, control->rect().center());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };

    // The pending strip follows the tray; an image offers the editor.
    ASSERT_EQ(input->pendingStrip()->tiles().size(), 1);
    QWidget *edit = input->pendingStrip()->tiles().first()->findChild<QWidget *>(QStringLiteral("editControl"));
    ASSERT_NE(edit, nullptr);
    EXPECT_FALSE(edit->isHidden());
    EXPECT_TRUE(input->attachButton()->isVisibleTo(input.get()));
    realTray.appendAttachment(readyAttachment(QStringLiteral("l2"), QStringLiteral("f2")));
    settle();
    ASSERT_EQ(input->pendingStrip()->tiles().size(), 2);
    click(input->pendingStrip()->tiles().first()->findChild<QWidget *>(QStringLiteral("removeControl")));
    settle();
    ASSERT_EQ(realTray.attachments().size(), 1);
    EXPECT_EQ(realTray.attachments().first().localId, QStringLiteral("l2"));

    // GIFs chosen for the next message show beside it and leave by their item id.
    MemeAttachment::Fields gif;
    gif.itemId = QStringLiteral("gif-1");
    input->selectMeme(MemeAttachment(gif));
    settle();
    ASSERT_EQ(input->memeStrip()->tiles().size(), 1);
    click(input->memeStrip()->tiles().first()->findChild<QWidget *>(QStringLiteral("removeControl")));
    settle();
    EXPECT_TRUE(input->pendingMemes().isEmpty());
    EXPECT_TRUE(input->memeStrip()->tiles().isEmpty());

    // While editing: the tray is cleared and hidden, the kept files show, and removing one marks the change.
    Message::Fields kept;
    kept.id = QStringLiteral("m1");
    kept.conversationId = QStringLiteral("c1");
    kept.authorId = QStringLiteral("me");
    kept.text = QStringLiteral("с файлом");
    kept.attachments = { FileAttachment({ QStringLiteral("f9"), QStringLiteral("отчёт.pdf"),
                             QStringLiteral("application/pdf"), 2048, QStringLiteral("document") }),
        FileAttachment({ QStringLiteral("f10"), QStringLiteral("смета.pdf"), QStringLiteral("application/pdf"), 4096,
            QStringLiteral("document") }) };
    MessageInput::Inputs editing = inputsFor(QStringLiteral("c1"));
    editing.editingMessage = Message(kept);
    input->setInputs(editing);
    settle();
    EXPECT_TRUE(input->pendingStrip()->tiles().isEmpty());
    EXPECT_FALSE(input->attachButton()->isVisibleTo(input.get()));
    ASSERT_EQ(input->keptStrip()->tiles().size(), 2);
    click(input->keptStrip()->tiles().first()->findChild<QWidget *>(QStringLiteral("removeControl")));
    settle();
    ASSERT_EQ(input->keptStrip()->tiles().size(), 1);
    // The text is unchanged; dropping f9 is the whole edit.
    auto task = input->send();
    settle();
    ASSERT_EQ(pane.edits.size(), 1);
    EXPECT_TRUE(pane.edits[0].attachmentsChanged);
    ASSERT_TRUE(pane.edits[0].fileAttachments.has_value());
    // The edit carries the full list that remains, here f10 alone, and not the difference.
    ASSERT_EQ(pane.edits[0].fileAttachments->size(), 1);
    EXPECT_EQ(pane.edits[0].fileAttachments->first().fileId(), QStringLiteral("f10"));
    tray = &ownTray;
}

// Escape closes the open emoji panel before it cancels the edit or the reply,
// typed in the field or inside the panel, and the field has the focus after.
TEST_F(MessageInputTest, EscapeClosesTheEmojiPanelFirstAndTheFieldTakesTheFocus)
{
    auto input = makeInput();
    MessageInput::Inputs editing = inputsFor(QStringLiteral("c1"));
    // An edit and a reply are both set, so an Escape that slipped past the panel would show in one
    // of the counters.
    editing.editingMessage = ownMessage(QStringLiteral("m1"), QStringLiteral("текст"));
    editing.replyToMessage = ownMessage(QStringLiteral("m0"), QStringLiteral("вопрос"));
    input->setInputs(editing);
    input->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(input.get()));
    const struct
    {
        const char *name;
        // Looked up when called: the panel does not exist until the emoji button is clicked, and
        // the second pass gets a new one.
        std::function<QWidget *()> focusInPanel; // none: the field keeps the focus
    } cases[] = {
        { "in the field", {} },
        { "in the panel's search field", [&]() -> QWidget * { return input->emojiPanel()->searchField(); } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        input->textField()->setFocus();
        QWidget *emoji = input->bottomBar()->emojiButton();
        QTest::mouseClick(emoji, Qt::LeftButton, Qt::NoModifier, emoji->rect().center());
        settle();
        ASSERT_TRUE(input->isMediaPanelOpen());
        ASSERT_NE(input->emojiPanel(), nullptr);
        if (c.focusInPanel)
            c.focusInPanel()->setFocus();
        else
            EXPECT_EQ(QApplication::focusWidget(), input->textField());

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        settle();
        EXPECT_FALSE(input->isMediaPanelOpen());
        EXPECT_EQ(input->mediaPanel(), nullptr);
        EXPECT_EQ(QApplication::focusWidget(), input->textField());
        EXPECT_EQ(pane.cancelEditCalls, 0);
        EXPECT_EQ(pane.cancelReplyCalls, 0);
    }

    // With the panel closed, Escape goes back to cancelling the edit.
    QTest::keyClick(input->textField(), Qt::Key_Escape);
    EXPECT_EQ(pane.cancelEditCalls, 1);
    // With both set, the edit is cancelled first and the reply stays.
    EXPECT_EQ(pane.cancelReplyCalls, 0);
}

// A single space already makes the composer non-empty for this purpose: the second Up leaves the
// counter at 1.
TEST_F(MessageInputTest, UpInAnEmptyComposerEditsTheLastMessage)
{
    auto input = makeInput();
    QTest::keyClick(input->textField(), Qt::Key_Up);
    EXPECT_EQ(pane.editLastCalls, 1);
    type(*input, QStringLiteral(" "));
    QTest::keyClick(input->textField(), Qt::Key_Up);
    EXPECT_EQ(pane.editLastCalls, 1);
}

// Leaving a conversation is played by destroying the input at the end of its block, so the draft
// must be in the store by then. Drafts are kept by conversation id and with their markers: c2
// starts empty, c1 gets bold and code back.
TEST_F(MessageInputTest, DraftsSurviveSwitchingWithTheirFormattingAndNotSignOut)
{
    {
        auto input = makeInput(QStringLiteral("c1"));
        input->controller()->loadFromMarkdown(QStringLiteral("**жирный** и `код`"));
    }
    {
        auto other = makeInput(QStringLiteral("c2"));
        EXPECT_TRUE(other->controller()->text().isEmpty());
    }
    {
        auto back = makeInput(QStringLiteral("c1"));
        EXPECT_EQ(back->controller()->toMarkdown(), QStringLiteral("**жирный** и `код`"));
    }
    drafts.clear(); // what sign-out does
    auto afterSignOut = makeInput(QStringLiteral("c1"));
    EXPECT_TRUE(afterSignOut->controller()->text().isEmpty());
}

// Text still being composed stays out of the controller: "при" changes neither text nor flags,
// though isComposing() is true. Return at that point belongs to the composition and must not send.
TEST_F(MessageInputTest, APreeditInsideBoldChangesNothingUntilCommittedAndEnterDoesNotSend)
{
    auto input = makeInput();
    input->textField()->setFocus();
    QTest::keyClick(input->textField(), Qt::Key_B, Qt::ControlModifier);
    type(*input, QStringLiteral("ab"));
    const QString markdown = input->controller()->toMarkdown();
    const QList<int> formats = input->controller()->formats();

    QInputMethodEvent preedit(QStringLiteral("при"), {});
    QCoreApplication::sendEvent(input->textField(), &preedit);
    EXPECT_EQ(input->controller()->text(), QStringLiteral("ab"));
    EXPECT_EQ(input->controller()->formats(), formats);
    EXPECT_EQ(input->controller()->toMarkdown(), markdown);
    EXPECT_TRUE(input->controller()->value().isComposing());

    QTest::keyClick(input->textField(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(pane.sent.isEmpty());

    // The commit replaces the preedit, so "при" does not remain in front of "привет", and the new
    // text takes bold from the b before it.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("привет"));
    QCoreApplication::sendEvent(input->textField(), &commit);
    EXPECT_EQ(input->controller()->toMarkdown(), QStringLiteral("**abпривет**"));
}

TEST(MessageInputSendControllerTest, PayloadsKeepTheirShape)
{
    // The fields are given by position. The two numbers differ so that a height taken from the
    // wrong one would show as 10.
    const AttachmentEntries memes = MessageInputSendController::buildMemePayload({ MemeAttachment(
        { QStringLiteral("i1"), QString(), MemeContentType::sticker, QStringLiteral("tenor"), QStringLiteral("кот"),
            QStringLiteral("https://o"), QStringLiteral("https://t"), 10, 20, QStringLiteral("image/webp") }) });
    ASSERT_EQ(memes.size(), 1);
    EXPECT_EQ(memes[0].value("type").toString(), QStringLiteral("meme"));
    EXPECT_EQ(memes[0].value("content_type").toString(), QStringLiteral("sticker"));
    EXPECT_EQ(memes[0].value("height").toInt(), 20);
    // The first argument says whether attachments changed. Unchanged gives no value; changed with
    // nothing left gives a list that is present and empty, so an edit that removed everything is
    // not mistaken for one that touched nothing.
    EXPECT_FALSE(MessageInputSendController::buildEditAttachmentsPayload(false, {}, {}).has_value());
    EXPECT_EQ(MessageInputSendController::buildEditAttachmentsPayload(true, {}, {}), AttachmentEntries {});
}

} // namespace
