#pragma once

#include "domain/entities/search_message_result.h"
#include "presentation/providers/search_ui_provider.h"
#include "presentation/widgets/search/search_list.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class ConversationsProvider;
class MessageSearchProvider;
class NetworkImageCache;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QToolButton;

// The search overlay: a dimmed layer over the whole main screen with a card
// holding the field, the scope menu, the filter chips and one painted list
// (the idle view, suggestions, hits or conversation matches). The card
// takes Tab, the arrows, Enter and Escape for itself.
class GlobalSearchModal : public QWidget
{
    Q_OBJECT
public:
    struct Inputs
    {
        QString spaceId;
        std::optional<QString> currentConversationId;
        bool narrow = false; // the card fills the layer instead of floating in it
    };
    // Given by the main screen. The two opening actions complete once it has
    // navigated.
    struct Actions
    {
        std::function<QCoro::Task<>(SearchMessageResult)> openMessage;
        std::function<QCoro::Task<>(QString)> openConversation;
        std::function<void()> close;
    };
    struct Holders
    {
        ConversationsProvider *conversations = nullptr;
        SearchUiProvider *ui = nullptr;
        MessageSearchProvider *search = nullptr;
        // Avatars in the author picker; initials without it.
        NetworkImageCache *images = nullptr;
    };
    // How the author picker is shown; tests answer it themselves.
    using PickAuthor = std::function<QCoro::Task<std::optional<QString>>(std::optional<QString> current)>;

    GlobalSearchModal(Holders holders, Inputs inputs, Actions actions, QWidget *parent);
    ~GlobalSearchModal() override;

    const Inputs &inputs() const { return _inputs; }
    QLineEdit *searchField() const { return _field; }
    QWidget *card() const { return _card; }
    QListView *listView() const { return _list; }
    SearchListModel *model() const { return _model; }
    QToolButton *scopeButton() const { return _scope; }
    QToolButton *attachmentsChip() const { return _filesChip; }
    QToolButton *authorChip() const { return _authorChip; }
    int selectionIndex() const { return _selection; }
    const QList<ConversationSearchItem> &conversationMatches() const { return _matches; }
    void setAuthorPicker(PickAuthor picker) { _pickAuthor = std::move(picker); }

    // Clicks on a row of the list.
    void activateRow(int row);
    // Opens a conversation of the store as if its match was chosen.
    void chooseConversation(const QString &conversationId);
    void requestClose();

    static QList<ConversationSearchItem> findConversationMatches(const QList<Conversation> &conversations,
        const QList<DirectChat> &directChats, const std::optional<QString> &currentId, const QString &text);
    static QString effectiveQuery(
        const QString &text, GlobalSearchScope scope, bool attachments, const std::optional<QString> &author);
    // "В: " and the first 20 characters of the name.
    static QString currentChatLabel(const std::optional<QString> &name);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool handleKey(QKeyEvent *event);
    void applyQuery();
    void applyRawQuery(const QString &raw);
    void applySuggestion(const SearchSuggestionItem &row);
    void applyRecent(const SearchRecentEntry &entry);
    void rebuild();
    void refreshHeader();
    void syncSidebar();
    void layoutCard();
    int itemCount() const;
    void openItem(int item);
    std::optional<QString> currentConversationId() const;
    std::optional<QString> currentChatName() const;
    QString conversationLabel(const SearchMessageResult &result) const;
    QCoro::Task<> openAuthorPicker();
    QCoro::Task<> openMessage(SearchMessageResult result);
    QCoro::Task<> openConversation(ConversationSearchItem match);

    QPointer<ConversationsProvider> _conversations;
    QPointer<SearchUiProvider> _ui;
    QPointer<MessageSearchProvider> _search;
    QPointer<NetworkImageCache> _images;
    Inputs _inputs;
    Actions _actions;
    PickAuthor _pickAuthor;
    QWidget *_card = nullptr;
    QToolButton *_scope = nullptr;
    QLineEdit *_field = nullptr;
    QToolButton *_clear = nullptr;
    QToolButton *_filesChip = nullptr;
    QToolButton *_authorChip = nullptr;
    QWidget *_chips = nullptr;
    QProgressBar *_progress = nullptr;
    QListView *_list = nullptr;
    SearchListModel *_model = nullptr;
    bool _attachments = false;
    std::optional<QString> _author;
    int _selection = 0;
    QString _signature;
    QList<ConversationSearchItem> _matches;
    QList<SearchSuggestionItem> _shownSuggestions;
    bool _rebuildQueued = false;
};
