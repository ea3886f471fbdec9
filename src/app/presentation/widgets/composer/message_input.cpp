/*
 * Draws and runs the message composer: a framed rich text field with context bar, attachment
 * strips, toolbar, media panel, and floating mention and slash lists. State lives in the
 * controller, the tray, the inputs and a few flags; most changes end in refresh(), which pushes
 * all of it to the views again. User edits go first to the mention logic, then to the slash logic,
 * which depends on it. send() and the command forms are coroutines that can outlive the widget, so
 * they check a QPointer after waiting. Drafts are saved when an edit starts or the widget goes,
 * and restored when an edit ends.
 */
#include "presentation/widgets/composer/message_input.h"

#include "core/async/task_launcher.h"
#include "core/time/clock.h"
#include "domain/outgoing/message_checks.h"
#include "domain/services/draft_service.h"
#include "presentation/navigation/media_navigator.h"
#include "presentation/providers/attachment_provider.h"
#include "presentation/providers/chat_settings_provider.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/integration_bots_provider.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/attachments/attachment_menu_button.h"
#include "presentation/widgets/attachments/attachment_preview_strip.h"
#include "presentation/widgets/attachments/edit_attachment_preview_strip.h"
#include "presentation/widgets/attachments/video_input_availability.h"
#include "presentation/widgets/bot_content/slash_command_forms.h"
#include "presentation/widgets/bot_content/slash_command_picker.h"
#include "presentation/widgets/composer/composer_text_field.h"
#include "presentation/widgets/composer/input_bottom_bar.h"
#include "presentation/widgets/composer/input_context_bar.h"
#include "presentation/widgets/composer/mention_picker_overlay.h"
#include "presentation/widgets/composer/mention_suggestion_picker.h"
#include "presentation/widgets/composer/message_input_attachment_mixin.h"
#include "presentation/widgets/composer/message_input_draft_controller.h"
#include "presentation/widgets/composer/message_input_error.h"
#include "presentation/widgets/composer/message_input_formatting_actions.h"
#include "presentation/widgets/composer/message_input_keyboard_handler.h"
#include "presentation/widgets/composer/message_input_mentions.h"
#include "presentation/widgets/composer/message_input_send_controller.h"
#include "presentation/widgets/composer/message_input_slash_controller.h"
#include "presentation/widgets/composer/rich_text_editing_controller.h"
#include "presentation/widgets/emoji/emoji_input_panel_body.h"
#include "presentation/widgets/media_picker/media_picker_panel.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "theme/theme_controller.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kInputFrameRadius = 12;
// Geometry of the slash list, used in syncSlashOverlay(). A frame under 600 px gives its own width
// to the list with no shift; from 600 px up the list is 520 px wide and starts 12 px in, so it
// ends 532 px from the frame's left edge.
constexpr int kInputSlashWideWidth = 520;
constexpr int kInputSlashNarrowBelow = 600;
constexpr int kInputSlashShift = 12;
constexpr int kInputOverlayGap = 4;
constexpr QRgb kInputTeal = 0xFF2BA9B3;

// The framed part: rounded, teal border with a soft glow while the field has
// the focus.
class MessageInputFrame : public QWidget
{
public:
    using QWidget::QWidget;
    void setFocused(bool focused)
    {
        if (_focused == focused)
            return;
        _focused = focused;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppThemeData &theme = ThemeController::of(this).current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset leaves room for the strokes, which are centred on their outlines. In a widget
        // 100 px wide the box runs from 2 to 98, and its 1.5 px border covers 1.25 to 2.75 on the
        // left, so it is not clipped.
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        // The glow comes before the fill and the border, which cover its inner half. Only the part
        // outside the border stays visible as a soft ring.
        if (_focused) {
            QColor glow(kInputTeal);
            // Building a QColor from a QRgb drops the alpha and makes it opaque, so the
            // transparency has to be set separately.
            glow.setAlphaF(0.15);
            painter.setPen(QPen(glow, 4));
            painter.drawRoundedRect(box.adjusted(-1, -1, 1, 1), kInputFrameRadius + 1, kInputFrameRadius + 1);
        }
        painter.setBrush(theme.appColors.surfaceMuted);
        painter.setPen(QPen(_focused ? QColor(kInputTeal) : theme.colorScheme.outline, 1.5));
        painter.drawRoundedRect(box, kInputFrameRadius, kInputFrameRadius);
    }

private:
    bool _focused = false;
};

} // namespace

MessageInput::MessageInput(Dependencies dependencies, AttachmentProvider &tray, Inputs inputs, QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(dependencies))
    , _tray(tray)
    , _inputs(std::move(inputs))
    , _controller(new RichTextEditingController(this))
    , _slash(std::make_unique<MessageInputSlashController>())
{
    // The mention logic must exist before buildViews(), which hands it to the overlay and connects
    // to its signals. The space is asked for through a callback, so a later change of space is
    // seen.
    _mentions = new MessageInputMentionsMixin(
        _controller, &_deps.messages,
        [conversations = &_deps.conversations]() -> std::optional<QString> { return conversations->currentSpaceId(); },
        this);
    MessageInputAttachmentMixin::Host host;
    // These callbacks read the composer's members at the moment of use. An attachment action
    // started after setInputs() therefore sees the new conversation and edit state, not the ones
    // from construction.
    host.tray = [this]() -> AttachmentProvider * { return &_tray; };
    host.conversationId = [this] { return _inputs.conversationId; };
    host.isEditing = [this] { return _inputs.editingMessage.has_value(); };
    host.conversations = &_deps.conversations;
    host.spaces = &_deps.spaces;
    host.media = _deps.media;
    _attachmentActions = new MessageInputAttachmentMixin(this, std::move(host), _deps.attachmentPlatform);
    // The views come before any text is loaded, because a change in the controller runs refresh(),
    // and that uses the field, the bars and the strips.
    buildViews();
    if (_inputs.editingMessage)
        loadEditingMessage();
    else
        restoreDraft();
    // The caret starts at the end, so a format chosen before typing applies.
    if (!_controller->selection().isValid()) {
        const int end = static_cast<int>(_controller->text().size());
        _controller->setValue({ _controller->text(), EditorSelection::collapsed(end), 0 });
    }
    _trayConnection = connect(&_tray, &AttachmentProvider::changed, this, [this] { refresh(); });
    refresh();
    // After the first frame: the tray takes the space's maximum and the
    // command list is fetched once.
    QPointer<MessageInput> self(this);
    Timer::singleShot(0, this, [self] {
        // A composer that is hidden at this moment skips both steps but gets later chances:
        // setInputs() syncs the limit again, and onUserTextChanged() passes on the same prefetch.
        if (!self || !self->isVisible())
            return;
        self->_attachmentActions->syncAttachmentLimitFromCurrentSpace();
        self->prefetchSlashCommands(false);
    });
}

