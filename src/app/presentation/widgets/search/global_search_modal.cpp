#include "presentation/widgets/search/global_search_modal.h"

#include "core/async/task_launcher.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"
#include "theme/color_scheme.h"
#include "theme/spacing.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int kSearchCardWidth = 760;
constexpr double kSearchCardMaxHeight = 0.86;
constexpr int kSearchCardMargin = Spacing::section;
constexpr int kSearchCardRadius = 16;
constexpr double kSearchScrimOpacity = 0.45;
constexpr int kSearchMatchIdRole = Qt::UserRole + 1;
} // namespace

GlobalSearchModal::GlobalSearchModal(
    ConversationsProvider *conversations, Inputs inputs, Actions actions, QWidget *parent)
    : QWidget(parent)
    , _conversations(conversations)
    , _inputs(std::move(inputs))
    , _actions(std::move(actions))
    , _card(new QWidget(this))
    , _field(new QLineEdit(_card))
    , _list(new QListWidget(_card))
{
    setObjectName(QStringLiteral("globalSearchModal"));
    _card->setObjectName(QStringLiteral("globalSearchCard"));
    _field->setPlaceholderText(QStringLiteral("Найти сообщения, файлы..."));
    _field->installEventFilter(this);
    _list->setFrameShape(QFrame::NoFrame);
    // Names are the users' own text: never read as markup (QListWidget items are plain text).
    _list->setTextElideMode(Qt::ElideRight);

    auto *layout = new QVBoxLayout(_card);
    layout->setContentsMargins(Spacing::regular, Spacing::regular, Spacing::regular, Spacing::regular);
    layout->setSpacing(Spacing::small);
    layout->addWidget(_field);
    layout->addWidget(_list, 1);

    connect(_field, &QLineEdit::textChanged, this, &GlobalSearchModal::rebuildMatches);
    connect(_list, &QListWidget::itemClicked, this,
        [this](QListWidgetItem *item) { chooseConversation(item->data(kSearchMatchIdRole).toString()); });
    if (_conversations)
        connect(_conversations, &ConversationsProvider::changed, this, &GlobalSearchModal::rebuildMatches);

    repaintOnThemeChange(this);
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    raise();
    rebuildMatches();
}

GlobalSearchModal::~GlobalSearchModal() = default;

QList<GlobalSearchModal::Match> GlobalSearchModal::findMatches(
    const ConversationsProvider &conversations, const QString &text)
{
    const QString query = text.trimmed();
    QList<Match> matches;
    if (query.isEmpty())
        return matches;
    for (const Conversation &conversation : conversations.conversations()) {
        if (conversation.name().contains(query, Qt::CaseInsensitive))
            matches.append(Match { conversation.id(), QStringLiteral("#") + conversation.name(), false });
    }
    for (const DirectChat &chat : conversations.directChats()) {
        const QString name = chat.companion().displayName();
        if (name.contains(query, Qt::CaseInsensitive)
            || chat.companion().nickname().contains(query, Qt::CaseInsensitive))
            matches.append(Match { chat.id(), QStringLiteral("@") + name, true });
    }
    return matches;
}

void GlobalSearchModal::rebuildMatches()
{
    _matches = _conversations ? findMatches(*_conversations, _field->text()) : QList<Match>();
    _list->clear();
    for (const Match &match : std::as_const(_matches)) {
        auto *item = new QListWidgetItem(match.label, _list);
        item->setData(kSearchMatchIdRole, match.id);
    }
}

void GlobalSearchModal::chooseConversation(const QString &conversationId)
{
    launchTask(this, openConversation(conversationId), "open conversation");
}

void GlobalSearchModal::chooseMessage(const SearchMessageResult &result)
{
    launchTask(this, openMessage(result), "open message");
}

void GlobalSearchModal::requestClose()
{
    if (_actions.close)
        _actions.close();
}

QCoro::Task<> GlobalSearchModal::openConversation(QString conversationId)
{
    if (!_actions.openConversation)
        co_return;
    const auto action = _actions.openConversation;
    try {
        auto task = action(std::move(conversationId));
        co_await task;
    } catch (...) {
        // A failed navigation keeps the overlay open for another pick.
    }
}

QCoro::Task<> GlobalSearchModal::openMessage(SearchMessageResult result)
{
    if (!_actions.openMessage)
        co_return;
    const auto action = _actions.openMessage;
    try {
        auto task = action(std::move(result));
        co_await task;
    } catch (...) {
        // A failed navigation keeps the overlay open for another pick.
    }
}

bool GlobalSearchModal::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    } else if (watched == _field && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        requestClose();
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

void GlobalSearchModal::layoutCard()
{
    if (_inputs.narrow) {
        _card->setGeometry(rect());
        return;
    }
    const QRect area = rect().adjusted(kSearchCardMargin, kSearchCardMargin, -kSearchCardMargin, -kSearchCardMargin);
    const int cardWidth = qMin(kSearchCardWidth, area.width());
    const int cardHeight = qMin(int(height() * kSearchCardMaxHeight), area.height());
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
    painter.drawRoundedRect(_card->geometry(), radius, radius);
}

void GlobalSearchModal::mousePressEvent(QMouseEvent *event)
{
    // Presses on the card's own empty space reach here too; only the dim layer closes.
    if (!_card->geometry().contains(event->position().toPoint()))
        requestClose();
    event->accept();
}

void GlobalSearchModal::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        requestClose();
        return;
    }
    QWidget::keyPressEvent(event);
}
