/*
 * Ties the picker's visibility, content and position to the mention query. Changes in the mixin or
 * the message store run refresh, which builds a fresh state, hands it to the picker and then
 * places and shows it. Highlights and picks travel the other way, from the picker to the mixin. A
 * press in the picker is flagged before the field loses focus, so the query survives the click,
 * and the release gives the focus back.
 */
#include "presentation/widgets/composer/mention_picker_overlay.h"

#include "presentation/providers/messages_provider.h"
#include "presentation/widgets/composer/mention_suggestion_picker.h"
#include "presentation/widgets/composer/message_input_mentions.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>

// The frame and the mixin must exist, as they are used here unchecked; the field and the message
// store may be null.
MentionPickerOverlay::MentionPickerOverlay(QWidget *frame, QWidget *field, MessageInputMentionsMixin *mentions,
    MessagesProvider *messages, NetworkImageCache *images, QObject *parent)
    : QObject(parent)
    , _frame(frame)
    , _field(field)
    , _mentions(mentions)
    , _messages(messages)
{
    _picker = new MentionSuggestionPicker(images, frame->window());
    _picker->hide();
    // The picker belongs to the window and can outlive the mixin, so its callbacks hold a guarded
    // pointer.
    QPointer<MessageInputMentionsMixin> mixin(mentions);
    _picker->setOnHighlight([mixin](int index) {
        if (mixin)
            mixin->highlightMention(index);
    });
    _picker->setOnSelect([mixin](const MentionTarget &target) {
        if (mixin)
            mixin->selectMentionFromPicker(target);
    });
    connect(
        _picker, &MentionSuggestionPicker::pointerPressedChanged, this, &MentionPickerOverlay::onPointerPressedChanged);
    connect(mentions, &MessageInputMentionsMixin::changed, this, &MentionPickerOverlay::refresh);
    connect(mentions, &MessageInputMentionsMixin::focusFieldRequested, this, [this] {
        if (_field)
            _field->setFocus(Qt::OtherFocusReason);
    });
    if (messages)
        connect(messages, &MessagesProvider::changed, this, &MentionPickerOverlay::refresh);
    frame->installEventFilter(this);
    frame->window()->installEventFilter(this);
    if (field)
        field->installEventFilter(this);
    refresh();
}

MentionPickerOverlay::~MentionPickerOverlay()
{
    // The picker is a child of the window, not of this object, so it must be deleted here. If the
    // window went first, the guarded pointer is already null and this does nothing.
    delete _picker.data();
}

bool MentionPickerOverlay::isShown() const
{
    return _picker && _picker->isVisible();
}

bool MentionPickerOverlay::isPointerInPicker() const
{
    return _picker && _picker->isPointerPressed();
}

void MentionPickerOverlay::refresh()
{
    if (!_picker || !_mentions)
        return;
    if (!_mentions->isQueryActive()) {
        _picker->hide();
        return;
    }
    MentionSuggestionPicker::State state;
    if (_messages) {
        state.suggestions = _messages->mentionSuggestions();
        state.searching = _messages->isSearchingMentions();
    }
    state.query = _mentions->mentionQuery().value_or(QString());
    const int n = static_cast<int>(state.suggestions.size());
    // The mixin's index may be stale after the list shrinks: index 5 with 3 suggestions becomes 2.
    // An empty list is handled apart, because clamp needs its upper bound not to be below the
    // lower one.
    state.highlightedIndex = n == 0 ? 0 : std::clamp(_mentions->highlightedIndex(), 0, n - 1);
    _picker->setState(std::move(state));
    if (_picker->content() == mention_picker::Content::none) {
        _picker->hide();
        return;
    }
    // Placement comes after setState because the preferred height depends on the new content.
    place();
    _picker->show();
    _picker->raise();
}

void MentionPickerOverlay::place()
{
    if (!_frame || !_picker)
        return;
    QWidget *host = _picker->parentWidget();
    // mapTo needs the host to be an ancestor of the frame, so the frame must stay in the window it
    // had at construction.
    const QRect frame(_frame->mapTo(host, QPoint(0, 0)), _frame->size());
    _picker->setGeometry(mention_picker::placement(frame, _picker->preferredHeight()));
}

bool MentionPickerOverlay::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == _field.data() && type == QEvent::FocusOut) {
        // A click in the picker keeps the query; any other focus loss ends it.
        if (_mentions && _mentions->isQueryActive() && !isPointerInPicker()) {
            _mentions->closeMentions();
            // Hides the picker directly, whether or not closing the query also emits a change.
            refresh();
        }
    } else if ((type == QEvent::Move || type == QEvent::Resize) && isShown()) {
        place();
    }
    return QObject::eventFilter(watched, event);
}

void MentionPickerOverlay::onPointerPressedChanged(bool pressed)
{
    // Acts on the release alone, and just while the query is still open.
    if (pressed || !_field || !_mentions || !_mentions->isQueryActive())
        return;
    if (!_field->hasFocus())
        _field->setFocus(Qt::OtherFocusReason);
}

#include "moc_mention_picker_overlay.cpp"