MessageInput::~MessageInput()
{
    // The text of an unfinished edit is not stored. It would replace the conversation's own draft,
    // which setInputs() saved when the edit began. The controller is a child object, so it still
    // exists in this destructor body.
    if (!_inputs.editingMessage)
        saveDraft(_inputs.conversationId);
    // The tray is not owned here and may signal later. Without this the connection would last
    // until the QObject base is destroyed, when members used by refresh() are already gone.
    if (_trayConnection)
        disconnect(_trayConnection);
}

// Creates each view once and wires it up; refresh() later only feeds them. The order matters: the
// strips and bars need the frame, the formatting actions need the field, and the signals that lead
// to refresh() are connected at the end.
void MessageInput::buildViews()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 0, 16, 16);
    outer->setSpacing(0);

    auto *frame = new MessageInputFrame(this);
    _frame = frame;
    auto *column = new QVBoxLayout(_frame);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(0);

    _contextBar = new InputContextBar(_frame);
    column->addWidget(_contextBar);

    buildStrips(column);

    _field = new ComposerTextField(*_controller, _frame);
    column->addWidget(_field);

    _bottomBar = new InputBottomBar(_frame);
    column->addWidget(_bottomBar);
    outer->addWidget(_frame);
    buildAttachButton();

    // The media panel goes below the frame while it is open (syncMediaPanel).

    _formatting
        = std::make_unique<MessageInputFormattingActions>(*_controller, _field, FormattingTextEdits::standard());
    MessageInputKeyboardHandler::wrapWithFormattingShortcuts(*_field, _formatting->shortcutCommands());

    // The key inputs are collected anew for each key press, so the handler works with the current
    // edit, reply target, tray and callbacks even after setInputs() has replaced them.
    _field->setKeyHandler([this](const QKeyEvent &event) {
        MessageInputKeyInputs keys;
        keys.controller = _controller;
        keys.chatSettings = &_deps.chatSettings;
        keys.hasAttachments = _tray.hasAttachments();
        keys.isEditing = _inputs.editingMessage.has_value();
        keys.hasReplyTarget = _inputs.replyToMessage.has_value();
        keys.mediaPanelOpen = _mediaPanelOpen;
        keys.closeMediaPanel = [this] { closeMediaPanel(); };
        keys.onCancelEdit = _inputs.onCancelEdit;
        keys.onCancelReply = _inputs.onCancelReply;
        keys.onEditLastMessage = _inputs.onEditLastMessage;
        keys.send = [this] { launchTask(this, send(), "send"); };
        keys.pasteImage
            = [this] { launchTask(this, _attachmentActions->handlePasteFromClipboard(), "paste from clipboard"); };
        keys.mentionKeyHandler = [this](const QKeyEvent &key) {
            return _mentions->handleMentionKeyEvent(key) == MessageInputMentionsMixin::KeyResult::handled
                ? KeyEventResult::handled
                : KeyEventResult::ignored;
        };
        keys.slashKeyHandler = [this](const QKeyEvent &key) {
            return handleSlashKeyEvent(key) ? KeyEventResult::handled : KeyEventResult::ignored;
        };
        return MessageInputKeyboardHandler::handleKeyEvent(event, keys);
    });

    _mentionOverlay = new MentionPickerOverlay(_frame, _field, _mentions, &_deps.messages, &_deps.images, this);
    // Both lists follow the mention state, because an active mention query hides the slash list.
    // Refreshing only the mention overlay would leave the two open on top of each other.
    connect(_mentions, &MessageInputMentionsMixin::changed, this, [this] {
        _mentionOverlay->refresh();
        syncSlashOverlay();
    });
    connect(_mentions, &MessageInputMentionsMixin::focusFieldRequested, this, [this] { _field->setFocus(); });
    connect(&_deps.messages, &MessagesProvider::changed, this, [this] { _mentionOverlay->refresh(); });

    _slashPicker = new SlashCommandPicker([this](const SlashCommand &command) { selectSlashCommand(command); },
        [this](int row) {
            if (_slash->highlight(row))
                syncSlashOverlay();
        },
        this);
    _slashPicker->hide();
    // Commands load in the background. This redraws an open list when the loading state, the error
    // or the commands change.
    connect(&_deps.bots, &IntegrationBotsProvider::changed, this, [this] { syncSlashOverlay(); });

    // Connected last, when every view that refresh() touches exists. The controller's own signal
    // leads only to refresh(); the field's userTextChanged also drives the mention and slash
    // queries.
    connect(_controller, &RichTextEditingController::changed, this, [this] { refresh(); });
    connect(_field, &ComposerTextField::userTextChanged, this, [this] { onUserTextChanged(); });
    _field->installEventFilter(this);
    ThemeController::follow(this, [this] { _frame->update(); });
}

