/*
 * Runs the search overlay: a field, a scope menu and two filter chips make up the query, and one
 * list shows recents, suggestions and hits. applyQuery() hands the input to the providers, and
 * their change signals queue rebuild(), which turns provider state into rows. Clicks go through
 * activateRow() and keys through handleKey(); both lead to openMessage() or openConversation(),
 * which save the history, run the caller's action and ask to close. The UI provider holds the text
 * and the scope, while the filters and the selection live in the widget. _selection counts
 * openable hits, not rows.
 */
#include "presentation/widgets/search/global_search_modal.h"

#include "core/async/task_launcher.h"
#include "core/logging/log_categories.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/message_search_provider.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/search/from_user_picker_dialog.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"
#include "theme/color_scheme.h"
#include "theme/spacing.h"

#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kSearchCardWidth = 760;
// Share of the overlay's height that the card may take when the layout is not narrow.
constexpr double kSearchCardMaxHeight = 0.86;
constexpr int kSearchCardMargin = Spacing::section;
constexpr int kSearchCardRadius = 16;
constexpr double kSearchScrimOpacity = 0.45;
constexpr int kChatNameLimit = 20;

QString scopeLabel(GlobalSearchScope scope, const QString &chatLabel)
{
    switch (scope) {
    case GlobalSearchScope::messages:
        return QStringLiteral("Сообщения");
    case GlobalSearchScope::conversations:
        return QStringLiteral("Беседы");
    case GlobalSearchScope::currentChat:
        return chatLabel;
    }
    return {};
}

// Fills the parts rows have in common; callers set the rest, such as `item` or `source`,
// afterwards. The keys they pass start with a prefix for the kind, so a message and a conversation
// with equal ids still differ.
SearchListRow row(SearchListRow::Kind kind, QString title, QString key)
{
    SearchListRow r;
    r.kind = kind;
    r.title = std::move(title);
    r.key = std::move(key);
    return r;
}

QString suggestionIcon(SearchSuggestionType type)
{
    switch (type) {
    case SearchSuggestionType::operatorFilter:
        return QStringLiteral("⚙");
    case SearchSuggestionType::user:
        return QStringLiteral("👤");
    case SearchSuggestionType::conversation:
        return QStringLiteral("💬");
    case SearchSuggestionType::recentQuery:
    case SearchSuggestionType::recentResult:
        return QStringLiteral("🕘");
    }
    return {};
}
} // namespace

