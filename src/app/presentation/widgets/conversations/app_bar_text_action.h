#pragma once

#include <QPushButton>

class Spinner;

// A text action of a title bar ("Создать", "Добавить", "Сохранить"): busy
// shows a small spinner in place of the text and disables it; highlighted
// paints the text in the accent colour.
class AppBarTextAction : public QPushButton
{
    Q_OBJECT
public:
    explicit AppBarTextAction(const QString &text, QWidget *parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return _busy; }
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return _highlighted; }
    QString label() const { return _label; }
    Spinner *spinner() const { return _spinner; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();

    QString _label;
    bool _busy = false;
    bool _highlighted = false;
    Spinner *_spinner = nullptr;
};