bool MessageInput::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _field) {
        if (event->type() == QEvent::FocusOut) {
            // The cast holds because buildViews() stores a MessageInputFrame in _frame. That class
            // has no Q_OBJECT macro, so qobject_cast is not an option.
            static_cast<MessageInputFrame *>(_frame)->setFocused(false);
            // Losing the focus ends a mention query, except while the pointer is in the picker.
            // Otherwise a press on a suggestion could close the list before the row's click is
            // handled.
            if (_mentions->isQueryActive() && !_mentionOverlay->isPointerInPicker()) {
                _mentions->closeMentions();
                refresh();
            }
        } else if (event->type() == QEvent::FocusIn) {
            static_cast<MessageInputFrame *>(_frame)->setFocused(true);
            // The field and the media panel are not used side by side: going back to the text
            // closes the panel.
            if (_mediaPanelOpen)
                closeMediaPanel();
        }
    }
    // The filter only observes. Passing the event on lets the field still do its own focus
    // handling, such as showing the caret.
    return QWidget::eventFilter(watched, event);
}

// Escape from inside the media panel (its search field, its grid) or the
// bottom bar reaches here unhandled: the panel closes and typing goes on in
// the field.
void MessageInput::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && _mediaPanelOpen) {
        closeMediaPanel();
        _field->setFocus();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The floating lists are placed by hand against the frame, not by a layout, so they must be
// updated here. If the frame shrinks from 620 to 590 px, the slash list goes from 520 px to the
// full 590.
void MessageInput::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _mentionOverlay->refresh();
    syncSlashOverlay();
}

// Takes a whole new set of inputs and acts on what differs from the old one. Edits and replies are
// compared by message id, so a fresh copy of the same message does not overwrite what the user has
// typed.
void MessageInput::setInputs(Inputs inputs)
{
    const std::optional<Message> previousEdit = _inputs.editingMessage;
    const std::optional<Message> previousReply = _inputs.replyToMessage;
    const QString previousConversation = _inputs.conversationId;
    _inputs = std::move(inputs);

    const auto editId = [](const std::optional<Message> &message) {
        return message ? std::optional<QString>(message->id()) : std::nullopt;
    };
    if (editId(previousEdit) != editId(_inputs.editingMessage)) {
        // Files in the tray belong to the mode being left, so they are dropped both on entering
        // and on leaving an edit.
        _tray.clear();
        if (!_inputs.editingMessage) {
            // Everything from the edit is emptied before the draft is restored. restoreDraft()
            // changes nothing when there is no draft, and skips blank text, so the edited message
            // would otherwise stay in the field.
            _controller->clear();
            _mentions->setMentionDetails({});
            _editFileAttachments.clear();
            _editMemeAttachments.clear();
            _attachmentsChanged = false;
            restoreDraft();
        } else {
            // Saved before loadEditingMessage() replaces the text, and under the old conversation
            // id, since _inputs already holds the new one. When going from one edit straight to
            // another the field holds edit text, which is no draft, so nothing is saved.
            if (!previousEdit)
                saveDraft(previousConversation);
            loadEditingMessage();
            _field->setFocus();
        }
    }
    const auto replyId = editId;
    // Only a new reply target moves the focus to the field. Cancelling a reply, or receiving the
    // same target again, leaves the focus where it is.
    if (_inputs.replyToMessage && replyId(previousReply) != replyId(_inputs.replyToMessage))
        _field->setFocus();
    _attachmentActions->syncAttachmentLimitFromCurrentSpace();
    refresh();
}

QCoro::Task<> MessageInput::pickFiles()
{
    return _attachmentActions->handlePickFiles();
}

QCoro::Task<> MessageInput::pickPhotos()
{
    return _attachmentActions->handlePickPhotos();
}

QCoro::Task<> MessageInput::takePhoto()
{
    return _attachmentActions->handleTakePhoto();
}

QCoro::Task<> MessageInput::retryAttachment(QString localId)
{
    return _attachmentActions->retryAttachment(std::move(localId));
}

QCoro::Task<> MessageInput::editImageAttachment(QString localId)
{
    return _attachmentActions->handleEditImageAttachment(std::move(localId));
}

// Pending files, GIFs chosen for the next message, and what an edit keeps.
void MessageInput::buildStrips(QVBoxLayout *column)
{
    QPointer<MessageInput> self(this);
    AttachmentPreviewStrip::Callbacks pending;
    // No refresh() here, unlike in the other strips: the tray has its own changed signal, which
    // the constructor ties to refresh().
    pending.onRemove = [self](const QString &localId) {
        if (self)
            self->_tray.removeAttachment(localId);
    };
    pending.onRetry = [self](const QString &localId) {
        if (!self)
            return;
        launchTask(self, self->retryAttachment(localId), "retry attachment");
    };
    // The edit control shows only where an image editor can be opened.
    if (_deps.media && _deps.media->canEditImages())
        pending.onEdit = [self](const QString &localId) {
            if (!self)
                return;
            launchTask(self, self->editImageAttachment(localId), "edit image attachment");
        };
    _pendingStrip = new AttachmentPreviewStrip(std::move(pending), _frame);
    column->addWidget(_pendingStrip);

    EditAttachmentPreviewStrip::Callbacks chosen;
    // syncStrips() gives this strip only GIFs and no files, so there is nothing to remove here.
    chosen.onRemoveFile = [](const QString &) {};
    chosen.onRemoveMeme = [self](const QString &itemId) {
        if (!self)
            return;
        // Removal goes by item id and drops each match, so a GIF chosen twice disappears from the
        // list in one step.
        self->_pendingMemes.removeIf([&](const MemeAttachment &meme) { return meme.itemId() == itemId; });
        self->refresh();
    };
    _memeStrip = new EditAttachmentPreviewStrip(&_deps.images, std::move(chosen), _frame);
    column->addWidget(_memeStrip);

    EditAttachmentPreviewStrip::Callbacks kept;
    kept.onRemoveFile = [self](const QString &fileId) {
        if (!self)
            return;
        self->_editFileAttachments.removeIf([&](const FileAttachment &file) { return file.fileId() == fileId; });
        // Records that the edit no longer has the message's original attachments. Without it
        // send() would leave the shortened lists out of the edit.
        self->_attachmentsChanged = true;
        self->refresh();
    };
    kept.onRemoveMeme = [self](const QString &identity) {
        if (!self)
            return;
        self->_editMemeAttachments.removeIf([&](const MemeAttachment &meme) { return meme.identity() == identity; });
        self->_attachmentsChanged = true;
        self->refresh();
    };
    _keptStrip = new EditAttachmentPreviewStrip(&_deps.images, std::move(kept), _frame);
    column->addWidget(_keptStrip);
}

