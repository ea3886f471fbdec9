#pragma once

#include <QString>

class QWidget;

// Hands a text to the system for sharing. The desktop has no share sheet:
// the text goes into a new e-mail, or onto the clipboard when no mail
// program takes it.
class ShareService
{
public:
    virtual ~ShareService() = default;
    // `context` is the widget asking; its window shows any notice.
    virtual void share(QWidget *context, const QString &text) = 0;
};

class DesktopShareService : public ShareService
{
public:
    void share(QWidget *context, const QString &text) override;
};
