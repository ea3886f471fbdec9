#pragma once

#include <QScrollArea>

class QHBoxLayout;

// The one-row, horizontally scrolling body of an attachment strip: no scroll
// bars take height from the tiles, and the wheel scrolls sideways.
class AttachmentStripScroller : public QScrollArea
{
    Q_OBJECT
public:
    explicit AttachmentStripScroller(QWidget *parent = nullptr);

    QHBoxLayout *row() const { return _row; }

protected:
    void wheelEvent(QWheelEvent *event) override;

private:
    QHBoxLayout *_row = nullptr;
};
