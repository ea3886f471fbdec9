#pragma once

#include <QLineEdit>
#include <QWidget>

#include <array>

// One box of a PIN code input: a filled rounded box with a large centred digit.
class PinDigitBox : public QLineEdit
{
    Q_OBJECT
public:
    PinDigitBox(int index, QWidget *parent = nullptr);

    int index() const { return _index; }
    QColor borderColor() const;

signals:
    // Backspace in an empty box; the key is consumed.
    void backspaceWhenEmpty(int index);
    void enterPressed(int index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    int _index;
};

// Four digit boxes for a 4-digit code. A box that receives two or more digits
// (a paste, or a second digit typed into a filled box) refills all four from
// the first and drops digits after the fourth; one digit moves the focus on;
// Backspace in an empty box moves it back; Enter moves to the next box.
class PinCodeInput : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kLength = 4;

    explicit PinCodeInput(QWidget *parent = nullptr);

    PinDigitBox *box(int index) const { return _boxes.at(static_cast<size_t>(index)); }
    // The four box texts joined.
    QString code() const;
    QStringList digits() const;
    // Empties every box.
    void clear();
    void focusBox(int index);
    void setInputEnabled(bool enabled);

signals:
    // One digit entered in the last box, or four or more digits received at once.
    void codeCompleted();
    // Enter in the last box.
    void submitRequested();
    void changed();

private:
    void handleChanged(int index, const QString &text);

    std::array<PinDigitBox *, kLength> _boxes {};
};
