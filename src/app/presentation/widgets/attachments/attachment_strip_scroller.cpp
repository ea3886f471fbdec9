/*
 * Sets up a frameless, fixed-height scroll area around one horizontal row and turns wheel movement
 * on either axis into movement of its hidden horizontal bar.
 */
#include "presentation/widgets/attachments/attachment_strip_scroller.h"

#include "presentation/widgets/attachments/attachment_tile_rules.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QWheelEvent>

AttachmentStripScroller::AttachmentStripScroller(QWidget *parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setFixedHeight(attachment_tiles::kTileHeight);
    viewport()->setAutoFillBackground(false);
    auto *content = new QWidget();
    content->setAutoFillBackground(false);
    _row = new QHBoxLayout(content);
    _row->setContentsMargins(0, 0, 0, 0);
    _row->setSpacing(attachment_tiles::kTileSpacing);
    // The trailing stretch takes the spare width, so tiles placed before it stay packed at the
    // left.
    _row->addStretch(1);
    setWidget(content);
}

void AttachmentStripScroller::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    // A sideways delta wins over a vertical one. A delta of 120 lowers the bar's value by 120, and
    // the bar stops at its ends.
    const int step = delta.x() != 0 ? delta.x() : delta.y();
    QScrollBar *bar = horizontalScrollBar();
    bar->setValue(bar->value() - step);
    event->accept();
}

#include "moc_attachment_strip_scroller.cpp"
