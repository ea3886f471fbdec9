/*
 * Shows a centred column that is either in the loading state, with spinner and message, or in the
 * error state, with icon, text and a retry button. Whether an error text is set decides between
 * the two. The setters store their value and call refresh(), which sets every widget from the
 * stored values, so they can be called in any order.
 */
#include "presentation/widgets/common/loading_screen.h"

#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/app_logo.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"
#include "theme/theme_controller.h"
#include "theme/theme_style_sheet.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int kLoadingLogoSize = 80;
constexpr int kErrorIconSize = 48;
constexpr int kMaxTextWidth = 420;
constexpr int kMargin = 24;
} // namespace

LoadingScreen::LoadingScreen(
    std::optional<QString> message, std::optional<QString> errorText, std::function<void()> onRetry, QWidget *parent)
    : QWidget(parent)
    , _messageText(std::move(message))
    , _errorText(std::move(errorText))
    , _onRetry(std::move(onRetry))
    , _logo(new AppLogo(kLoadingLogoSize, this))
    , _spinner(new Spinner(this))
    , _message(new QLabel(this))
    , _errorIcon(new QLabel(this))
    , _error(new QLabel(this))
    , _retry(new AppButton(QStringLiteral("Повторить"), AppButton::Variant::filled, this))
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    _message->setProperty("textStyle", QString::fromLatin1(TextStyleName::bodyMedium));
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    _error->setProperty("textStyle", QString::fromLatin1(TextStyleName::bodyLarge));
    _error->setAlignment(Qt::AlignCenter);
    _error->setWordWrap(true);
    _errorIcon->setFixedSize(kErrorIconSize, kErrorIconSize);
    _retry->setIconName(QStringLiteral("refresh"));
    // The stored action is looked up at click time, so setRetryAction() can replace it without a
    // new connection.
    connect(_retry, &QPushButton::clicked, this, [this] {
        if (_onRetry)
            _onRetry();
    });

    // The texts wrap inside a centred column no wider than kMaxTextWidth.
    _column = new QWidget(this);
    auto *column = new QVBoxLayout(_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_logo, 0, Qt::AlignHCenter);
    column->addSpacing(Spacing::block);
    // Spinner and error icon are neighbours in the column but are not shown together, and a hidden
    // widget takes no room, so they share one place. The same goes for the message and the error
    // text below.
    column->addWidget(_spinner, 0, Qt::AlignHCenter);
    column->addWidget(_errorIcon, 0, Qt::AlignHCenter);
    column->addSpacing(Spacing::regular);
    column->addWidget(_message);
    column->addWidget(_error);
    column->addSpacing(Spacing::relaxed);
    column->addWidget(_retry, 0, Qt::AlignHCenter);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->addStretch(1);
    layout->addWidget(_column, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    // The callback covers only the colours baked into the icon and the error label; refresh() then
    // sets the first state and includes the same step.
    ThemeController::follow(this, [this] { refreshIcons(); });
    refresh();
}

void LoadingScreen::setMessage(std::optional<QString> message)
{
    _messageText = std::move(message);
    refresh();
}

// Passing nullopt returns the screen to loading. An empty string still counts as an error and
// shows the icon and button without text.
void LoadingScreen::setErrorText(std::optional<QString> errorText)
{
    _errorText = std::move(errorText);
    refresh();
}

void LoadingScreen::setRetryAction(std::function<void()> onRetry)
{
    _onRetry = std::move(onRetry);
    refresh();
}

void LoadingScreen::resizeEvent(QResizeEvent *event)
{
    // The column is centred rather than stretched, so its width is set here to give the texts a
    // definite width to wrap in. A screen 400 px wide gives 400 - 48 = 352, one of 1000 is held to
    // 420, and one of 100 would give 52 but gets 80, the logo's width.
    _column->setFixedWidth(qBound(kLoadingLogoSize, width() - 2 * kMargin, kMaxTextWidth));
    QWidget::resizeEvent(event);
}

// The default stands in only for a message that was not given; an empty one is shown as empty.
QString LoadingScreen::displayedMessage() const
{
    return _messageText.value_or(QStringLiteral("Загрузка..."));
}

void LoadingScreen::refresh()
{
    const bool error = _errorText.has_value();
    _spinner->setVisible(!error);
    _message->setVisible(!error);
    _message->setText(displayedMessage());
    _errorIcon->setVisible(error);
    _error->setVisible(error);
    _error->setText(_errorText.value_or(QString()));
    _retry->setVisible(error);
    // Without an action the button stays visible in the error state but cannot be pressed.
    _retry->setEnabled(static_cast<bool>(_onRetry));
    refreshIcons();
}

// Runs on theme changes and from refresh(), since the pixmap and style sheet keep the colour they
// were made with.
void LoadingScreen::refreshIcons()
{
    const QColor errorColor = appTheme(this).colorScheme.error;
    _errorIcon->setPixmap(appIconPixmap(QStringLiteral("error"), kErrorIconSize, errorColor, devicePixelRatioF()));
    // The error text keeps the error colour over the label style.
    _error->setStyleSheet(QStringLiteral("color: rgba(%1, %2, %3, %4);")
                              .arg(errorColor.red())
                              .arg(errorColor.green())
                              .arg(errorColor.blue())
                              .arg(errorColor.alpha()));
}

#include "moc_loading_screen.cpp"
