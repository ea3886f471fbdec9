/*
 * Lets the user pick members and tags and sends one access grant per pick. The constructor fills
 * the picker from the target, and a selection change runs refresh(), which derives the action's
 * state from the selection, _processing and _sent. confirm() takes a snapshot of the selection,
 * awaits the grants in turn, then closes the screen, or shows the refusals first and closes after
 * a delay. An exception instead leaves the screen open with the error shown.
 */
#include "presentation/screens/conversations/manage_conversation_access_screen.h"

#include "core/async/task_launcher.h"
#include "core/errors/error_text.h"
#include "core/time/clock.h"
#include "presentation/providers/conversation_settings_provider.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/screens/conversations/conversation_screen_support.h"
#include "presentation/widgets/common/app_bar_page.h"
#include "presentation/widgets/conversations/app_bar_text_action.h"

#include <QVBoxLayout>

ManageConversationAccessScreen::ManageConversationAccessScreen(
    Dependencies dependencies, Target target, QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(dependencies))
    , _target(std::move(target))
{
    setObjectName(QStringLiteral("manageConversationAccessScreen"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    _page = new AppBarPage(QStringLiteral("Управление доступом"), this);
    root->addWidget(_page);
    _confirm = new AppBarTextAction(QStringLiteral("Добавить"));
    _page->addTrailingWidget(_confirm);
    connect(_confirm, &QPushButton::clicked, this, [this] { launchTask(this, confirm(), "grant access"); });

    ConversationAccessPicker::Options options;
    options.spaceId = _target.spaceId;
    options.conversationName = _target.conversationName;
    options.type = _target.type;
    options.excludedUserIds = _target.existingMemberIds;
    options.hint = QStringLiteral("Выберите участников или теги для предоставления доступа");
    options.initialTab = _target.initialTab;
    _picker = new ConversationAccessPicker(_deps.makeMembers, _deps.tags, std::move(options), _page);
    _page->setBody(_picker);
    connect(_picker, &ConversationAccessPicker::selectionChanged, this, &ManageConversationAccessScreen::refresh);
    refresh();
}

void ManageConversationAccessScreen::refresh()
{
    // After the grants went out the action stays off until the screen closes,
    // so the same grants cannot be sent twice.
    _confirm->setEnabled(_picker->hasSelection() && !_processing && !_sent);
    _confirm->setBusy(_processing);
    _confirm->setHighlighted(_picker->hasSelection() && !_sent);
    _picker->setError(_error);
}

// Emits before closing, so listeners hear finished(true) while the screen still exists. confirm()
// calls it directly when no grant was refused and through the timer otherwise.
void ManageConversationAccessScreen::close()
{
    emit finished(true);
    closeConversationPage(this);
}

QCoro::Task<> ManageConversationAccessScreen::confirm()
{
    // The disabled button already covers these cases, but confirm() is public and can also be
    // called directly.
    if (_processing || _sent || !_picker->hasSelection())
        co_return;
    QPointer<ManageConversationAccessScreen> self(this);
    _processing = true;
    _error.reset();
    refresh();

    // These copies live in the coroutine, so the loop can go on if the screen is destroyed during
    // an await, when _deps and _target are gone.
    const std::shared_ptr<ConversationSettingsProvider> settings = _deps.settings;
    const QString conversationId = _target.conversationId;
    const QStringList users = _picker->selectedUserIds();
    const QStringList tags = _picker->selectedTagIds();
    // Names are taken now: the picker goes with the screen.
    QHash<QString, QString> names;
    for (const QString &id : users) {
        const std::optional<SpaceMember> member = _picker->resolvedMember(id);
        // The kind prefix keeps a user and a tag with the same id apart: id 7 gives user:7 and
        // tag:7. An id the picker cannot resolve is shown as it is.
        names.insert(QStringLiteral("user:") + id, member ? member->displayName() : id);
    }
    for (const QString &id : tags) {
        const std::optional<SpaceTag> tag = _picker->resolvedTag(id);
        names.insert(QStringLiteral("tag:") + id, tag ? tag->name : id);
    }
    // Members first, then tags, each in selection order, strictly one after another.
    QList<QPair<QString, QString>> grants;
    for (const QString &id : users)
        grants.append({ QStringLiteral("user"), id });
    for (const QString &id : tags)
        grants.append({ QStringLiteral("tag"), id });
    const QString add = QStringLiteral("ADD");
    QStringList failures;
    try {
        for (const QPair<QString, QString> &grant : std::as_const(grants)) {
            const QString kind = grant.first;
            const QString id = grant.second;
            QCoro::Task<VoidResult> granting = settings->changeAccess(add, conversationId, id, kind);
            const VoidResult result = co_await std::move(granting);
            // A refusal is only recorded, so the grants after it are still sent.
            if (result.isFailure())
                failures << names.value(kind + QLatin1Char(':') + id) + QStringLiteral(": ") + result.error().message();
        }
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        // An exception ends the loop with the later grants unsent. _sent stays false, so refresh()
        // enables the action again while something is selected.
        _error = QStringLiteral("Ошибка: ") + errorTextForm(e);
        _processing = false;
        refresh();
        co_return;
    }
    if (!self)
        co_return;
    if (failures.isEmpty()) {
        close();
        co_return;
    }
    _error = QStringLiteral("Не удалось добавить: ") + failures.join(QStringLiteral("; "));
    _processing = false;
    // Must be set before refresh(): _processing is already false, and the remaining selection
    // would otherwise enable the action again during the delay.
    _sent = true;
    refresh();
    Timer::singleShot(kFailureShownMs, this, [this] { close(); });
}

#include "moc_manage_conversation_access_screen.cpp"
