#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class AppButton;
class QLabel;
class QToolButton;
class Timer;

enum class SnackBarKind { success, error, info };

// One short notice card; shown and positioned by SnackBarHost.
class SnackBar : public QWidget
{
    Q_OBJECT
public:
    SnackBar(const QString &text, SnackBarKind kind, QWidget *parent = nullptr);

    QString text() const;
    SnackBarKind kind() const { return _kind; }
    bool isPersistent() const { return _actionButton != nullptr; }
    AppButton *actionButton() const { return _actionButton; }
    QToolButton *closeButton() const { return _closeButton; }

    QColor backgroundColor() const;
    QColor foregroundColor() const;

signals:
    void closeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    friend class SnackBarHost;
    void addAction(const QString &actionText, std::function<void()> action);
    void refreshColors();

    SnackBarKind _kind;
    QLabel *_icon = nullptr;
    QLabel *_text = nullptr;
    AppButton *_actionButton = nullptr;
    QToolButton *_closeButton = nullptr;
};

// Shows notices at the bottom of one window, one at a time: a new notice
// replaces the one on screen. Ordinary notices go after 4 s on the process
// clock; a notice with an action stays until it is closed or its action used.
class SnackBarHost : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kDurationMs = 4000;
    static constexpr int kBottomMargin = 24;
    static constexpr int kSideMargin = 16;
    static constexpr int kMaxWidth = 560;

    // The host of the window holding `widget`; made on first use.
    static SnackBarHost *of(QWidget *widget);

    // The notice goes after `durationMs` (4 s unless a caller needs longer).
    SnackBar *show(const QString &text, SnackBarKind kind = SnackBarKind::info, qint64 durationMs = kDurationMs);
    SnackBar *showPersistent(const QString &text, const QString &actionText, std::function<void()> action,
        SnackBarKind kind = SnackBarKind::info);
    void dismiss();
    SnackBar *current() const { return _current; }

signals:
    void currentChanged(SnackBar *snackBar);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit SnackBarHost(QWidget *window);
    SnackBar *present(SnackBar *snackBar);
    void place();

    QWidget *_window = nullptr;
    QPointer<SnackBar> _current;
    Timer *_hideTimer = nullptr;
};
