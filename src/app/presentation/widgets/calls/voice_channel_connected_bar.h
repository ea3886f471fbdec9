#pragma once

#include <QPointer>
#include <QWidget>

class RtcProvider;

// The bar of the voice channel the user is in or joining; hidden otherwise.
// It has nothing to show until the call engine puts the user in a channel.
class VoiceChannelConnectedBar : public QWidget
{
    Q_OBJECT
public:
    explicit VoiceChannelConnectedBar(RtcProvider *rtc, QWidget *parent = nullptr);

private:
    void follow();

    QPointer<RtcProvider> _rtc;
};