void MessageInput::buildAttachButton()
{
    QPointer<MessageInput> self(this);
    // Turns a member function that returns a task into a plain menu callback. The widget is
    // checked when the callback runs, since it may be gone by then.
    const auto run = [self](QCoro::Task<> (MessageInput::*action)()) {
        return [self, action] {
            if (!self)
                return;
            launchTask(self, (self.data()->*action)(), "attach action");
        };
    };
    AttachmentMenuButton::Callbacks callbacks;
    callbacks.onTakePhoto = run(&MessageInput::takePhoto);
    callbacks.onPickPhotos = run(&MessageInput::pickPhotos);
    callbacks.onPickFiles = run(&MessageInput::pickFiles);
    // The camera source can be supplied through the dependencies; the system one is used only when
    // none was given.
    std::shared_ptr<const VideoInputAvailability> cameras
        = _deps.cameras ? _deps.cameras : VideoInputAvailability::system();
    _attachButton = new AttachmentMenuButton(std::move(callbacks), std::move(cameras), _bottomBar->attachSlot());
    _bottomBar->attachSlot()->layout()->addWidget(_attachButton);
}

// Shows either the strips of a new message or the strip of an edit, and passes empty lists to the
// others. The chosen GIFs are only hidden during an edit: _pendingMemes itself is not emptied
// here.
void MessageInput::syncStrips()
{
    const bool editing = _inputs.editingMessage.has_value();
    const QList<PendingAttachment> pending = !editing ? _tray.attachments() : QList<PendingAttachment> {};
    _pendingStrip->setAttachments(pending);
    _memeStrip->setAttachments({}, editing ? QList<MemeAttachment> {} : _pendingMemes);
    if (editing)
        _keptStrip->setAttachments(_editFileAttachments, _editMemeAttachments);
    else
        _keptStrip->setAttachments({}, {});
}

// Precondition: an edit must be set, because the optional is dereferenced unchecked. Both callers
// test it first. The attachment lists are working copies, so removing an item leaves the message
// itself untouched.
void MessageInput::loadEditingMessage()
{
    const Message &message = *_inputs.editingMessage;
    _controller->loadFromMarkdown(message.text());
    _mentions->setMentionDetails(message.mentionDetails());
    _editFileAttachments = message.attachments();
    _editMemeAttachments = message.memeAttachments();
    _attachmentsChanged = false;
    _tray.clear();
}

void MessageInput::restoreDraft()
{
    const MessageInputDraftController drafts(_deps.drafts);
    const std::optional<MessageDraft> draft = drafts.restore(_inputs.conversationId);
    if (!draft)
        return;
    // A draft may consist of GIFs or mention details alone. Blank text is not loaded, but the
    // other parts are still restored.
    if (!draft->text.trimmed().isEmpty())
        _controller->loadFromMarkdown(draft->text);
    _mentions->setMentionDetails(draft->mentionDetails);
    _pendingMemes = draft->memeAttachments;
}

// The conversation is a parameter because setInputs() must save under the previous id after
// _inputs has been replaced. An empty id means there is no conversation to store under.
void MessageInput::saveDraft(const QString &conversationId)
{
    if (conversationId.isEmpty())
        return;
    const MessageInputDraftController drafts(_deps.drafts);
    drafts.saveTo(conversationId, *_controller, _mentions->mentionDetails(), _pendingMemes);
}

// Counts the trimmed Markdown, the same string that send() checks and sends, so formatting marks
// count too. The unit is UTF-16: an emoji outside the basic plane counts as 2.
int MessageInput::messageLength() const
{
    return static_cast<int>(_controller->toMarkdown().trimmed().size());
}

// An edit counts its text and the attachments it keeps, and ignores the tray. A new message counts
// text, chosen GIFs and tray files that are ready; files still being prepared do not make this
// true.
bool MessageInput::hasContent() const
{
    const bool hasText = !_controller->text().trimmed().isEmpty();
    if (_inputs.editingMessage)
        return hasText || !_editFileAttachments.isEmpty() || !_editMemeAttachments.isEmpty();
    return hasText || !_pendingMemes.isEmpty() || _tray.hasReadyAttachments();
}

