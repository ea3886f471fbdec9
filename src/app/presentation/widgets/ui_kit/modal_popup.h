#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>

class ModalBarrier;
class ModalPopupNotifier;

// Something shown over a window on a dimming barrier that blocks the page
// beneath: the base of AppDialog and BottomSheet. Opening returns at once;
// the outcome arrives through finished() or by awaiting result(). No nested
// event loop is ever run.
//
// A popup is created without a parent, opened over a window, and deletes
// itself (with its barrier) later once it has finished.
class ModalPopup : public QWidget
{
    Q_OBJECT
public:
    // Result codes; callers may use any other integers for their own buttons.
    enum : int { Rejected = 0, Accepted = 1 };

    explicit ModalPopup(QWidget *parent = nullptr);
    ~ModalPopup() override;

    // Shows the popup over the window of `anchor` (the active window when null).
    void open(QWidget *anchor);
    // Closes with `result`; later calls do nothing.
    void done(int result);
    // Closes with the dismiss result when the popup may be dismissed (Esc, barrier).
    bool dismiss();

    bool isOpen() const { return _barrier != nullptr && !_finished; }
    bool isFinished() const { return _finished; }
    int resultCode() const { return _resultCode; }

    // Whether Esc and a click on the barrier close the popup (on by default).
    void setDismissible(bool dismissible) { _dismissible = dismissible; }
    bool isDismissible() const { return _dismissible; }
    void setDismissResult(int result) { _dismissResult = result; }
    // A popup that covers the window paints its own backdrop.
    void setBarrierTransparent(bool transparent) { _barrierTransparent = transparent; }
    bool isBarrierTransparent() const { return _barrierTransparent; }

    ModalBarrier *barrier() const { return _barrier; }

    // Completes with the result once the popup has finished (at once if it has).
    [[nodiscard]] QCoro::Task<int> result();

signals:
    void finished(int result);

protected:
    // Where the popup goes inside the barrier's area.
    virtual QRect placement(const QRect &area) const = 0;
    // Called once the popup is on screen (start of an opening animation).
    virtual void opened() { }
    void relayout();
    void keyPressEvent(QKeyEvent *event) override;

private:
    friend class ModalBarrier;

    QPointer<ModalBarrier> _barrier;
    std::shared_ptr<ModalPopupNotifier> _notifier;
    bool _finished = false;
    bool _dismissible = true;
    bool _barrierTransparent = false;
    int _dismissResult = Rejected;
    int _resultCode = Rejected;
};

// The dimming layer over a whole window; holds one popup. Clicks on it close
// the popup when that is allowed.
class ModalBarrier : public QWidget
{
    Q_OBJECT
public:
    ModalBarrier(QWidget *window, ModalPopup *popup);
    ~ModalBarrier() override;

    ModalPopup *popup() const { return _popup; }
    QColor color() const;

    // The barrier over `window` that is on top, if any.
    static ModalBarrier *topBarrierOf(const QWidget *window);
    static QList<ModalBarrier *> barriersOf(const QWidget *window);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutPopup();
    void onFocusChanged(QWidget *old, QWidget *now);

    QPointer<ModalPopup> _popup;
};

// Questions about the popups open over a window.
class ModalHost
{
public:
    // Open popups over the window of `widget`, bottom first.
    static QList<ModalPopup *> openModals(const QWidget *widget);
    static ModalPopup *topModal(const QWidget *widget);
    static bool hasOpenModal(const QWidget *widget) { return topModal(widget) != nullptr; }
    // Dismisses the top popup when it may be dismissed.
    static bool dismissTop(const QWidget *widget);
};
