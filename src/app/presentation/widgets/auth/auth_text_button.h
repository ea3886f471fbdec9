#pragma once

#include <QAbstractButton>

#include <functional>

class Spinner;

// An underlined text link in the accent colour. Without an action it cannot
// be pressed; while busy it shows a small spinner in place of its label.
class AuthTextButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit AuthTextButton(const QString &text, std::function<void()> onPressed = {}, QWidget *parent = nullptr);

    void setOnPressed(std::function<void()> onPressed);
    bool hasAction() const { return static_cast<bool>(_onPressed); }

    void setLoading(bool loading);
    bool isLoading() const { return _loading; }
    Spinner *spinner() const { return _spinner; }

    // The label colour as painted now.
    QColor labelColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    std::function<void()> _onPressed;
    bool _loading = false;
    Spinner *_spinner = nullptr;
};
