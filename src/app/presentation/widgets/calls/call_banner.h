#pragma once

#include "presentation/providers/rtc_provider.h"

#include <QPointer>
#include <QWidget>

class QLabel;

// The thin bar over a conversation that has a call: the user's own call in it,
// or a room running there that the user is not in.
class CallBanner : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 36;

    CallBanner(RtcProvider *rtc, QString conversationId, QWidget *parent = nullptr);

    // What the bar says for the call state as it is now.
    static QString statusText(RtcStatus status, bool ownCall);

    QLabel *textLabel() const { return _text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    QPointer<RtcProvider> _rtc;
    QString _conversationId;
    QLabel *_text = nullptr;
};
