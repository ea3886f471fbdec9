/*
 * Keeps a waiting page in step with the auth provider until the session settles. The provider's
 * changed signal enters through onAuthChanged, which either restarts the countdown and redraws,
 * only redraws, or hands the window over to the gate. The countdown and the widgets share
 * _secondsRemaining, so it has to be updated before refresh reads it. Nothing here starts the
 * automatic attempt: the timer only drives the displayed seconds, while the retry button asks the
 * provider directly.
 */
#include "presentation/screens/connection/connection_failure_screen.h"
#include "core/async/task_launcher.h"

#include "core/time/clock.h"
#include "presentation/navigation/auth_routes.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"
#include "theme/theme_controller.h"
#include "theme/theme_style_sheet.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int kFailureIconSize = 64;
constexpr int kFailureSpinnerDiameter = 28;
constexpr qreal kFailureSpinnerStroke = 3;
constexpr int kMaxColumnWidth = 400;
constexpr int kMinColumnWidth = 200;
constexpr int kFailureMargin = 24;
constexpr int kButtonMinWidth = 160;
constexpr double kFailureHoverLayer = 0.08;
constexpr double kFailurePressedLayer = 0.16;

// HexRgb drops the alpha channel and gives the "#rrggbb" form that the style sheet takes, so
// kRetryButtonColor 0xFF1A7F87 becomes "#1a7f87".
QString hexColor(const QColor &color)
{
    return color.name(QColor::HexRgb);
}
} // namespace

ConnectionFailureScreen::ConnectionFailureScreen(AuthProvider &auth, QWidget *parent)
    : QWidget(parent)
    , _auth(auth)
    , _countdownTimer(new Timer(this))
    , _icon(new QLabel(this))
    , _title(new QLabel(this))
    , _message(new QLabel(QStringLiteral("Ваша сессия сохранена, повторная попытка произойдёт автоматически."), this))
    , _spinner(new Spinner(this))
    , _retry(new AppButton(QStringLiteral("Повторить"), AppButton::Variant::filled, this))
    , _countdown(new QLabel(this))
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    _icon->setFixedSize(kFailureIconSize, kFailureIconSize);
    _title->setProperty("textStyle", QString::fromLatin1(TextStyleName::displayMedium));
    _title->setAlignment(Qt::AlignCenter);
    _title->setWordWrap(true);
    _message->setProperty("textStyle", QString::fromLatin1(TextStyleName::bodyMedium));
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    _countdown->setProperty("textStyle", QString::fromLatin1(TextStyleName::secondary));
    _countdown->setAlignment(Qt::AlignCenter);
    _spinner->setDiameter(kFailureSpinnerDiameter);
    _spinner->setStrokeWidth(kFailureSpinnerStroke);

    // The retry button keeps the brand teal in both themes.
    const QColor teal = QColor::fromRgba(kRetryButtonColor);
    const QColor white(Qt::white);
    _retry->setMinimumWidth(kButtonMinWidth);
    _retry->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: %2; }"
                       " QPushButton:hover { background-color: %3; }"
                       " QPushButton:pressed { background-color: %4; }")
            .arg(hexColor(teal), hexColor(white), hexColor(blendColor(teal, white, kFailureHoverLayer)),
                hexColor(blendColor(teal, white, kFailurePressedLayer))));
    connect(_retry, &QPushButton::clicked, this, &ConnectionFailureScreen::retry);
    _countdownTimer->setInterval(kCountdownTickMs);
    // The tick recomputes the seconds before redrawing. On the tick that reaches 0 the timer stops
    // itself and the same refresh hides the countdown label.
    connect(_countdownTimer, &Timer::timeout, this, [this] {
        updateSecondsRemaining();
        refresh();
    });

    // The texts and controls sit in a widget of their own so that resizeEvent can bound their
    // width, while the two stretches of the outer layout keep them centred vertically.
    _column = new QWidget(this);
    auto *column = new QVBoxLayout(_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_icon, 0, Qt::AlignHCenter);
    column->addSpacing(Spacing::section);
    column->addWidget(_title);
    column->addSpacing(Spacing::compact);
    column->addWidget(_message);
    column->addSpacing(Spacing::block);
    // Spinner and retry button occupy neighbouring rows, but refresh shows just one of them at a
    // time. A hidden widget takes no room in the layout, so they appear to swap in place.
    column->addWidget(_spinner, 0, Qt::AlignHCenter);
    column->addWidget(_retry, 0, Qt::AlignHCenter);
    column->addSpacing(Spacing::regular);
    column->addWidget(_countdown);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kFailureMargin, kFailureMargin, kFailureMargin, kFailureMargin);
    layout->addStretch(1);
    layout->addWidget(_column, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    // The icon is a pixmap with its colour already painted in, so a theme change has to render it
    // again.
    ThemeController::follow(this, [this] { refreshIcon(); });
    connect(&_auth, &AuthProvider::changed, this, &ConnectionFailureScreen::onAuthChanged);
    restartCountdown();
    refresh();
    // A session that settled before this page was built still hands over to the gate.
    Timer::singleShot(0, this, [this] {
        if (_auth.state() == AuthState::authenticated || _auth.state() == AuthState::unauthenticated)
            onAuthChanged();
    });
}

