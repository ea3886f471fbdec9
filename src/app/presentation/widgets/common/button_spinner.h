#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class AppButton;
class Spinner;

// A small spinner on a button while its action runs, in place of the label or
// of the icon. The button keeps its size, so nothing around it moves.
class ButtonSpinner : public QObject
{
    Q_OBJECT
public:
    enum class Place { label, icon };
    static constexpr int kDiameter = 16;

    ButtonSpinner(AppButton *button, Place place);

    void setBusy(bool busy);
    bool isBusy() const { return _busy; }
    Spinner *spinner() const { return _spinner; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeSpinner();

    QPointer<AppButton> _button;
    Place _place;
    Spinner *_spinner = nullptr;
    bool _busy = false;
    QString _label;
    QString _iconName;
};
