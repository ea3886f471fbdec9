#pragma once

#include <QDateTime>
#include <QWidget>

class AppButton;
class AuthProvider;
class QLabel;
class Spinner;
class Timer;

// Full-window page shown while the supervisor cannot reach the server: says
// whether the internet or the server is missing, counts down to the next
// automatic attempt and offers a manual retry. Once the session is settled
// either way (signed in again, or signed out) it hands the window back to the
// signed-in gate, which picks the right page.
class ConnectionFailureScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 kCountdownTickMs = 1000;
    static constexpr QRgb kRetryButtonColor = 0xFF1A7F87;

    explicit ConnectionFailureScreen(AuthProvider &auth, QWidget *parent = nullptr);
    ~ConnectionFailureScreen() override;

    // Whole seconds to the next automatic attempt; 0 when none is due.
    int secondsRemaining() const { return _secondsRemaining; }
    bool isCountingDown() const;
    bool isShowingSpinner() const;
    // Theme icon above the title ("wifi_off" or "cloud_off").
    QString iconName() const { return _iconName; }

    QLabel *iconLabel() const { return _icon; }
    QLabel *titleLabel() const { return _title; }
    QLabel *messageLabel() const { return _message; }
    QLabel *countdownLabel() const { return _countdown; }
    AppButton *retryButton() const { return _retry; }
    Spinner *spinner() const { return _spinner; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void onAuthChanged();
    void restartCountdown();
    void stopCountdown();
    void updateSecondsRemaining();
    void refresh();
    void refreshIcon();
    void retry();
    bool isTopPage() const;
    void replaceWithGate();

    AuthProvider &_auth;
    Timer *_countdownTimer = nullptr;
    QDateTime _nextRetryAt;
    int _secondsRemaining = 0;
    QString _iconName;

    QWidget *_column = nullptr;
    QLabel *_icon = nullptr;
    QLabel *_title = nullptr;
    QLabel *_message = nullptr;
    Spinner *_spinner = nullptr;
    AppButton *_retry = nullptr;
    QLabel *_countdown = nullptr;
};
