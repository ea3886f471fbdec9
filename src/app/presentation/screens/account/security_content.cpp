/*
 * Shows the account's sessions and lets the user end one of the others or all of them. The
 * provider holds the state: load() only starts a request, and each changed signal leads to
 * rebuild(), which picks one of three stacked pages. The list page is made anew each time, so
 * pointers to its widgets last only until the next rebuild. The two coroutines ask the user first,
 * then call the provider, and check after each wait that this widget still exists.
 */
#include "presentation/screens/account/security_content.h"

#include "core/async/task_launcher.h"
#include "core/time/clock.h"
#include "presentation/providers/sessions_provider.h"
#include "presentation/screens/account/session_tile.h"
#include "presentation/widgets/common/button_spinner.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/bottom_sheet.h"
#include "presentation/widgets/ui_kit/elided_label.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"
#include "theme/theme_controller.h"
#include "theme/theme_style_sheet.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {
constexpr int kSecurityColumnWidth = 640;
constexpr int kSecurityErrorIconSize = 48;
constexpr int kSheetIconSize = 24;
// The confirmation closed neither by "Отмена" nor by "Завершить все".
constexpr int kClosedWithoutAnswer = -1;

QLabel *securityLabel(const QString &text, const char *style, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setProperty("textStyle", QString::fromLatin1(style));
    label->setWordWrap(true);
    return label;
}
} // namespace

// The provider is watched, not owned, and may be null; the progress page then stays up and load()
// does nothing.
SecurityContent::SecurityContent(SessionsProvider *sessions, QWidget *parent)
    : QWidget(parent)
    , _sessions(sessions)
{
    _stack = new QStackedLayout(this);

    _progress = new QWidget(this);
    auto *progressLayout = new QVBoxLayout(_progress);
    // Equal stretches above and below keep the spinner in the middle of the page.
    progressLayout->addStretch(1);
    progressLayout->addWidget(new Spinner(_progress), 0, Qt::AlignHCenter);
    progressLayout->addStretch(1);
    _stack->addWidget(_progress);

    _errorView = new QWidget(this);
    auto *errorLayout = new QVBoxLayout(_errorView);
    errorLayout->setSpacing(Spacing::regular);
    errorLayout->addStretch(1);
    _errorIcon = new QLabel(_errorView);
    _errorIcon->setAlignment(Qt::AlignCenter);
    errorLayout->addWidget(_errorIcon, 0, Qt::AlignHCenter);
    _errorText = securityLabel(QString(), TextStyleName::bodyLarge, _errorView);
    _errorText->setAlignment(Qt::AlignCenter);
    // Lets the user select the error text and copy it.
    _errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorLayout->addWidget(_errorText);
    _retry = new AppButton(QStringLiteral("Повторить"), AppButton::Variant::filled, _errorView);
    _retry->setIconName(QStringLiteral("refresh"));
    connect(_retry, &QPushButton::clicked, this, &SecurityContent::load);
    errorLayout->addWidget(_retry, 0, Qt::AlignHCenter);
    errorLayout->addStretch(1);
    _stack->addWidget(_errorView);

    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setObjectName(QStringLiteral("securityViewport"));
    // The object names limit the transparent background to the scroll area, its viewport and the
    // list widget, so the tiles and buttons inside keep their own look. rebuildList() must give
    // each new list widget the name used here.
    _scroll->setStyleSheet(QStringLiteral("QScrollArea, #securityViewport, #securityList"
                                          " { background: transparent; border: none; }"));
    _stack->addWidget(_scroll);

    // The desktop's way to pull the list down for a fresh one.
    auto *refresh = new QShortcut(QKeySequence::Refresh, this);
    // The shortcut works only while the focus is on this widget or one of its children.
    refresh->setContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QShortcut::activated, this, &SecurityContent::load);

    // The icon's colour is painted into its pixmap, so it is drawn again for a new theme. The same
    // call after this one draws the first icon.
    ThemeController::follow(this, [this] {
        _errorIcon->setPixmap(appIconPixmap(
            QStringLiteral("error"), kSecurityErrorIconSize, appTheme(this).colorScheme.error, devicePixelRatioF()));
    });
    _errorIcon->setPixmap(appIconPixmap(
        QStringLiteral("error"), kSecurityErrorIconSize, appTheme(this).colorScheme.error, devicePixelRatioF()));

    if (_sessions)
        connect(_sessions, &SessionsProvider::changed, this, &SecurityContent::rebuild);
    // Shows whatever state the provider already has, so a page is chosen before the first load
    // begins.
    rebuild();
    // The first load starts once the page is on screen.
    Timer::singleShot(0, this, [this] { load(); });
}

