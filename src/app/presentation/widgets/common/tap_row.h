#pragma once

#include <QWidget>

#include <functional>

// A row of a list that runs `onTap` when a press on it is released.
class TapRow : public QWidget
{
public:
    TapRow(std::function<void()> onTap, QWidget *parent)
        : QWidget(parent)
        , _onTap(std::move(onTap))
    {
    }

protected:
    void mouseReleaseEvent(QMouseEvent *) override
    {
        if (_onTap)
            _onTap();
    }

private:
    std::function<void()> _onTap;
};
