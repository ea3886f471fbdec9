#pragma once

#include <QAbstractButton>

#include <functional>

class Spinner;

// The wide action button of the account forms: fills the width, 50 high, a
// filled accent look (primary) or the surface look (secondary). Without an
// action, or while busy, it cannot be pressed; busy shows only a spinner.
class AuthButton : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int kHeight = 50;

    explicit AuthButton(const QString &text, QWidget *parent = nullptr);

    void setOnPressed(std::function<void()> onPressed);
    bool hasAction() const { return static_cast<bool>(_onPressed); }

    void setLoading(bool loading);
    bool isLoading() const { return _loading; }

    void setPrimary(bool primary);
    bool isPrimary() const { return _primary; }

    // An icon of the theme assets before the label.
    void setIconName(const QString &name);
    QString iconName() const { return _iconName; }

    Spinner *spinner() const { return _spinner; }

    // Colours of the current state, as painted.
    QColor backgroundColor() const;
    QColor contentColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void refreshState();

    std::function<void()> _onPressed;
    bool _loading = false;
    bool _primary = true;
    bool _hovered = false;
    QString _iconName;
    Spinner *_spinner = nullptr;
};
