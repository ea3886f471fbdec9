/*
 * Runs the life of a popup over a window: open() wraps it in a barrier that becomes its parent,
 * done() records the result, hides both and schedules their deletion, and the result goes out by
 * signal and to awaiting coroutines. The barrier covers the window, follows its size, takes clicks
 * beside the popup and pulls stray focus back. No separate list of open popups is kept; the host's
 * queries read the window's children, whose order is the stacking order.
 */
#include "presentation/widgets/ui_kit/modal_popup.h"

#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QKeyEvent>
#include <QPainter>

// Outlives the popup for as long as someone awaits the result.
class ModalPopupNotifier : public QObject
{
    Q_OBJECT
signals:
    // Emitted once per popup, by done() or, if that never ran, by the destructor.
    void finished(int result);
};

ModalPopup::ModalPopup(QWidget *parent)
    : QWidget(parent)
    , _notifier(std::make_shared<ModalPopupNotifier>())
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_StyledBackground, false);
    // An explicit hide keeps the popup from appearing along with a parent that is shown; open()
    // shows it.
    hide();
}

ModalPopup::~ModalPopup()
{
    // Torn down with its window: whoever waits still gets an answer.
    if (!_finished) {
        _finished = true;
        _resultCode = _dismissResult;
        emit _notifier->finished(_resultCode);
    }
}

void ModalPopup::open(QWidget *anchor)
{
    // A popup opens only once: a call while it is open or after it has finished does nothing.
    if (_barrier || _finished)
        return;
    QWidget *window = anchor ? anchor->window() : QApplication::activeWindow();
    if (!window) {
        consolePrint(lcPresentation(), QStringLiteral("ModalPopup: no window to open over"));
        // There is no barrier yet, so done() deletes the popup itself, and anyone awaiting gets
        // the dismiss result.
        done(_dismissResult);
        return;
    }
    // The barrier's constructor makes the popup its child, so showing and placing the popup come
    // after it.
    _barrier = new ModalBarrier(window, this);
    _barrier->show();
    _barrier->raise();
    show();
    relayout();
    setFocus(Qt::PopupFocusReason);
    // Focus goes on to the next widget in the chain only if it lies inside the popup; otherwise
    // the popup keeps it and still receives Esc.
    if (QWidget *first = nextInFocusChain(); first && first != this && isAncestorOf(first))
        first->setFocus(Qt::PopupFocusReason);
    opened();
}

void ModalPopup::done(int result)
{
    if (_finished)
        return;
    // Set before hiding and emitting, both of which can run other code: a nested done() returns
    // early, and the barrier's focus handler leaves a finished popup alone.
    _finished = true;
    _resultCode = result;
    hide();
    // Deletion is deferred, so the popup is still alive for the signals emitted below.
    if (_barrier) {
        _barrier->hide();
        _barrier->deleteLater(); // takes the popup with it
    } else {
        deleteLater();
    }
    emit finished(result);
    emit _notifier->finished(result);
}

bool ModalPopup::dismiss()
{
    if (!_dismissible || _finished)
        return false;
    done(_dismissResult);
    return true;
}

QCoro::Task<int> ModalPopup::result()
{
    if (_finished)
        co_return _resultCode;
    // The local copy keeps the notifier alive if the popup is deleted during the wait; no member
    // is touched after the coroutine resumes.
    const std::shared_ptr<ModalPopupNotifier> notifier = _notifier;
    co_return co_await qCoro(notifier.get(), &ModalPopupNotifier::finished);
}

void ModalPopup::relayout()
{
    // Does nothing before open(). The barrier's rect is the right area because the popup's
    // geometry is relative to it.
    if (_barrier)
        setGeometry(placement(_barrier->rect()));
}

void ModalPopup::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        // Esc is consumed even when the popup may not be dismissed, so it does not travel on to
        // the parents.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

ModalBarrier::ModalBarrier(QWidget *window, ModalPopup *popup)
    : QWidget(window)
    , _popup(popup)
{
    setObjectName(QStringLiteral("modalBarrier"));
    setGeometry(window->rect());
    popup->setParent(this);
    // No layout manages the barrier, so it watches the window's resize events to keep covering it.
    window->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &ModalBarrier::onFocusChanged);
    repaintOnThemeChange(this);
}

ModalBarrier::~ModalBarrier()
{
    // The popup's widgets give up focus while QWidget deletes them, when this
    // is no longer a ModalBarrier: the focus slot must not be reached then.
    disconnect(qApp, &QApplication::focusChanged, this, &ModalBarrier::onFocusChanged);
}

QColor ModalBarrier::color() const
{
    if (_popup && _popup->isBarrierTransparent())
        return Qt::transparent;
    return appTheme(this).components.barrier;
}

QList<ModalBarrier *> ModalBarrier::barriersOf(const QWidget *window)
{
    QList<ModalBarrier *> result;
    if (!window)
        return result;
    // Children are kept in stacking order, bottom first.
    for (QObject *child : window->children()) {
        auto *barrier = qobject_cast<ModalBarrier *>(child);
        // A finished popup's barrier stays a child until its deferred deletion runs, so it has to
        // be filtered out here.
        if (barrier && barrier->isVisible() && barrier->_popup && !barrier->_popup->isFinished())
            result.append(barrier);
    }
    return result;
}

ModalBarrier *ModalBarrier::topBarrierOf(const QWidget *window)
{
    const QList<ModalBarrier *> all = barriersOf(window);
    return all.isEmpty() ? nullptr : all.last();
}

void ModalBarrier::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), color());
}

void ModalBarrier::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    // Presses that the popup ignores are passed up to the barrier, so the position is checked:
    // only those outside the popup's rectangle dismiss it.
    if (_popup && !_popup->geometry().contains(event->position().toPoint()))
        _popup->dismiss();
}

bool ModalBarrier::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        layoutPopup();
    }
    return QWidget::eventFilter(watched, event);
}

void ModalBarrier::layoutPopup()
{
    if (_popup)
        _popup->relayout();
}

void ModalBarrier::onFocusChanged(QWidget *, QWidget *now)
{
    // Keep keyboard focus inside the top popup of this window.
    if (!now || !_popup || _popup->isFinished() || now->window() != window())
        return;
    // Only the top barrier acts; otherwise a lower one would pull focus out of a popup opened
    // above it.
    if (topBarrierOf(window()) != this || isAncestorOf(now))
        return;
    _popup->setFocus(Qt::PopupFocusReason);
}

QList<ModalPopup *> ModalHost::openModals(const QWidget *widget)
{
    QList<ModalPopup *> result;
    for (ModalBarrier *barrier : ModalBarrier::barriersOf(widget ? widget->window() : nullptr))
        result.append(barrier->popup());
    return result;
}

ModalPopup *ModalHost::topModal(const QWidget *widget)
{
    const QList<ModalPopup *> all = openModals(widget);
    return all.isEmpty() ? nullptr : all.last();
}

bool ModalHost::dismissTop(const QWidget *widget)
{
    ModalPopup *top = topModal(widget);
    return top && top->dismiss();
}

#include "modal_popup.moc"

#include "moc_modal_popup.cpp"
