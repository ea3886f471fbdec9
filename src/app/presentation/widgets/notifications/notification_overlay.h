#pragma once

#include <QWidget>

// The layer above the main screen's working layout where in-app notices of
// the notifications area appear. It lets every click through to what lies
// below and shows nothing until such a notice exists.
class NotificationOverlay : public QWidget
{
    Q_OBJECT
public:
    explicit NotificationOverlay(QWidget *parent = nullptr);
};
