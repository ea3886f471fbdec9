#pragma once

#include <QWidget>

class QLabel;

// The red error box the forms show above their main button: a red-tinted box
// with a red border, an error icon and the message in red, and a gap below.
class ErrorMessageBanner : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kGapBelow = 16;

    explicit ErrorMessageBanner(const QString &message = {}, QWidget *parent = nullptr);

    void setMessage(const QString &message);
    QString message() const;

    QLabel *messageLabel() const { return _message; }
    QLabel *iconLabel() const { return _icon; }
    // The box itself, without the gap below it.
    QRect boxRect() const;
    QColor fillColor() const;
    QColor borderColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshColors();

    QLabel *_icon = nullptr;
    QLabel *_message = nullptr;
};
