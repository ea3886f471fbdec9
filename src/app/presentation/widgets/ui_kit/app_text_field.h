#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

// A filled single-line input with an error text under it. While an error is
// shown the input gets the error border.
class AppTextField : public QWidget
{
    Q_OBJECT
public:
    explicit AppTextField(QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return _edit; }
    QLabel *errorLabel() const { return _error; }

    QString text() const;
    void setText(const QString &text);
    void setPlaceholderText(const QString &text);

    // An empty text removes the error.
    void setErrorText(const QString &text);
    QString errorText() const;
    bool hasError() const;

signals:
    void textChanged(const QString &text);
    void returnPressed();

private:
    QLineEdit *_edit = nullptr;
    QLabel *_error = nullptr;
};