// The providers may be null, so connections and calls are guarded. The constructor lays out the
// card, wires the signals, covers the parent and draws a first state; the first query is queued
// for later.
GlobalSearchModal::GlobalSearchModal(Holders holders, Inputs inputs, Actions actions, QWidget *parent)
    : QWidget(parent)
    , _conversations(holders.conversations)
    , _ui(holders.ui)
    , _search(holders.search)
    , _images(holders.images)
    , _inputs(std::move(inputs))
    , _actions(std::move(actions))
    , _card(new QWidget(this))
    , _model(new SearchListModel(this))
{
    setObjectName(QStringLiteral("globalSearchModal"));
    _card->setObjectName(QStringLiteral("globalSearchCard"));
    // The card, the field and the list all report key presses to eventFilter(), so the shortcuts
    // work whichever of them has the focus.
    _card->installEventFilter(this);

    auto *icon = new QLabel(QStringLiteral("🔍"), _card);
    _scope = new QToolButton(_card);
    _scope->setObjectName(QStringLiteral("searchScope"));
    _scope->setToolTip(QStringLiteral("Где искать"));
    // The menu opens on a plain click. It is created empty and filled just before it shows.
    _scope->setPopupMode(QToolButton::InstantPopup);
    _scope->setMenu(new QMenu(_scope));
    _field = new QLineEdit(_card);
    _field->setPlaceholderText(QStringLiteral("Найти сообщения, файлы..."));
    _field->setFrame(false);
    _field->installEventFilter(this);
    _clear = new QToolButton(_card);
    _clear->setText(QStringLiteral("✕"));
    _clear->setToolTip(QStringLiteral("Очистить запрос"));
    _clear->setAutoRaise(true);
    auto *badge = new QLabel(QStringLiteral("Ctrl+K"), _card);
    badge->setObjectName(QStringLiteral("searchShortcutBadge"));
    auto *close = new QToolButton(_card);
    close->setText(QStringLiteral("✕"));
    close->setToolTip(QStringLiteral("Закрыть"));
    close->setAutoRaise(true);

    auto *header = new QHBoxLayout;
    header->addWidget(icon);
    header->addWidget(_scope);
    header->addWidget(_field, 1);
    header->addWidget(_clear);
    header->addWidget(badge);
    header->addWidget(close);

    _chips = new QWidget(_card);
    auto *chips = new QHBoxLayout(_chips);
    chips->setContentsMargins(0, 0, 0, 0);
    _filesChip = new QToolButton(_chips);
    _filesChip->setObjectName(QStringLiteral("attachmentsChip"));
    _filesChip->setText(QStringLiteral("📎 С файлами"));
    _filesChip->setCheckable(true);
    _authorChip = new QToolButton(_chips);
    _authorChip->setObjectName(QStringLiteral("authorChip"));
    _authorChip->setCheckable(true);
    chips->addWidget(_filesChip);
    chips->addWidget(_authorChip);
    chips->addStretch(1);

    _progress = new QProgressBar(_card);
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(3);
    _progress->hide();

    _list = new QListView(_card);
    _list->setObjectName(QStringLiteral("searchList"));
    _list->setFrameShape(QFrame::NoFrame);
    _list->setModel(_model);
    _list->setItemDelegate(new SearchListDelegate(_model, _list));
    _list->setMouseTracking(true);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The view keeps no selection or focus of its own: _selection is handed to the model in
    // rebuild(), and the focus stays in the field so that typing goes on while the arrows move
    // through the hits.
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setFocusPolicy(Qt::NoFocus);
    // Rows are laid out in batches, which keeps the window responsive with a long list.
    _list->setLayoutMode(QListView::Batched);
    _list->setResizeMode(QListView::Adjust); // cards wrap to the new width
    _list->installEventFilter(this);

    auto *divider = new QFrame(_card);
    divider->setFrameShape(QFrame::HLine);
    auto *layout = new QVBoxLayout(_card);
    layout->setContentsMargins(Spacing::regular, Spacing::regular, Spacing::regular, Spacing::regular);
    layout->setSpacing(Spacing::small);
    layout->addLayout(header);
    layout->addWidget(_chips);
    layout->addWidget(divider);
    layout->addWidget(_progress);
    layout->addWidget(_list, 1);

    // The field starts from the holder's query, split into text and chips.
    const ParsedInlineQuery start = search_text::parseInlineFilters(_ui ? _ui->globalQuery() : QString());
    _field->setText(start.text);
    _attachments = start.attachments;
    _author = start.author;

    // textEdited comes from the user's typing and not from setText() or clear(). Code that changes
    // the field therefore calls applyQuery() itself, and filling the field does not start a second
    // run.
    connect(_field, &QLineEdit::textEdited, this, [this] { applyQuery(); });
    connect(_clear, &QToolButton::clicked, this, [this] {
        _field->clear();
        applyQuery();
    });
    connect(close, &QToolButton::clicked, this, [this] { requestClose(); });
    // Listens to clicked and not toggled, because refreshHeader() sets the checked state from code
    // and that must not start another query.
    connect(_filesChip, &QToolButton::clicked, this, [this](bool on) {
        _attachments = on;
        applyQuery();
    });
    connect(_authorChip, &QToolButton::clicked, this,
        [this] { launchTask(this, openAuthorPicker(), "open author picker"); });
    connect(_list, &QListView::clicked, this, [this](const QModelIndex &index) { activateRow(index.row()); });
    // Filled anew at each opening, since the current chat or its name may have changed. The chat
    // scope is offered only while a name for it can be found.
    connect(_scope->menu(), &QMenu::aboutToShow, this, [this] {
        QMenu *menu = _scope->menu();
        menu->clear();
        auto add = [this, menu](const QString &label, GlobalSearchScope scope) {
            connect(menu->addAction(label), &QAction::triggered, this, [this, scope] {
                if (_ui)
                    _ui->setGlobalScope(scope);
                applyQuery();
            });
        };
        add(QStringLiteral("Сообщения"), GlobalSearchScope::messages);
        add(QStringLiteral("Беседы"), GlobalSearchScope::conversations);
        if (const std::optional<QString> name = currentChatName())
            add(currentChatLabel(name), GlobalSearchScope::currentChat);
    });

    // Folds a burst of change signals into one rebuild on the next pass of the event loop. This
    // also keeps rebuild() from running inside a provider's own signal.
    auto queue = [this] {
        if (_rebuildQueued)
            return;
        _rebuildQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before rebuild(), so a change that the rebuild itself causes can queue
                // another pass and is not lost.
                _rebuildQueued = false;
                rebuild();
            },
            Qt::QueuedConnection);
    };
    if (_ui)
        connect(_ui, &SearchUiProvider::changed, this, queue);
    if (_search)
        connect(_search, &MessageSearchProvider::changed, this, queue);
    if (_conversations)
        connect(_conversations, &ConversationsProvider::changed, this, queue);

    // Shows the member picker under the author chip. The search it passes along holds a copy of
    // the space id and a guarded provider, not this widget, so it stays usable if the overlay goes
    // first.
    _pickAuthor = [this](std::optional<QString> current) {
        const QString spaceId = _inputs.spaceId;
        QPointer<SearchUiProvider> ui = _ui;
        return FromUserPickerDialog::ask(
            std::move(current),
            [ui, spaceId](QString text) -> QCoro::Task<QList<SpaceMember>> {
                // Without the provider the picker gets an empty list, which it shows as no users
                // found.
                if (!ui)
                    co_return QList<SpaceMember>();
                QCoro::Task<QList<SpaceMember>> asking = ui->searchMembers(text, spaceId);
                co_return co_await std::move(asking);
            },
            _images, _authorChip);
    };

    repaintOnThemeChange(this);
    // The overlay covers its parent completely; the filter lets it follow later resizes.
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    raise();
    // Draws the header and the rows from what the providers already hold, so the overlay is not
    // blank until the queued query runs.
    refreshHeader();
    rebuild();
    // After the first frame, while still shown: the field's text applies.
    QPointer<GlobalSearchModal> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self && self->isVisible()) {
                self->_field->setFocus(Qt::OtherFocusReason);
                self->applyQuery();
            }
        },
        Qt::QueuedConnection);
}

