#pragma once

#include "domain/entities/search_message_result.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class ConversationsProvider;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

// The global search overlay: a dimmed layer over the whole of its parent with
// a card holding the search field and, under it, the current space's
// conversations and direct chats whose names contain the typed text.
// Message hits are not listed yet: they come with the message search itself.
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
    // navigated, and close the overlay themselves; a failure leaves it open.
    struct Actions
    {
        std::function<QCoro::Task<>(SearchMessageResult)> openMessage;
        std::function<QCoro::Task<>(QString)> openConversation;
        std::function<void()> close;
    };
    struct Match
    {
        QString id;
        QString label; // "#" and a conversation's name, or "@" and a person's name
        bool direct = false;
    };

    GlobalSearchModal(ConversationsProvider *conversations, Inputs inputs, Actions actions, QWidget *parent);
    ~GlobalSearchModal() override;

    const Inputs &inputs() const { return _inputs; }
    QLineEdit *searchField() const { return _field; }
    QWidget *card() const { return _card; }
    QListWidget *matchList() const { return _list; }
    const QList<Match> &matches() const { return _matches; }

    void chooseConversation(const QString &conversationId);
    void chooseMessage(const SearchMessageResult &result);
    void requestClose();

    // The matches for `text`, in the store's order: conversations, then direct chats.
    static QList<Match> findMatches(const ConversationsProvider &conversations, const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void rebuildMatches();
    void layoutCard();
    QCoro::Task<> openConversation(QString conversationId);
    QCoro::Task<> openMessage(SearchMessageResult result);

    QPointer<ConversationsProvider> _conversations;
    Inputs _inputs;
    Actions _actions;
    QWidget *_card = nullptr;
    QLineEdit *_field = nullptr;
    QListWidget *_list = nullptr;
    QList<Match> _matches;
};