// Cuts the provider's signal before the members go away; the base class would drop the connection
// only after they are destroyed.
ConnectionFailureScreen::~ConnectionFailureScreen()
{
    stopCountdown();
    disconnect(&_auth, nullptr, this, nullptr);
}

bool ConnectionFailureScreen::isCountingDown() const
{
    return _countdownTimer->isActive();
}

// Asks for the explicit hidden flag instead of isVisible, which would also be false while the page
// itself is not on screen.
bool ConnectionFailureScreen::isShowingSpinner() const
{
    return !_spinner->isHidden();
}

void ConnectionFailureScreen::onAuthChanged()
{
    switch (_auth.state()) {
    case AuthState::authenticated:
    case AuthState::unauthenticated:
        // The gate knows which page belongs to a settled session.
        stopCountdown();
        // Deferred so that the page is not replaced from inside the provider's signal. By the time
        // it runs another page may be on top, which is why replaceWithGate checks again.
        Timer::singleShot(0, this, [this] { replaceWithGate(); });
        break;
    case AuthState::connectionFailure:
        // A new failure may bring a new time for the next attempt.
        restartCountdown();
        refresh();
        break;
    // Other states, checking among them, leave the countdown timer running; refresh merely hides
    // its label while a check is under way.
    default:
        refresh();
        break;
    }
}

// Stops the old countdown first, so each early exit leaves no timer running. An attempt 4.7 s away
// gives 4 and starts the ticks; one 0.6 s away gives 0, so the timer stays off and the label
// hidden.
void ConnectionFailureScreen::restartCountdown()
{
    stopCountdown();
    const std::optional<QDateTime> next = _auth.nextRetryAt();
    if (!next) {
        // No attempt is planned: an earlier countdown must not stay frozen on screen.
        _secondsRemaining = 0;
        return;
    }
    _nextRetryAt = *next;
    updateSecondsRemaining();
    if (_secondsRemaining >= 1)
        _countdownTimer->start();
}

void ConnectionFailureScreen::stopCountdown()
{
    _countdownTimer->stop();
}

// Measures from the clock on each call instead of subtracting one per tick, so late ticks do not
// add up to an error. With 4700 ms left the result is 4; at 2500 ms past due the division gives
// -2, which is raised to 0.
void ConnectionFailureScreen::updateSecondsRemaining()
{
    // Whole seconds, the fraction dropped; an attempt already due reads as 0.
    const qint64 seconds = Clock::of(this).now().msecsTo(_nextRetryAt) / 1000;
    _secondsRemaining = static_cast<int>(qMax<qint64>(seconds, 0));
    if (_secondsRemaining < 1)
        stopCountdown();
}

void ConnectionFailureScreen::refresh()
{
    const std::optional<ConnectionFailureReason> reason = _auth.connectionFailureReason();
    // An empty optional compares unequal to the value, so a missing reason falls back to the
    // server text and the "cloud_off" icon.
    const bool noInternet = reason == ConnectionFailureReason::noInternet;
    _iconName = noInternet ? QStringLiteral("wifi_off") : QStringLiteral("cloud_off");
    _title->setText(
        noInternet ? QStringLiteral("Нет подключения к интернету") : QStringLiteral("Сервер временно недоступен"));

    const bool checking = _auth.state() == AuthState::checking;
    _spinner->setVisible(checking);
    _retry->setVisible(!checking);
    _countdown->setVisible(!checking && _secondsRemaining > 0);
    _countdown->setText(QStringLiteral("Автоматическая попытка через %1 сек.").arg(_secondsRemaining));
    refreshIcon();
}

// Reads the colour and the pixel ratio afresh on each call, so the pixmap fits the current theme
// and screen scale.
void ConnectionFailureScreen::refreshIcon()
{
    _icon->setPixmap(appIconPixmap(_iconName, kFailureIconSize, appColors(this).textSecondary, devicePixelRatioF()));
}

// The result is not handled here: it comes back through the provider's changed signal and
// onAuthChanged.
void ConnectionFailureScreen::retry()
{
    // The holder outlives the page and guards itself across its own awaits,
    // so the task may run on its own.
    launchTask(&_auth, _auth.retryConnection(), "connection retry");
}

void ConnectionFailureScreen::resizeEvent(QResizeEvent *event)
{
    // The margins on both sides come off first, then the limits apply: a 1000 px page gives 952
    // and is cut to 400, 300 px gives 252, and 220 px gives 172, raised to 200.
    _column->setFixedWidth(qBound(kMinColumnWidth, width() - 2 * kFailureMargin, kMaxColumnWidth));
    QWidget::resizeEvent(event);
}

// Also false when the page has no navigator, so callers may use the navigator without a null check
// after a true result.
bool ConnectionFailureScreen::isTopPage() const
{
    const AppNavigator *navigator = AppNavigator::of(this);
    return navigator && navigator->currentPage() == this;
}

void ConnectionFailureScreen::replaceWithGate()
{
    // A page laid over this one, or a replacement already made, wins.
    if (!isTopPage())
        return;
    AppNavigator::of(this)->replaceNamed(AuthRoutes::gate);
}

#include "moc_connection_failure_screen.cpp"