GlobalSearchModal::~GlobalSearchModal() = default;

QString GlobalSearchModal::currentChatLabel(const std::optional<QString> &name)
{
    if (!name)
        return QStringLiteral("В: чате");
    // A name of exactly 20 characters is shown whole; one of 21 is cut to 20 and gets an ellipsis.
    if (name->size() > kChatNameLimit)
        return QStringLiteral("В: ") + name->left(kChatNameLimit) + QStringLiteral("…");
    return QStringLiteral("В: ") + *name;
}

// Joins the text and the chips into one query string: " report " with attachments and the author
// "ann" becomes "report has:attachment from:@ann". The conversation scope ignores the chips and
// returns the trimmed text alone.
QString GlobalSearchModal::effectiveQuery(
    const QString &text, GlobalSearchScope scope, bool attachments, const std::optional<QString> &author)
{
    const QString trimmed = text.trimmed();
    if (scope == GlobalSearchScope::conversations)
        return trimmed;
    QStringList parts;
    if (!trimmed.isEmpty())
        parts << trimmed;
    if (attachments)
        parts << QStringLiteral("has:attachment");
    if (author && !author->trimmed().isEmpty())
        parts << QStringLiteral("from:@") + *author;
    return parts.join(QLatin1Char(' '));
}

// Matches names without regard to case and scores them 100 when a name starts with the text, 70
// when it merely contains it. A blank text gives no matches, not all conversations.
QList<ConversationSearchItem> GlobalSearchModal::findConversationMatches(const QList<Conversation> &conversations,
    const QList<DirectChat> &directChats, const std::optional<QString> &currentId, const QString &text)
{
    const QString lower = text.trimmed().toLower();
    QList<ConversationSearchItem> out;
    if (lower.isEmpty())
        return out;
    for (const Conversation &c : conversations) {
        const QString name = c.name().toLower();
        if (!name.contains(lower))
            continue;
        // Comparing an unset `currentId` with an id is false, so without an open chat no match is
        // marked as current.
        out.append(
            { c.id(), QStringLiteral("#") + c.name(), false, currentId == c.id(), name.startsWith(lower) ? 100 : 70 });
    }
    for (const DirectChat &chat : directChats) {
        // A chat can match by its nickname although its label shows the display name, so the typed
        // text need not appear in the row.
        const QString shown = chat.companion().displayName().toLower();
        const QString nick = chat.companion().nickname().toLower();
        if (!shown.contains(lower) && !nick.contains(lower))
            continue;
        out.append({ chat.id(), QStringLiteral("@") + chat.companion().displayName(), true, currentId == chat.id(),
            shown.startsWith(lower) || nick.startsWith(lower) ? 100 : 70 });
    }
    // The open chat comes first whatever its score, then the better score, then the label. For
    // "dev" that gives "#mydev" if it is the open chat, then "#dev" with 100, then "#webdev" with
    // 70. The labels include their sign, and "#" sorts before "@", so at equal scores
    // conversations precede direct chats.
    std::stable_sort(out.begin(), out.end(), [](const ConversationSearchItem &a, const ConversationSearchItem &b) {
        if (a.current != b.current)
            return a.current;
        if (a.score != b.score)
            return a.score > b.score;
        return a.label < b.label;
    });
    return out;
}

// The provider's conversation wins over the one passed in when the overlay was created.
std::optional<QString> GlobalSearchModal::currentConversationId() const
{
    if (_ui && _ui->conversationId())
        return _ui->conversationId();
    return _inputs.currentConversationId;
}

// Finds nothing when no chat is open or its id is in neither list; currentChatLabel() then uses
// its general wording.
std::optional<QString> GlobalSearchModal::currentChatName() const
{
    const std::optional<QString> id = currentConversationId();
    if (!id || !_conversations)
        return std::nullopt;
    for (const Conversation &c : _conversations->conversations()) {
        if (c.id() == *id)
            return c.name();
    }
    for (const DirectChat &chat : _conversations->directChats()) {
        if (chat.id() == *id)
            return chat.companion().displayName();
    }
    return std::nullopt;
}

// Falls back to a general word when the hit's conversation is not in the provider's lists, so a
// row still gets a label.
QString GlobalSearchModal::conversationLabel(const SearchMessageResult &result) const
{
    if (_conversations) {
        for (const Conversation &c : _conversations->conversations()) {
            if (c.id() == result.conversationId)
                return QStringLiteral("#") + c.name();
        }
        for (const DirectChat &chat : _conversations->directChats()) {
            if (chat.id() == result.conversationId)
                return QStringLiteral("@") + chat.companion().displayName();
        }
    }
    return QStringLiteral("Беседа");
}

