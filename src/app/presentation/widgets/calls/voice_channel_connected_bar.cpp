#include "presentation/widgets/calls/voice_channel_connected_bar.h"

#include "presentation/providers/rtc_provider.h"

VoiceChannelConnectedBar::VoiceChannelConnectedBar(RtcProvider *rtc, QWidget *parent)
    : QWidget(parent)
    , _rtc(rtc)
{
    setObjectName(QStringLiteral("voiceChannelConnectedBar"));
    setFixedHeight(0);
    if (_rtc)
        connect(_rtc, &RtcProvider::changed, this, &VoiceChannelConnectedBar::follow);
    follow();
}

void VoiceChannelConnectedBar::follow()
{
    setVisible(_rtc && _rtc->currentVoiceChannelConversationId().has_value());
}
