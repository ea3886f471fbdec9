#pragma once

#include <QColor>
#include <QLabel>

// "length / max" under a long message: muted while there is room, orange for
// the last 100 characters, red past the maximum.
class MessageInputCharacterCounter : public QLabel
{
    Q_OBJECT
public:
    static constexpr QRgb kWarningColor = 0xFFFAA61A;
    static constexpr QRgb kErrorColor = 0xFFED4245;
    static constexpr int kWarningRemaining = 100;

    explicit MessageInputCharacterCounter(QWidget *parent = nullptr);

    void setCount(int length, int maxLength);
    int length() const { return _length; }
    int maxLength() const { return _maxLength; }
    QColor textColor() const;

private:
    void restyle();

    int _length = 0;
    int _maxLength = 0;
};