// Sends the field's text, the filters and the scope to the providers and then redraws. Whatever
// changes one of these has to call it, because the providers do not watch the widgets.
void GlobalSearchModal::applyQuery()
{
    if (!_ui)
        return;
    const QString text = _field->text();
    const QString trimmed = text.trimmed();
    const QList<Conversation> conversations = _conversations ? _conversations->conversations() : QList<Conversation>();
    const QList<DirectChat> chats = _conversations ? _conversations->directChats() : QList<DirectChat>();
    _ui->setGlobalQuery(text);
    _ui->scheduleSuggestions(conversations, chats, text, _inputs.spaceId);
    // A new query starts at the first hit; the old index would point at an unrelated one.
    _selection = 0;
    refreshHeader();
    // The chips alone do not start a search: with a blank field the old hits are cleared, the
    // sidebar gets an empty text, and rebuild() shows the recents and the key help.
    if (trimmed.isEmpty()) {
        if (_search)
            _search->clearResults();
        _ui->updateSidebarMatches(conversations, chats, QString());
        rebuild();
        return;
    }
    const GlobalSearchScope scope = _ui->globalScope();
    const QString query = effectiveQuery(text, scope, _attachments, _author);
    if (_search && scope == GlobalSearchScope::messages) {
        _search->scheduleSearch(query, MessageSearchScope::space, _inputs.spaceId);
    } else if (_search && scope == GlobalSearchScope::currentChat) {
        if (const std::optional<QString> id = currentConversationId())
            _search->scheduleSearch(query, MessageSearchScope::conversation, _inputs.spaceId, id);
    }
    // These are the hits the provider holds at this moment. Later ones reach the sidebar through
    // syncSidebar() once the provider reports a change.
    const bool withHits = scope != GlobalSearchScope::conversations && _search;
    _ui->updateSidebarMatches(
        conversations, chats, trimmed, withHits ? _search->results() : QList<SearchMessageResult>());
    rebuild();
}

// Replaces the text and both filters with what `raw` contains, so a filter that was set before but
// is not in `raw` is dropped.
void GlobalSearchModal::applyRawQuery(const QString &raw)
{
    const ParsedInlineQuery parsed = search_text::parseInlineFilters(raw);
    _attachments = parsed.attachments;
    _author = parsed.author;
    _field->setText(parsed.text);
    _field->setCursorPosition(int(_field->text().size()));
    applyQuery();
}

void GlobalSearchModal::applySuggestion(const SearchSuggestionItem &item)
{
    // The scope decides what a conversation suggestion does: in the conversation scope it opens at
    // once, elsewhere it is applied as a query at the end of this method.
    const GlobalSearchScope scope = _ui ? _ui->globalScope() : GlobalSearchScope::messages;
    if (item.type == SearchSuggestionType::conversation && item.conversationId
        && scope == GlobalSearchScope::conversations) {
        // Only the id and the label matter here. openConversation() does not read the other
        // fields, so plain values are enough for them.
        launchTask(this,
            openConversation({ *item.conversationId, item.label, item.label.startsWith(QLatin1Char('@')), false, 0 }),
            "open conversation");
        return;
    }
    // Filter suggestions act on the chips and do not write their words into the field. An operator
    // other than these two does nothing.
    if (item.type == SearchSuggestionType::operatorFilter) {
        const QString lower = item.query.toLower();
        if (lower.startsWith(QLatin1String("has:attachment"))) {
            _attachments = true;
            applyQuery();
        } else if (lower.startsWith(QLatin1String("from:@"))) {
            launchTask(this, openAuthorPicker(), "open author picker");
        }
        return;
    }
    if (item.type == SearchSuggestionType::user) {
        // The author is read from the suggestion's query first; the label serves as a fallback, so
        // "@ann" gives "ann".
        QString name = search_text::parseInlineFilters(item.query).author.value_or(QString());
        if (name.isEmpty()) {
            name = item.label;
            // Removes the first "@". Without one, indexOf() returns -1 and the length 0 makes the
            // call harmless.
            name.remove(name.indexOf(QLatin1Char('@')), name.contains(QLatin1Char('@')) ? 1 : 0);
            name = name.trimmed();
        }
        if (!name.isEmpty()) {
            _author = name;
            applyQuery();
        }
        return;
    }
    applyRawQuery(item.query);
}

void GlobalSearchModal::applyRecent(const SearchRecentEntry &entry)
{
    // A stored conversation is opened again directly. Other entries, among them message hits, run
    // their saved query again.
    if (entry.type() == SearchRecentEntryType::conversationResult && entry.conversationId()) {
        launchTask(
            this, openConversation({ *entry.conversationId(), entry.label(), false, false, 0 }), "open conversation");
        return;
    }
    applyRawQuery(entry.query());
}

// Waits for the picker and turns its answer into the author filter. Dismissing the picker leaves
// the filter as it was.
QCoro::Task<> GlobalSearchModal::openAuthorPicker()
{
    if (!_pickAuthor)
        co_return;
    QPointer<GlobalSearchModal> self(this);
    QCoro::Task<std::optional<QString>> picking = _pickAuthor(_author);
    const std::optional<QString> answer = co_await std::move(picking);
    // The guard comes first because the overlay may be gone after the wait. No answer means
    // dismissed; an empty answer passes this test and clears the filter below.
    if (!self || !answer || !isVisible())
        co_return;
    QString name = answer->trimmed();
    // effectiveQuery() and the chip's text add the "@" themselves, so it is stripped here to avoid
    // a double one.
    name.remove(QLatin1Char('@'));
    _author = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    applyQuery();
    _field->setFocus(Qt::OtherFocusReason);
}

