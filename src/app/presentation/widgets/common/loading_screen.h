#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class AppButton;
class AppLogo;
class QLabel;
class Spinner;

// Full-window page: the logo with a spinner and a message, or, when an error
// text is given, the error with a retry button instead of the spinner.
class LoadingScreen : public QWidget
{
    Q_OBJECT
public:
    explicit LoadingScreen(std::optional<QString> message = std::nullopt,
        std::optional<QString> errorText = std::nullopt, std::function<void()> onRetry = {}, QWidget *parent = nullptr);

    void setMessage(std::optional<QString> message);
    void setErrorText(std::optional<QString> errorText);
    void setRetryAction(std::function<void()> onRetry);

    bool isShowingError() const { return _errorText.has_value(); }
    // The message under the spinner ("Загрузка..." when none was given).
    QString displayedMessage() const;

    AppLogo *logo() const { return _logo; }
    Spinner *spinner() const { return _spinner; }
    QLabel *messageLabel() const { return _message; }
    QLabel *errorIcon() const { return _errorIcon; }
    QLabel *errorLabel() const { return _error; }
    AppButton *retryButton() const { return _retry; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void refreshIcons();

    std::optional<QString> _messageText;
    std::optional<QString> _errorText;
    std::function<void()> _onRetry;

    QWidget *_column = nullptr;
    AppLogo *_logo = nullptr;
    Spinner *_spinner = nullptr;
    QLabel *_message = nullptr;
    QLabel *_errorIcon = nullptr;
    QLabel *_error = nullptr;
    AppButton *_retry = nullptr;
};
