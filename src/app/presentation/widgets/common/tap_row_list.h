#pragma once

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

// The list of tap rows in a sheet: a frameless, see-through scroll area that
// scrolls only up and down, over a column of rows with no gaps between them.
// Rows are made on `list` and added to `rows`; finish() hands the list to the
// scroll area once they are in.
struct TapRowList
{
    QScrollArea *scroll = nullptr;
    QWidget *list = nullptr;
    QVBoxLayout *rows = nullptr;

    static TapRowList start(QScrollArea *scroll, int verticalMargin = 0)
    {
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        auto *list = new QWidget;
        list->setAutoFillBackground(false);
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, verticalMargin, 0, verticalMargin);
        rows->setSpacing(0);
        return { scroll, list, rows };
    }

    void finish() const
    {
        rows->addStretch(1);
        scroll->setWidget(list);
    }
};