// Saves the query and the hit to the history, runs the caller's action, then asks to close. The
// hit is taken by value, since the provider's list may change during the waits.
QCoro::Task<> GlobalSearchModal::openMessage(SearchMessageResult result)
{
    QPointer<GlobalSearchModal> self(this);
    QPointer<SearchUiProvider> ui = _ui;
    // The query, the space id and the label are read before the first wait; after it the widget
    // they come from may no longer exist.
    const QString query
        = effectiveQuery(_field->text(), ui ? ui->globalScope() : GlobalSearchScope::messages, _attachments, _author);
    const QString spaceId = _inputs.spaceId;
    const QString label = conversationLabel(result);
    // The history is a convenience: a failed write must not keep the user from the hit.
    try {
        if (ui) {
            QCoro::Task<> saving = ui->saveQueryRecent(query, spaceId);
            co_await std::move(saving);
        }
        // Tested again because the provider may have gone while the first entry was being saved.
        if (ui) {
            QCoro::Task<> saving = ui->saveMessageResultRecent(label, query, result, spaceId);
            co_await std::move(saving);
        }
    } catch (const std::exception &e) {
        qCWarning(lcPresentation) << "Search history not saved:" << e.what();
    }
    // If the overlay was destroyed during the saving, the navigation is dropped too.
    if (!self)
        co_return;
    // Copied out of the member so that the function stays alive if opening the message destroys
    // the overlay while it still runs.
    const auto action = _actions.openMessage;
    if (action) {
        try {
            QCoro::Task<> opening = action(std::move(result));
            co_await std::move(opening);
        } catch (...) {
            // A failed navigation keeps the overlay open for another pick.
            co_return;
        }
    }
    // The action may have closed or destroyed the overlay already, and a second close request
    // would then be wrong.
    if (self && self->isVisible())
        self->requestClose();
}

// Takes the same steps as openMessage(). The match is passed by value because rebuild() replaces
// _matches and may run during the waits.
QCoro::Task<> GlobalSearchModal::openConversation(ConversationSearchItem match)
{
    QPointer<GlobalSearchModal> self(this);
    QPointer<SearchUiProvider> ui = _ui;
    const QString query
        = effectiveQuery(_field->text(), ui ? ui->globalScope() : GlobalSearchScope::messages, _attachments, _author);
    const QString spaceId = _inputs.spaceId;
    try {
        if (ui) {
            QCoro::Task<> saving = ui->saveQueryRecent(query, spaceId);
            co_await std::move(saving);
        }
        if (ui) {
            QCoro::Task<> saving = ui->saveConversationResultRecent(match.id, match.label, query, spaceId);
            co_await std::move(saving);
        }
    } catch (const std::exception &e) {
        qCWarning(lcPresentation) << "Search history not saved:" << e.what();
    }
    if (!self)
        co_return;
    // Copied for the same reason as in openMessage(): the action may destroy this widget before it
    // returns.
    const auto action = _actions.openConversation;
    if (action) {
        try {
            QCoro::Task<> opening = action(match.id);
            co_await std::move(opening);
        } catch (...) {
            // A failed opening leaves the overlay in place, so the user can choose another hit.
            co_return;
        }
    }
    if (self && self->isVisible())
        self->requestClose();
}

void GlobalSearchModal::chooseConversation(const QString &conversationId)
{
    // conversationLabel() reads nothing but the conversation id, so a result with just that field
    // set is enough to look the label up.
    SearchMessageResult probe;
    probe.conversationId = conversationId;
    QString label = conversationLabel(probe);
    launchTask(this, openConversation({ conversationId, label, label.startsWith(QLatin1Char('@')), false, 0 }),
        "open conversation");
}

// The overlay does not hide itself: the owner's action does the closing, and without one nothing
// happens.
void GlobalSearchModal::requestClose()
{
    if (_actions.close)
        _actions.close();
}

// Number of hits that can be opened, which is the range _selection moves in. Headings, suggestions
// and recents do not count. In the conversation scope it depends on _matches from the latest
// rebuild().
int GlobalSearchModal::itemCount() const
{
    if (_ui && _ui->globalScope() == GlobalSearchScope::conversations)
        return int(_matches.size());
    return _search ? int(_search->results().size()) : 0;
}

void GlobalSearchModal::openItem(int item)
{
    // The provider's list may have become shorter since the rows were built, because rebuilds are
    // queued, so the index is checked against the current count.
    if (item < 0 || item >= itemCount())
        return;
    if (_ui && _ui->globalScope() == GlobalSearchScope::conversations)
        launchTask(this, openConversation(_matches.at(item)), "open conversation");
    else if (_search)
        launchTask(this, openMessage(_search->results().at(item)), "open message");
}

