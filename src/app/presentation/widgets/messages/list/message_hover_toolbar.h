#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>

class QGraphicsDropShadowEffect;
class Timer;

// One button of the hover toolbar: a 16 px icon, tinted teal while hovered.
// Its label is the accessible name; it has no tooltip.
class MessageHoverToolbarButton : public QAbstractButton
{
    Q_OBJECT
public:
    MessageHoverToolbarButton(QString icon, QString label, QWidget *parent);

    QString iconName() const { return _icon; }
    bool isHovered() const { return _hovered; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString _icon;
    bool _hovered = false;
};

// The small bar of actions over the hovered message (react, reply, thread,
// more). The list owns one and moves it to the hovered row; its showing and
// hiding belong to the list. It fades in and out and takes no pointer input
// while fading out.
class MessageHoverToolbar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kButtonSize = 32;
    static constexpr int kIconSize = 16;
    static constexpr int kRadius = 4;
    static constexpr int kRaise = 6;
    static constexpr qint64 kFadeMs = 120;

    struct Inputs
    {
        std::function<void()> onReply;
        std::function<void()> onThread;
        // Given the toolbar itself as the anchor of the reaction bar.
        std::function<void(QWidget *anchor)> onAddReaction;
        bool canStartThread = false;
        bool hasThread = false;
        // Given the toolbar's bottom-right corner in global coordinates.
        std::function<void(QPoint globalPosition)> onMore;
    };

    explicit MessageHoverToolbar(QWidget *parent = nullptr);
    ~MessageHoverToolbar() override;

    void setInputs(Inputs inputs);
    // Fades in (shown at once) or out (hidden when the fade ends).
    void fadeIn();
    void fadeOut();
    void hideNow();
    // Whether it is shown or fading in: the hovered flag of its row.
    bool isShowing() const { return _target > 0; }
    qreal opacity() const { return _opacity; }

    MessageHoverToolbarButton *reactButton() const { return _react; }
    MessageHoverToolbarButton *replyButton() const { return _reply; }
    MessageHoverToolbarButton *threadButton() const { return _thread; }
    MessageHoverToolbarButton *moreButton() const { return _more; }
    // The labels of the buttons shown, left to right.
    QStringList shownLabels() const;

signals:
    void entered();
    void left();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void refreshStyle();
    void startFade(qreal target);
    void step();
    void setOpacity(qreal opacity);

    Inputs _inputs;
    MessageHoverToolbarButton *_react = nullptr;
    MessageHoverToolbarButton *_reply = nullptr;
    MessageHoverToolbarButton *_thread = nullptr;
    MessageHoverToolbarButton *_more = nullptr;
    QGraphicsDropShadowEffect *_shadow = nullptr;
    Timer *_fade = nullptr;
    qreal _opacity = 0;
    qreal _from = 0;
    qreal _target = 0;
    qint64 _fadeStartedAt = 0;
};
