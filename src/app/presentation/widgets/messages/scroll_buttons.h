#pragma once

#include <QAbstractButton>

// The round floating buttons over the message list: 36 px, a small shadow.
class ScrollToBottomButton : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int kDiameter = 36;
    static constexpr int kIconSize = 20;

    explicit ScrollToBottomButton(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Shows how many messages wait for the user's attention.
class AttentionScrollButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit AttentionScrollButton(QWidget *parent = nullptr);

    void setCount(int count);
    int count() const { return _count; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int _count = 0;
};