// The first match wins: editing, then thread, then the conversation passed in, then the one
// selected in the provider. A channel named " general " gives the channel hint ending in
// "#general", because the name is trimmed first.
QString MessageInput::hintText() const
{
    if (_inputs.editingMessage)
        return QStringLiteral("Редактирование сообщения...");
    // A thread pane stands beside its channel, which stays the selected
    // conversation: the pane tells the composer it holds a thread.
    if (_inputs.isThread)
        return QStringLiteral("Ответить в треде...");
    const std::optional<Conversation> selected
        = _inputs.conversation ? _inputs.conversation : _deps.conversations.selectedConversation();
    if (!selected)
        return QStringLiteral("Введите сообщение...");
    if (selected->type() == ConversationType::thread)
        return QStringLiteral("Ответить в треде...");
    const QString name = selected->name().trimmed();
    if (name.isEmpty())
        return QStringLiteral("Введите сообщение...");
    if (selected->isDirect())
        return QStringLiteral("Написать ") + name;
    return QStringLiteral("Написать в #") + name;
}

// Recomputes everything shown from the current state, so callers change a flag or list and then
// call this once. It runs on each change of the text, so anything added here has to stay cheap and
// must not change the text itself.
void MessageInput::refresh()
{
    _field->setEnabled(_inputs.enabled);
    _field->setPlaceholderText(hintText());

    InputContextBar::Inputs context;
    context.editingMessage = _inputs.editingMessage;
    context.replyToMessage = _inputs.replyToMessage;
    context.onCancelEdit = _inputs.onCancelEdit;
    context.onCancelReply = _inputs.onCancelReply;
    _contextBar->setInputs(std::move(context));

    const int length = messageLength();
    InputBottomBar::Inputs bar;
    bar.isEditing = _inputs.editingMessage.has_value();
    bar.isSending = _isSending;
    bar.hasContent = hasContent();
    bar.enabled = _inputs.enabled;
    bar.showFormatting = _showFormatting;
    bar.emojiPanelOpen = _mediaPanelOpen;
    bar.commandsOpen = _slash->isOpen();
    // The comparison is strict: a text of exactly the maximum length is not over the limit. The
    // counter below works the same way and appears from one unit above the threshold.
    bar.overLimit = length > _deps.maxMessageLength;
    bar.hideKeyboardHint = _inputs.isThread;
    bar.enterKeyBehavior = _deps.chatSettings.enterKeyBehavior();
    bar.controller = _controller;
    if (length > kCounterThreshold)
        bar.counter = InputBottomBar::CounterInputs { length, _deps.maxMessageLength };
    bar.onToggleFormatting = [this] { toggleFormatting(); };
    bar.onToggleEmoji = [this] { toggleEmojiPanel(); };
    bar.onSend = [this] { launchTask(this, send(), "send"); };
    bar.onOpenCommands = [this] { openSlashCommands(); };
    MessageInputFormattingActions *formatting = _formatting.get();
    bar.onApplyFormat
        = [formatting](const QString &prefix, const QString &suffix) { formatting->applyFormat(prefix, suffix); };
    bar.onApplyLinePrefix = [formatting](const QString &prefix) { formatting->applyLinePrefix(prefix); };
    bar.onInsertCodeBlock = [formatting] { formatting->applyCodeBlock(); };
    bar.onInsertLink = [formatting] { formatting->applyLink(); };
    _bottomBar->setInputs(std::move(bar));
    syncStrips();
    // The panel is created or removed here and nowhere else. The methods that open and close it
    // only set _mediaPanelOpen and call refresh().
    syncMediaPanel();
}

// Null while the panel is closed, as is emojiPanel(), so callers have to test the result after
// each change of state.
MediaPickerPanel *MessageInput::mediaPanel() const
{
    return _mediaPanel.data();
}

EmojiInputPanelBody *MessageInput::emojiPanel() const
{
    return _mediaPanel ? _mediaPanel->emojiBody() : nullptr;
}

// Built afresh at each opening and gone at each closing, so every opening
// starts on the emoji tab with new catalogue state.
void MessageInput::syncMediaPanel()
{
    if (_mediaPanelOpen && !_mediaPanel) {
        MediaPickerPanel::Inputs panel;
        panel.onEmojiSelected = [this](const QString &emoji) { insertEmoji(emoji); };
        panel.onMemeSelected = [this](const ContentItem &item) { handleMemeSelection(item); };
        panel.catalogue = _deps.memes;
        panel.images = &_deps.images;
        _mediaPanel = new MediaPickerPanel(std::move(panel), this);
        static_cast<QVBoxLayout *>(layout())->addWidget(_mediaPanel);
    } else if (!_mediaPanelOpen && _mediaPanel) {
        // Later: the close may come from inside one of the panel's own handlers.
        MediaPickerPanel *panel = _mediaPanel;
        // The member is cleared before the panel is taken down, so a refresh() triggered during
        // dispose() finds no panel and does not take it down twice.
        _mediaPanel = nullptr;
        panel->dispose();
        panel->hide();
        panel->deleteLater();
    }
}

void MessageInput::onUserTextChanged()
{
    // The mention state has to be updated first, because the slash logic is told whether a mention
    // query is active and must not get the answer for the previous text.
    _mentions->onTextChanged(_controller->text());
    const bool changed = _slash->handleTextChanged(
        _mentions->isQueryActive(), _inputs.editingMessage.has_value(), [this] { prefetchSlashCommands(false); },
        _controller->selection(), _controller->text());
    if (changed)
        syncSlashOverlay();
    _mentionOverlay->refresh();
    refresh();
}

void MessageInput::toggleEmojiPanel()
{
    _mediaPanelOpen = !_mediaPanelOpen;
    if (_mediaPanelOpen) {
        // The media panel, the formatting row and the slash list exclude each other, so opening
        // the panel closes the other two. toggleFormatting() does the reverse for the panel.
        _showFormatting = false;
        if (_slash->close())
            syncSlashOverlay();
    }
    refresh();
}

void MessageInput::toggleFormatting()
{
    _showFormatting = !_showFormatting;
    if (_showFormatting)
        _mediaPanelOpen = false;
    refresh();
}

