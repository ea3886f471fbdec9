#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QLineEdit;

// The filled input of the account forms: an optional leading icon, a line
// edit and an optional trailing control in one rounded box. No outline at
// rest, the accent outline while the edit has focus, the error outline while
// an error is shown.
class AuthInputBox : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 48;

    explicit AuthInputBox(QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return _edit; }

    void setLeadingIcon(const QString &iconName);
    QString leadingIcon() const { return _iconName; }
    QLabel *leadingIconLabel() const { return _icon; }
    // The box takes ownership of `widget`, shown after the edit.
    void setTrailingWidget(QWidget *widget);

    void setError(bool error);
    bool hasError() const { return _error; }
    bool isFocused() const { return _focused; }

    // The outline as painted now; transparent when there is none.
    QColor borderColor() const;
    QColor fillColor() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void refreshIcon();

    QHBoxLayout *_layout = nullptr;
    QLabel *_icon = nullptr;
    QLineEdit *_edit = nullptr;
    QString _iconName;
    bool _error = false;
    bool _focused = false;
};