// Maps a clicked row back to its data: `source` is an index into the recents or the shown
// suggestions, `item` one into the hits of the current scope.
void GlobalSearchModal::activateRow(int index)
{
    const SearchListRow *r = _model->rowAt(index);
    if (!r || !_ui)
        return;
    using Kind = SearchListRow::Kind;
    switch (r->kind) {
    case Kind::recent:
        if (r->source >= 0 && r->source < _ui->recents().size())
            applyRecent(_ui->recents().at(r->source));
        break;
    case Kind::sectionHeading:
        // rebuild() sets the flag on the recents heading when there are entries, so clicking that
        // heading clears the history.
        if (r->flag)
            launchTask(this, _ui->clearRecents(_inputs.spaceId), "clear search history");
        break;
    case Kind::suggestion:
        // The index refers to the filtered copy that rebuild() made, not to the provider's full
        // list.
        if (r->source >= 0 && r->source < _shownSuggestions.size())
            applySuggestion(_shownSuggestions.at(r->source));
        break;
    case Kind::message:
    case Kind::conversation:
        openItem(r->item);
        break;
    case Kind::showMore:
        // While a page is on its way the row stays visible, so a second click must not request
        // another.
        if (_search && !_search->isLoadingMore())
            launchTask(this, _search->loadMore(), "load more hits");
        break;
    default:
        break;
    }
}

// Returns true when the key was used, and eventFilter() then stops it. Without that, Tab would
// move the focus out of the field.
bool GlobalSearchModal::handleKey(QKeyEvent *event)
{
    const int key = event->key();
    const bool ours = key == Qt::Key_Escape || key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Up
        || key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter;
    if (!ours)
        return false;
    // Repeats from a held key are swallowed without effect: holding Down moves one step, and
    // holding Enter opens a hit once.
    if (event->isAutoRepeat())
        return true;
    const int count = itemCount();
    switch (key) {
    case Qt::Key_Escape:
        requestClose();
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
        if (!_ui)
            break;
        // Tab and Backtab go round in the same direction: messages, conversations, the current
        // chat, and back to messages. The chat step is skipped when no chat is open.
        GlobalSearchScope next = GlobalSearchScope::messages;
        switch (_ui->globalScope()) {
        case GlobalSearchScope::messages:
            next = GlobalSearchScope::conversations;
            break;
        case GlobalSearchScope::conversations:
            next = currentConversationId() ? GlobalSearchScope::currentChat : GlobalSearchScope::messages;
            break;
        case GlobalSearchScope::currentChat:
            next = GlobalSearchScope::messages;
            break;
        }
        _ui->setGlobalScope(next);
        applyQuery();
        break;
    }
    case Qt::Key_Down:
        if (count > 0) {
            // Wraps at the end: with three hits, 2 is followed by 0.
            _selection = (_selection + 1) % count;
            rebuild();
        }
        break;
    case Qt::Key_Up:
        if (count > 0) {
            // Adding the count avoids a negative remainder: from 0 with three hits, (0 - 1 + 3) %
            // 3 gives 2.
            _selection = (_selection - 1 + count) % count;
            rebuild();
        }
        break;
    default:
        // After the filter at the top, only Return and Enter arrive here.
        if (count > 0)
            openItem(_selection);
        break;
    }
    return true;
}

// Sets the header from the scope, the text and the filters without starting a query, so it can run
// as often as needed.
void GlobalSearchModal::refreshHeader()
{
    const GlobalSearchScope scope = _ui ? _ui->globalScope() : GlobalSearchScope::messages;
    _scope->setText(scopeLabel(scope, currentChatLabel(currentChatName())) + QStringLiteral(" ▾"));
    _clear->setVisible(!_field->text().trimmed().isEmpty());
    // The conversation scope does not use the filters, as effectiveQuery() shows, so their chips
    // are hidden there.
    _chips->setVisible(scope != GlobalSearchScope::conversations);
    _filesChip->setChecked(_attachments);
    const bool hasAuthor = _author && !_author->trimmed().isEmpty();
    _authorChip->setChecked(hasAuthor);
    _authorChip->setText(hasAuthor ? QStringLiteral("👤 От:@") + *_author : QStringLiteral("👤 От: пользователь"));
}

// Passes new hits on to the sidebar. It runs at the end of each full rebuild, and the signature
// keeps the same state from being sent twice, which could otherwise go round in circles: update,
// change signal, queued rebuild, update.
void GlobalSearchModal::syncSidebar()
{
    if (!_ui)
        return;
    const GlobalSearchScope scope = _ui->globalScope();
    const QList<SearchMessageResult> none;
    const QList<SearchMessageResult> &hits
        = scope != GlobalSearchScope::conversations && _search ? _search->results() : none;
    // Made of the trimmed text, the number of hits, the first hit's id and the scope. Two hits for
    // "plan" led by "m7" give "plan|2|m7|" and the scope's number.
    const QString signature = QStringList { _field->text().trimmed(), QString::number(hits.size()),
        hits.isEmpty() ? QString() : hits.first().messageId, QString::number(int(scope)) }
                                  .join(QLatin1Char('|'));
    if (signature == _signature)
        return;
    // Stored even when the text is blank, so typing the former text again counts as a change.
    // Clearing the sidebar is left to applyQuery().
    _signature = signature;
    if (_field->text().trimmed().isEmpty())
        return;
    _ui->updateSidebarMatches(_conversations ? _conversations->conversations() : QList<Conversation>(),
        _conversations ? _conversations->directChats() : QList<DirectChat>(), _field->text(), hits);
}