SecurityContent::~SecurityContent() = default;

// Read from the stack itself, so there is no second record of the state to keep in step.
SecurityContent::View SecurityContent::view() const
{
    if (_stack->currentWidget() == _progress)
        return View::progress;
    if (_stack->currentWidget() == _errorView)
        return View::error;
    return View::list;
}

// The outcome is not handled here; it comes back through the provider's changed signal and
// rebuild().
void SecurityContent::load()
{
    if (!_sessions)
        return;
    launchTask(this, _sessions->loadSessions(), "load sessions");
}

// The order of the checks matters: loading comes before the error, so a retry shows the spinner
// even if the provider still holds the last error text.
void SecurityContent::rebuild()
{
    if (!_sessions || _sessions->isLoading()) {
        _stack->setCurrentWidget(_progress);
        return;
    }
    if (const std::optional<QString> &error = _sessions->error()) {
        _errorText->setText(*error);
        _stack->setCurrentWidget(_errorView);
        return;
    }
    // The list is filled before its page comes to the front, so the old entries do not show in
    // between.
    rebuildList();
    _stack->setCurrentWidget(_scroll);
}

void SecurityContent::rebuildList()
{
    // Read while the old list is still in place, so that the new one can be put at the same
    // position at the end.
    const int scrolledTo = _scroll->verticalScrollBar()->value();
    // The old widgets are about to go, and some may have no successor. With no other sessions
    // left, for example, the button and the heading must read as null.
    _currentTile = nullptr;
    _otherTiles.clear();
    _revokeAll = nullptr;
    _revokeAllSpinner = nullptr;
    _otherHeading = nullptr;
    _noOthers = nullptr;

    auto *area = new QWidget();
    area->setObjectName(QStringLiteral("securityList"));
    auto *centre = new QHBoxLayout(area);
    centre->setContentsMargins(Spacing::section, Spacing::section, Spacing::section, Spacing::section);
    auto *columnWidget = new QWidget(area);
    columnWidget->setMaximumWidth(kSecurityColumnWidth);
    auto *column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::compact);
    centre->addStretch(1);
    // The weights 1, 100 and 1 give the column nearly the whole width until it reaches its
    // maximum. With 510 pixels inside the margins it gets about 500; with 1000 it stops at 640 and
    // each side gets 180.
    centre->addWidget(columnWidget, 100);
    centre->addStretch(1);

    column->addWidget(securityLabel(QStringLiteral("Сессии"), TextStyleName::displaySmall, columnWidget));
    column->addWidget(securityLabel(
        QStringLiteral("Устройства, на которых выполнен вход в ваш аккаунт"), TextStyleName::secondary, columnWidget));
    column->addSpacing(Spacing::small);

    const std::optional<Session> current = _sessions->currentSession();
    const QList<Session> others = _sessions->otherSessions();
    // Without a current session the others are still listed, but there is neither a button to end
    // them all nor the note that there are none.
    if (current) {
        _currentTile = new SessionTile(*current, columnWidget);
        column->addWidget(_currentTile);
        if (!others.isEmpty()) {
            _revokeAll = new AppButton(
                QStringLiteral("Выйти из всех сессий, кроме текущей"), AppButton::Variant::outlined, columnWidget);
            _revokeAll->setDestructive(true);
            _revokeAll->setIconName(QStringLiteral("logout"));
            _revokeAll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            _revokeAllSpinner = new ButtonSpinner(_revokeAll, ButtonSpinner::Place::icon);
            // The button and its spinner are new after each rebuild, so a running request has to
            // be read back from the provider, or the button would come back enabled.
            const bool revoking = _sessions->isRevoking();
            _revokeAll->setEnabled(!revoking);
            _revokeAllSpinner->setBusy(revoking);
            connect(_revokeAll, &QPushButton::clicked, this,
                [this] { launchTask(this, confirmRevokeAll(), "confirm revoke all"); });
            column->addWidget(_revokeAll);
        }
    }
    if (!others.isEmpty()) {
        column->addSpacing(Spacing::regular);
        _otherHeading = securityLabel(QStringLiteral("Другие устройства"), TextStyleName::displaySmall, columnWidget);
        column->addWidget(_otherHeading);
        for (const Session &session : others) {
            auto *tile = new SessionTile(session, columnWidget);
            // The handler keeps a copy of the session, because `others` ends with this method. The
            // current session's tile gets no such connection, so a click on it opens no sheet.
            connect(tile, &SessionTile::clicked, this,
                [this, session] { launchTask(this, showSessionActions(session), "show session actions"); });
            _otherTiles.append(tile);
            column->addWidget(tile);
        }
    } else if (current) {
        column->addSpacing(Spacing::regular);
        _noOthers = securityLabel(QStringLiteral("Нет других активных сессий"), TextStyleName::secondary, columnWidget);
        _noOthers->setAlignment(Qt::AlignCenter);
        column->addWidget(_noOthers);
    }
    // Takes up the spare height, so a short list stays at the top.
    column->addStretch(1);

    // The old list goes with the widget it sat on.
    if (QWidget *old = _scroll->takeWidget())
        old->deleteLater();
    // takeWidget() gave up ownership of the old list, hence the deletion above. Left in place, it
    // would be deleted by setWidget() at once; the deferred deletion lets a handler of one of its
    // widgets finish first.
    _scroll->setWidget(area);
    // The scroll bar keeps the value within its range, so a position beyond the end of a shorter
    // list is cut back.
    _scroll->verticalScrollBar()->setValue(scrolledTo);
}