void MessageInput::closeMediaPanel()
{
    // Called from the focus, key and command paths whether or not the panel is open; the early
    // return spares them a needless refresh().
    if (!_mediaPanelOpen)
        return;
    _mediaPanelOpen = false;
    refresh();
}

void MessageInput::insertEmoji(const QString &emoji)
{
    const EditorValue current = _controller->value();
    // Inserts at the selection's base and keeps any selected text; without a valid selection the
    // emoji goes to the end. With "abcd", the caret at 2 and an emoji of two UTF-16 units, the
    // caret ends at 4, right behind the emoji.
    const int at = current.selection.isValid() ? current.selection.base : static_cast<int>(current.text.size());
    EditorValue next;
    next.text = current.text.left(at) + emoji + current.text.mid(at);
    next.selection = EditorSelection::collapsed(at + static_cast<int>(emoji.size()));
    _controller->setValue(next);
}

void MessageInput::selectMeme(const MemeAttachment &meme)
{
    if (!_inputs.enabled)
        return;
    _mediaPanelOpen = false;
    // During an edit the GIF joins the edited message's attachments and marks them as changed.
    // Otherwise it waits in the pending list until the next send.
    if (_inputs.editingMessage) {
        _editMemeAttachments.append(meme);
        _attachmentsChanged = true;
    } else {
        _pendingMemes.append(meme);
    }
    refresh();
}

void MessageInput::handleMemeSelection(const ContentItem &item)
{
    // Tested here as well as in selectMeme(), so that a pick in a disabled composer is not
    // recorded as usage.
    if (!_inputs.enabled)
        return;
    launchTask(this, MemeProvider::recordUsage(_deps.memes, item.id()), "record meme usage");
    selectMeme(item.toAttachment());
}

void MessageInput::showNotice(const QString &text, bool error)
{
    SnackBarHost::of(this)->show(text, error ? SnackBarKind::error : SnackBarKind::info);
}

QCoro::Task<> MessageInput::send()
{
    // The widget can be destroyed while the coroutine is suspended. After each co_await, members
    // may be used only once this pointer has been checked.
    QPointer<MessageInput> self(this);
    const QString text = _controller->toMarkdown().trimmed();
    AttachmentProvider *tray = &_tray;
    const bool trayHasAttachments = tray->hasAttachments();
    const bool editing = _inputs.editingMessage.has_value();
    const bool keepsAttachments = editing && (!_editFileAttachments.isEmpty() || !_editMemeAttachments.isEmpty());
    // Attachments of any kind make an empty text acceptable: tray files, attachments kept by an
    // edit, or chosen GIFs. Tray files count here even if they are not ready; the steps below deal
    // with that.
    const std::optional<MessageChecks::Problem> problem = MessageChecks::checkSend(
        text, trayHasAttachments || keepsAttachments || !_pendingMemes.isEmpty(), _deps.maxMessageLength);
    // Nothing to send says nothing.
    if (problem == MessageChecks::Problem::empty)
        co_return;
    // A second Enter during a send, or a disabled composer, ends here silently, before any notice
    // about the length.
    if (_isSending || !_inputs.enabled)
        co_return;
    if (problem) {
        showNotice(MessageChecks::composerNotice(*problem, text.size(), _deps.maxMessageLength), true);
        co_return;
    }
    if (trayHasAttachments) {
        // With no text, nothing ready and nothing still being prepared, only failed files are
        // left, so there is nothing to send. If there is text, the message goes on without the
        // failed files.
        if (text.isEmpty() && tray->hasFailed() && !tray->hasReserving() && !tray->hasReadyAttachments()) {
            showNotice(MessageInputAttachmentMixin::failedAttachmentMessage(*tray), true);
            co_return;
        }
        // Files still being reserved get a limited time to become ready, with a different limit
        // when there is no text. Both the widget and the tray may vanish during the wait, so both
        // are checked after it.
        if (tray->hasReserving()) {
            QPointer<AttachmentProvider> guardedTray(tray);
            auto wait = MessageInputSendController::waitForReservation(
                tray, text.isEmpty() ? kAloneReservationWaitMs : kTextReservationWaitMs);
            co_await wait;
            if (!self || !guardedTray)
                co_return;
            // One ready file is enough to go on; the rest stay in the tray. With none ready the
            // send stops, even if there is text, and the notice tells failed files from files
            // still in preparation.
            if (!guardedTray->hasReadyAttachments()) {
                if (guardedTray->hasFailed())
                    showNotice(MessageInputAttachmentMixin::failedAttachmentMessage(*guardedTray), true);
                else
                    SnackBarHost::of(this)->show(QStringLiteral("Файлы подготавливаются, подождите..."));
                co_return;
            }
        }
    }

    // Set only after the last early exit above, so those exits need no clean-up. Each way out from
    // here on has to reset it, or the composer would refuse all further sends.
    _isSending = true;
    _mediaPanelOpen = false;
    refresh();

    if (!editing) {
        std::optional<AttachmentEntries> trayEntries;
        QStringList sentLocalIds;
        // The local ids are kept so that, after a successful send, exactly these files leave the
        // tray.
        if (const std::optional<ReadyAttachmentsPayload> ready = tray->getReadyAttachmentsPayload()) {
            trayEntries = ready->entries();
            sentLocalIds = ready->localIds;
        }
        AttachmentEntries entries = trayEntries.value_or(AttachmentEntries {});
        // Qt hands an empty list's null data to memcpy when appending it.
        if (!_pendingMemes.isEmpty())
            entries.append(MessageInputSendController::buildMemePayload(_pendingMemes));
        // Mentions and GIFs are copied out before the composer is emptied. The send needs them,
        // and so does the error path, which puts them back.
        const QList<MentionDetail> mentions = _mentions->takeMentionDetails();
        const QList<MemeAttachment> memes = _pendingMemes;

        // Emptied before the message leaves.
        _controller->clear();
        _slash->close();
        _mentions->closeMentions();
        _pendingMemes.clear();
        // The stored draft goes too; otherwise the sent text would come back the next time the
        // conversation is opened.
        MessageInputDraftController(_deps.drafts).clear(_inputs.conversationId);
        syncSlashOverlay();
        refresh();

        QPointer<AttachmentProvider> guardedTray(tray);
        try {
            auto sending = _inputs.onSend(text, mentions,
                entries.isEmpty() ? std::nullopt : std::optional<AttachmentEntries>(std::move(entries)));
            co_await sending;
            // Only what was sent leaves the tray: files added meanwhile stay.
            if (guardedTray && !sentLocalIds.isEmpty())
                guardedTray->clearSentAttachments(sentLocalIds);
        } catch (const MessageInputError &error) {
            if (self) {
                showNotice(QStringLiteral("Ошибка: ") + error.message(), true);
                // Nothing kept the message for a retry: the text comes back
                // unless the user has typed something else meanwhile.
                if (!error.keptForRetry() && self->_controller->text().isEmpty()) {
                    self->_controller->loadFromMarkdown(text);
                    self->_mentions->setMentionDetails(mentions);
                    self->_pendingMemes = memes;
                }
            }
        } catch (const std::exception &error) {
            if (self)
                showNotice(QStringLiteral("Ошибка: ") + QString::fromUtf8(error.what()), true);
        }
    } else {
        // The check at the top also counted files in the tray, but an edit can keep only its own
        // attachments. An edit with no text and no kept attachments is therefore caught here.
        if (const auto emptyEdit
            = MessageChecks::checkEdit(text, !_editFileAttachments.isEmpty() || !_editMemeAttachments.isEmpty())) {
            SnackBarHost::of(this)->show(MessageChecks::composerNotice(*emptyEdit));
            // This exit skips the common reset at the end, so the flag is cleared by hand.
            _isSending = false;
            refresh();
            co_return;
        }
        MessageInputEdit edit;
        edit.text = text;
        edit.mentionDetails = _mentions->mentionDetails();
        edit.attachments = MessageInputSendController::buildEditAttachmentsPayload(
            _attachmentsChanged, _editFileAttachments, _editMemeAttachments);
        // The lists go along only if the user changed them. An edit of the text alone leaves them
        // unset and attachmentsChanged false.
        if (_attachmentsChanged) {
            edit.fileAttachments = _editFileAttachments;
            edit.memeAttachments = _editMemeAttachments;
        }
        edit.attachmentsChanged = _attachmentsChanged;
        try {
            auto saving = _inputs.onEdit(std::move(edit));
            co_await saving;
            // A saved edit leaves edit mode through the same callback as a cancelled one. After an
            // error it is not called, so the text stays in the field for another try.
            if (self && self->_inputs.onCancelEdit)
                self->_inputs.onCancelEdit();
        } catch (const MessageInputError &error) {
            if (self)
                showNotice(QStringLiteral("Ошибка: ") + error.message(), true);
        } catch (const std::exception &error) {
            if (self)
                showNotice(QStringLiteral("Ошибка: ") + QString::fromUtf8(error.what()), true);
        }
    }
    if (self) {
        _isSending = false;
        refresh();
    }
}