// Builds all rows anew from the providers and the field. A blank field shows recents and key help;
// otherwise suggestions come first, then the hits of the scope. Nothing is searched here.
void GlobalSearchModal::rebuild()
{
    if (!_ui)
        return;
    refreshHeader();
    const GlobalSearchScope scope = _ui->globalScope();
    const QString text = _field->text().trimmed();
    // Has to precede itemCount(), which reads _matches in the conversation scope.
    _matches = findConversationMatches(_conversations ? _conversations->conversations() : QList<Conversation>(),
        _conversations ? _conversations->directChats() : QList<DirectChat>(), _inputs.currentConversationId, text);
    const int count = itemCount();
    // Pulls the selection back when the list has shrunk: index 7 with three hits left becomes 2.
    // An empty list leaves it unchanged.
    if (count > 0 && _selection > count - 1)
        _selection = count - 1;

    using Kind = SearchListRow::Kind;
    QList<SearchListRow> rows;
    // Cleared along with the rows, because suggestion rows refer to this list by index.
    _shownSuggestions.clear();
    bool loading = false;
    if (text.isEmpty()) {
        const QList<SearchRecentEntry> &recents = _ui->recents();
        if (!recents.isEmpty() || _ui->isRecentsLoading()) {
            SearchListRow heading = row(Kind::sectionHeading, QStringLiteral("🕘 Недавние"), QStringLiteral("h|recent"));
            heading.flag = !recents.isEmpty();
            rows << heading;
            loading = _ui->isRecentsLoading();
            if (!loading) {
                // Shows six entries at most. `source` is the position in the provider's list,
                // where activateRow() looks the entry up; while they load, just the heading and
                // the progress bar appear.
                for (int i = 0; i < recents.size() && i < 6; ++i) {
                    const SearchRecentEntry &entry = recents.at(i);
                    SearchListRow r = row(Kind::recent, entry.label(), QStringLiteral("r|") + QString::number(i));
                    r.subtitle = entry.query();
                    r.icon = entry.type() == SearchRecentEntryType::query ? QStringLiteral("🕘") : QStringLiteral("↪");
                    r.source = i;
                    rows << r;
                }
            }
        }
        rows << row(Kind::sectionHeading, QStringLiteral("⌨ Навигация"), QStringLiteral("h|nav"));
        rows << row(
            Kind::helpLine, QStringLiteral("↑↓ — выбрать, Enter — открыть, Esc — закрыть"), QStringLiteral("n|1"));
        rows << row(Kind::helpLine, QStringLiteral("Tab — сменить область поиска"), QStringLiteral("n|2"));
    } else {
        for (const SearchSuggestionItem &s : _ui->suggestions()) {
            // Earlier results are left out of the suggestions, so positions in the provider's list
            // and in _shownSuggestions can differ.
            if (s.type == SearchSuggestionType::recentResult)
                continue;
            SearchListRow r = row(Kind::suggestion, s.label,
                QStringLiteral("s|") + QString::number(int(s.type)) + s.query + s.conversationId.value_or(QString()));
            r.subtitle = s.subtitle;
            r.icon = suggestionIcon(s.type);
            // Taken before the append, when the size equals the index the suggestion is about to
            // get.
            r.source = int(_shownSuggestions.size());
            _shownSuggestions << s;
            rows << r;
        }
        // The "nothing found" rows are held back while suggestions are on screen, since the user
        // still has something to choose.
        const bool suggestionsShown = !_shownSuggestions.isEmpty();
        if (scope == GlobalSearchScope::conversations) {
            if (_matches.isEmpty() && !suggestionsShown) {
                rows << row(Kind::emptyTitle, QStringLiteral("Беседы не найдены"), QStringLiteral("e|t"));
                rows << row(Kind::emptyHint, QStringLiteral("Проверьте орфографию"), QStringLiteral("e|1"));
                rows << row(Kind::emptyHint, QStringLiteral("Попробуйте часть названия"), QStringLiteral("e|2"));
                rows << row(Kind::emptyHint, QStringLiteral("Переключите область поиска на \"Сообщения\""),
                    QStringLiteral("e|3"));
            }
            for (int i = 0; i < _matches.size(); ++i) {
                const ConversationSearchItem &m = _matches.at(i);
                SearchListRow r = row(Kind::conversation, m.label, QStringLiteral("c|") + m.id);
                r.subtitle = m.direct ? QStringLiteral("Личное сообщение") : QStringLiteral("Беседа");
                r.icon = m.direct ? QStringLiteral("👤") : QStringLiteral("🏷");
                r.flag = m.direct;
                r.inThisChat = m.current;
                r.item = i;
                rows << r;
            }
        } else if (_search) {
            const QList<SearchMessageResult> &results = _search->results();
            loading = _search->isLoading();
            if (!loading && results.isEmpty() && !suggestionsShown) {
                rows << row(Kind::emptyTitle, QStringLiteral("Ничего не найдено"), QStringLiteral("e|t"));
                rows << row(Kind::emptyHint, QStringLiteral("Проверьте орфографию"), QStringLiteral("e|1"));
                rows << row(
                    Kind::emptyHint, QStringLiteral("Попробуйте уменьшить количество фильтров"), QStringLiteral("e|2"));
                rows << row(
                    Kind::emptyHint, QStringLiteral("Переключите область поиска на \"Беседы\""), QStringLiteral("e|3"));
            }
            // During a search neither hits nor the empty notice are shown, just the progress bar
            // and any suggestions.
            if (!loading) {
                // A hit's row carries its index and message id; the results themselves reach the
                // model through setContext() below.
                auto card = [&](int i, bool here) {
                    SearchListRow r
                        = row(Kind::message, results.at(i).messageId, QStringLiteral("m|") + results.at(i).messageId);
                    r.item = i;
                    r.inThisChat = here;
                    return r;
                };
                const std::optional<QString> current = _inputs.currentConversationId;
                if (scope == GlobalSearchScope::currentChat) {
                    for (int i = 0; i < results.size(); ++i)
                        rows << card(i, true);
                } else {
                    // Splits the hits by index, so both groups keep the provider's order and
                    // `item` still points into the full result list. Without a current
                    // conversation all hits go to the second group.
                    QList<int> here;
                    QList<int> elsewhere;
                    for (int i = 0; i < results.size(); ++i)
                        (current && results.at(i).conversationId == *current ? here : elsewhere) << i;
                    if (!here.isEmpty()) {
                        rows << row(Kind::groupHeading, QStringLiteral("В этом чате"), QStringLiteral("g|here"));
                        for (int i : here)
                            rows << card(i, true);
                    }
                    if (!elsewhere.isEmpty()) {
                        rows << row(Kind::groupHeading, QStringLiteral("В пространстве"), QStringLiteral("g|space"));
                        for (int i : elsewhere)
                            rows << card(i, false);
                    }
                }
                // Hits past the page size were not kept: say so instead of hiding it.
                if (_search->leftOut() > 0)
                    rows << row(
                        Kind::emptyHint, search_text::leftOutNotice(_search->leftOut()), QStringLiteral("e|left"));
                if (_search->hasMore()) {
                    SearchListRow more = row(Kind::showMore, QStringLiteral("Показать ещё"), QStringLiteral("more"));
                    // The flag marks a page being loaded, and the title changes with it.
                    more.flag = _search->isLoadingMore();
                    if (more.flag)
                        more.title = QStringLiteral("Загрузка...");
                    rows << more;
                }
            }
        }
    }
    _progress->setVisible(loading);
    // Set before the rows, so the new rows find the results, the label function and the selection
    // that belong to them.
    _model->setContext(
        _search ? &_search->results() : nullptr, _field->text(), _inputs.currentConversationId.value_or(QString()),
        [this](const SearchMessageResult &r) { return conversationLabel(r); }, _selection);
    _model->setRows(std::move(rows));
    // Moving the selection changes no row, so the repaint is asked for explicitly.
    _list->viewport()->update();
    syncSidebar();
}