// The session is taken by value because the coroutine uses it after waits, when the caller's
// object may be gone.
QCoro::Task<> SecurityContent::showSessionActions(Session session)
{
    QPointer<SecurityContent> self(this);
    auto *sheet = new BottomSheet();
    sheet->setObjectName(QStringLiteral("sessionActionsSheet"));
    auto *body = new QWidget();
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Spacing::compact);
    auto *header = new QHBoxLayout();
    header->setSpacing(Spacing::compact);
    auto *icon = new QLabel(body);
    icon->setPixmap(appIconPixmap(SessionTile::iconNameFor(session.deviceType()), kSheetIconSize,
        appTheme(this).colorScheme.primary, devicePixelRatioF()));
    header->addWidget(icon);
    auto *name = new ElidedLabel(body);
    name->setText(session.deviceName());
    name->setProperty("textStyle", QString::fromLatin1(TextStyleName::labelLarge));
    header->addWidget(name, 1);
    layout->addLayout(header);
    auto *divider = new QFrame(body);
    divider->setProperty("divider", true);
    layout->addWidget(divider);
    auto *end = new AppButton(QStringLiteral("Завершить сессию"), AppButton::Variant::text, body);
    end->setDestructive(true);
    end->setIconName(QStringLiteral("logout"));
    end->setStyleSheet(QStringLiteral("text-align: left;"));
    // The button only closes the sheet with a yes; the session is ended further down, once the
    // sheet's result has arrived.
    connect(end, &QPushButton::clicked, sheet, [sheet] { sheet->done(ModalPopup::Accepted); });
    layout->addWidget(end);
    sheet->setContent(body);
    sheet->open(this);

    const int answer = co_await sheet->result();
    // `self` is tested first, since _sessions is a member and may be read only while this widget
    // exists. The provider is tested again because it may have gone while the sheet was open.
    if (!self || answer != ModalPopup::Accepted || !_sessions)
        co_return;
    QPointer<SessionsProvider> sessions = _sessions;
    const QString sessionId = session.sessionId();
    const bool ended = co_await sessions->revokeSession(sessionId);
    // The notice is placed through this widget, so it is skipped if the page was closed during the
    // request. A false result shows nothing here.
    if (self && ended)
        SnackBarHost::of(this)->show(QStringLiteral("Сессия завершена"), SnackBarKind::success);
}

QCoro::Task<> SecurityContent::confirmRevokeAll()
{
    // While a request to end sessions is running, the question is not asked again.
    if (!_sessions || _sessions->isRevoking())
        co_return;
    QPointer<SecurityContent> self(this);
    AppDialog *dialog = AppDialog::question({ .title = QStringLiteral("Завершить все сессии?"),
        .message = QStringLiteral(
            "Все устройства, кроме текущего, будут отключены. Для повторного входа потребуется авторизация."),
        .confirm = QStringLiteral("Завершить все"),
        .destructive = true });
    // Closing the dialog without a button gives this value, which differs from Accepted and so
    // ends the task below with nothing signed out.
    dialog->setDismissResult(kClosedWithoutAnswer);
    dialog->open(this);

    const int answer = co_await dialog->result();
    // Only a yes, and only while the page is still there.
    if (!self || answer != ModalPopup::Accepted || !_sessions)
        co_return;
    QPointer<SessionsProvider> sessions = _sessions;
    const bool ended = co_await sessions->revokeAllExceptCurrent();
    if (self && ended)
        SnackBarHost::of(this)->show(QStringLiteral("Все другие сессии завершены"), SnackBarKind::success);
}

#include "moc_security_content.cpp"
