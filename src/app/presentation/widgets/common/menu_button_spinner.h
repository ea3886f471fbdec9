#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>

class QToolButton;
class Spinner;

// A small spinner in place of a menu button's icon while one of its entries
// runs. The menu closes when the entry is chosen and its button stays
// disabled until the work ends, so the spinner shows where the menu opened.
class MenuButtonSpinner : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDiameter = 16;

    explicit MenuButtonSpinner(QToolButton *button);

    // The button's icon while nothing runs; kept aside while busy.
    void setIcon(const QIcon &icon);
    void setBusy(bool busy);
    bool isBusy() const { return _busy; }
    Spinner *spinner() const { return _spinner; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeSpinner();

    QPointer<QToolButton> _button;
    Spinner *_spinner = nullptr;
    QIcon _icon;
    bool _busy = false;
};
