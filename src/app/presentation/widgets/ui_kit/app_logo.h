#pragma once

#include <QWidget>

// The application logo, drawn from the theme's SVG at any size.
class AppLogo : public QWidget
{
    Q_OBJECT
public:
    explicit AppLogo(int size = 80, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