// "/" commands ---------------------------------------------------------------

void MessageInput::prefetchSlashCommands(bool force)
{
    // Runs once unless forced. The mark is set only when both a conversation and a space are
    // known, so a call that comes too early does not use up the one attempt. It is set before
    // loading ends, so further typing starts no second load.
    if (!force && _slash->commandsPrefetched())
        return;
    if (_inputs.conversationId.isEmpty())
        return;
    const std::optional<QString> spaceId = _deps.conversations.currentSpaceId();
    if (!spaceId || spaceId->isEmpty())
        return;
    _slash->markCommandsPrefetched();
    launchTask(this, _deps.bots.loadCommands(*spaceId, _inputs.conversationId), "load bot commands");
}

void MessageInput::openSlashCommands()
{
    if (!_inputs.enabled || _inputs.editingMessage)
        return;
    // The mention query has to close first, because syncSlashOverlay() keeps the slash list hidden
    // while one is active.
    _mentions->closeMentions();
    prefetchSlashCommands(true);
    _slash->open();
    syncSlashOverlay();
    _field->setFocus();
    // Focusing the field closes the panel only if the field did not have the focus already, so it
    // is closed explicitly. The refresh() after it is still needed, as closeMediaPanel() does
    // nothing when no panel is open.
    closeMediaPanel();
    refresh();
}

QList<SlashCommand> MessageInput::filteredSlashCommands() const
{
    return _slash->filteredCommands(_deps.bots.commands());
}

// Returns 1 when the key was used and 0 when normal key handling should go on. The mention list
// has priority: while its query is active, the slash list takes no keys.
int MessageInput::handleSlashKeyEvent(const QKeyEvent &event)
{
    if (!_slash->isOpen() || _mentions->isQueryActive())
        return 0;
    // Handled before the test for an empty list, so Escape also closes a list in which nothing
    // matches.
    if (event.key() == Qt::Key_Escape) {
        _slash->close();
        syncSlashOverlay();
        refresh();
        return 1;
    }
    const QList<SlashCommand> commands = filteredSlashCommands();
    // With no matching command the arrows, Enter and Tab keep their usual meaning in the field.
    if (commands.isEmpty())
        return 0;
    const int count = static_cast<int>(commands.size());
    switch (event.key()) {
    case Qt::Key_Down:
        _slash->moveSelection(count, 1);
        syncSlashOverlay();
        return 1;
    case Qt::Key_Up:
        _slash->moveSelection(count, -1);
        syncSlashOverlay();
        return 1;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
        // The index comes from the same call that syncSlashOverlay() uses for the highlight, so
        // Enter picks the row that is marked.
        selectSlashCommand(commands.at(_slash->selectedIndexFor(count)));
        return 1;
    default:
        return 0;
    }
}

