#pragma once

#include "presentation/widgets/ui_kit/modal_popup.h"

class QLabel;
class QVBoxLayout;
class Timer;

// A panel that slides up from the bottom of the window over a barrier.
class BottomSheet : public ModalPopup
{
    Q_OBJECT
public:
    static constexpr qint64 kSlideMs = 250;
    static constexpr int kMaxWidth = 640;

    explicit BottomSheet(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    // The sheet takes ownership of `content`.
    void setContent(QWidget *content);
    QWidget *content() const { return _content; }

    // 0 when fully open, 1 when fully below the window.
    qreal slideOffset() const { return _offset; }
    bool isSliding() const;

protected:
    QRect placement(const QRect &area) const override;
    void opened() override;
    void paintEvent(QPaintEvent *event) override;

private:
    void step();

    QVBoxLayout *_layout = nullptr;
    QLabel *_title = nullptr;
    QWidget *_content = nullptr;
    Timer *_slideTimer = nullptr;
    qint64 _slideStartMs = 0;
    qreal _offset = 1.0;
};