bool GlobalSearchModal::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    } else if ((watched == _field || watched == _card || watched == _list) && event->type() == QEvent::KeyPress) {
        // A used key stops here. Other keys go on to the widget, so ordinary typing still reaches
        // the field.
        if (handleKey(static_cast<QKeyEvent *>(event)))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void GlobalSearchModal::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _field->setFocus(Qt::OtherFocusReason);
}

void GlobalSearchModal::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutCard();
}

// Fills the whole overlay in the narrow layout, otherwise centres a card of limited size. It reads
// the overlay's current size and so runs on every resize.
void GlobalSearchModal::layoutCard()
{
    if (_inputs.narrow) {
        _card->setGeometry(rect());
        return;
    }
    const QRect area = rect().adjusted(kSearchCardMargin, kSearchCardMargin, -kSearchCardMargin, -kSearchCardMargin);
    const int cardWidth = qMin(kSearchCardWidth, area.width());
    // Whichever limit is smaller wins: an overlay 800 px high allows 688 px, less if the margins
    // leave less.
    const int cardHeight = qMin(int(height() * kSearchCardMaxHeight), area.height());
    // An overlay smaller than its two margins would give a negative size, so both sides stop at 0.
    QRect box(0, 0, qMax(0, cardWidth), qMax(0, cardHeight));
    box.moveCenter(rect().center());
    _card->setGeometry(box);
}

void GlobalSearchModal::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), withAlpha(Qt::black, kSearchScrimOpacity));
    painter.setPen(Qt::NoPen);
    painter.setBrush(appTheme(this).colorScheme.surface);
    const int radius = _inputs.narrow ? 0 : kSearchCardRadius;
    // The card's background is painted here, under the child widget, and follows its geometry. The
    // narrow layout has square corners because the card reaches the edges.
    painter.drawRoundedRect(_card->geometry(), radius, radius);
}

void GlobalSearchModal::mousePressEvent(QMouseEvent *event)
{
    // Presses on the card's own empty space reach here too; only the dim layer closes.
    if (!_card->geometry().contains(event->position().toPoint()))
        requestClose();
    // Accepting the press keeps it from going on to the parent widget beneath the overlay.
    event->accept();
}

#include "moc_global_search_modal.cpp"