void MessageInput::selectSlashCommand(const SlashCommand &command)
{
    // These two commands collect their details in a form and are sent from there. Any other
    // command is handed to the slash controller, which works on the text in the field.
    if (command.trigger() == QStringLiteral("/poll") || command.trigger() == QStringLiteral("/remind")) {
        launchTask(this, openBuiltInCommandForm(command), "open command form");
        return;
    }
    _slash->selectCommand(*_controller, command);
    syncSlashOverlay();
    refresh();
}

// The command is taken by value: a coroutine keeps its own copy, while a reference could dangle
// once the picker's list changes during a wait.
QCoro::Task<> MessageInput::openBuiltInCommandForm(SlashCommand command)
{
    QPointer<MessageInput> self(this);
    _slash->close();
    syncSlashOverlay();
    const bool attachmentsWaiting = _tray.hasAttachments() || !_pendingMemes.isEmpty();
    QString leading = _controller->text();
    while (!leading.isEmpty() && leading.front().isSpace())
        leading.remove(0, 1);
    // Decides whether the field is emptied after sending. Text like "  /poll" was typed only to
    // reach the command and goes; text like "hello" is the user's own and stays.
    const bool clearAfter = leading.startsWith(QLatin1Char('/'));
    std::optional<SlashCommandFormResult> result;
    if (command.trigger() == QStringLiteral("/poll")) {
        auto form = showPollCommandForm(this, attachmentsWaiting);
        result = co_await form;
    } else {
        const QString spaceId = _deps.conversations.currentSpaceId().value_or(QString());
        auto form = showRemindCommandForm(this, attachmentsWaiting, spaceId, &_deps.messages);
        result = co_await form;
    }
    // No result means there is nothing to send, and the composer keeps its text.
    if (!self || !result)
        co_return;
    auto sending = sendGeneratedCommand(*result, clearAfter);
    co_await sending;
}

// Sends a form's text on its own, apart from send(): tray files and chosen GIFs are neither sent
// nor removed. The field is cleared only after success, so a failure needs no restoring.
QCoro::Task<> MessageInput::sendGeneratedCommand(SlashCommandFormResult result, bool clearAfter)
{
    QPointer<MessageInput> self(this);
    const QString text = result.text.trimmed();
    const std::optional<MessageChecks::Problem> problem = MessageChecks::checkSend(text, false, _deps.maxMessageLength);
    if (problem == MessageChecks::Problem::empty || _isSending || !_inputs.enabled)
        co_return;
    if (problem) {
        showNotice(MessageChecks::composerNotice(*problem, text.size(), _deps.maxMessageLength), true);
        co_return;
    }
    _isSending = true;
    _mediaPanelOpen = false;
    refresh();
    try {
        auto sending = _inputs.onSend(text, result.mentionDetails.value_or(QList<MentionDetail> {}), std::nullopt);
        co_await sending;
        if (!self)
            co_return;
        if (clearAfter) {
            _controller->clear();
            MessageInputDraftController(_deps.drafts).clear(_inputs.conversationId);
            _mentions->closeMentions();
        }
    } catch (const MessageInputError &error) {
        if (self)
            showNotice(QStringLiteral("Ошибка: ") + error.message(), true);
    } catch (const std::exception &error) {
        if (self)
            showNotice(QStringLiteral("Ошибка: ") + QString::fromUtf8(error.what()), true);
    }
    if (self) {
        _isSending = false;
        refresh();
    }
}

void MessageInput::syncSlashOverlay()
{
    // The list needs an open slash state, no active mention query and a visible composer. Since it
    // floats in the window, it would otherwise stay on screen when the composer is hidden.
    const bool show = _slash->isOpen() && !_mentions->isQueryActive() && isVisible();
    if (!show) {
        _slashPicker->hide();
        return;
    }
    const QList<SlashCommand> commands = filteredSlashCommands();
    SlashCommandPickerState picker;
    picker.commands = commands;
    picker.query = _slash->query();
    picker.selectedIndex = _slash->selectedIndexFor(static_cast<int>(commands.size()));
    picker.loading = _deps.bots.isLoadingCommands();
    picker.error = _deps.bots.commandsError();
    _slashPicker->setState(picker);

    // The list floats in the window, above whatever lies over the composer.
    QWidget *host = window();
    // Reparenting hides a widget, so it is done only when the composer's window has changed;
    // show() below makes the list visible again.
    if (_slashPicker->parentWidget() != host) {
        _slashPicker->setParent(host);
        _slashPicker->setFocusPolicy(Qt::NoFocus);
    }
    const int width = _frame->width() < kInputSlashNarrowBelow ? _frame->width() : kInputSlashWideWidth;
    const int shift = _frame->width() < kInputSlashNarrowBelow ? 0 : kInputSlashShift;
    // The width is fixed before adjustSize(), because the height can depend on it, and the
    // position below needs the final height.
    _slashPicker->setFixedWidth(width);
    _slashPicker->adjustSize();
    const QPoint topLeft = _frame->mapTo(host, QPoint(shift, 0));
    // The list grows upwards from the frame. With the frame's top at 700 and a list 200 px high,
    // its top is at 700 - 4 - 200 = 496.
    _slashPicker->move(topLeft.x(), topLeft.y() - kInputOverlayGap - _slashPicker->height());
    _slashPicker->show();
    _slashPicker->raise();
}

#include "moc_message_input.cpp"
