#pragma once

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class ConnectionStatusProvider;
class QLabel;
class QPushButton;
class Spinner;
class Timer;

// Thin strip over the top edge of the main screen that tells the user about
// the link: amber with a spinner while a reconnect drags on, red with a retry
// link once a reconnect cycle has run out, green for a moment after a visible
// reconnect succeeded. It reads the provider only when the provider notifies,
// so a state the provider has not announced yet is not shown either.
//
// Changes slide in from the top edge over kAnimationMs, timed by the process
// clock. While hidden it has no height at all.
class ConnectionStatusBanner : public QWidget
{
    Q_OBJECT
public:
    enum class Variant { hidden, progress, error, reconnected };

    static constexpr qint64 kAnimationMs = 300;
    static constexpr QRgb kProgressColor = 0xFFFAA61A;
    static constexpr QRgb kErrorColor = 0xFFED4245;
    static constexpr QRgb kReconnectedColor = 0xFF57F287;
    static constexpr qreal kStripOpacity = 0.9;

    explicit ConnectionStatusBanner(ConnectionStatusProvider &provider, QWidget *parent = nullptr);
    ~ConnectionStatusBanner() override;

    // What the banner shows, or is sliding towards while it animates.
    Variant variant() const { return _variant; }
    QString text() const;
    // The theme icon before the text; empty while the spinner stands there.
    QString iconName() const { return _iconName; }
    // The strip colour of the current variant, transparent when hidden.
    QColor backgroundColor() const;
    // "Повторить"; shown only in the error variant.
    QPushButton *retryLink() const { return _retryLink; }
    Spinner *spinner() const { return _spinner; }
    bool isAnimating() const;
    // Height of the whole strip once it has slid in.
    int stripHeight() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void present(Variant variant);
    void configureStrip();
    void onFrame();
    void endTransition();
    void applyHeight(int height);

    ConnectionStatusProvider &_provider;
    Variant _variant = Variant::hidden;
    QString _iconName;

    // The strip holding the current variant; it sits inside a clip whose
    // height grows, so it is revealed from its top edge.
    QWidget *_clip = nullptr;
    QWidget *_strip = nullptr;
    QLabel *_icon = nullptr;
    Spinner *_spinner = nullptr;
    QLabel *_text = nullptr;
    QPushButton *_retryLink = nullptr;

    // What was on screen when the last change began; it stays under the
    // incoming strip, or shrinks away when nothing comes in.
    QPixmap _outgoing;
    int _outgoingStartHeight = 0;
    int _outgoingHeight = 0;
    int _incomingHeight = 0;
    // -1 until the first layout, so the first height is always applied.
    int _height = -1;
    qint64 _transitionStartMs = 0;
    Timer *_frameTimer = nullptr;
};
