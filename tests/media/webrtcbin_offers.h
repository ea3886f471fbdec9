/*
 * Supplies two complete SDP offers as text, each with one audio and one video section in a single
 * bundle. Both pass through crlf(), which turns the literals into wire format. They differ in
 * direction, in video codec and in an additional fmtp field, so code that reads them meets both
 * shapes.
 */
#pragma once

#include <QString>

// Offers webrtcbin 1.22 wrote (max-bundle, one payloader per transceiver with
// our SSRC in its caps), kept as they came, with CRLF line ends.
namespace webrtcbin_offers {

// The raw literals have bare LF between lines and none at the end, so each LF becomes CRLF and one
// more CRLF closes the last line. Text that already holds CRLF would end up with a doubled CR.
inline QString crlf(const char *text)
{
    return QString::fromUtf8(text).replace(QStringLiteral("\n"), QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// Opus (payload type 100, SSRC 1111) and VP8 (101, SSRC 2222); transceivers left sendrecv.
inline QString opusVp8SendRecv()
{
    // The video section has port 0 but is not switched off: bundle-only says it travels over the
    // audio section's transport, which is why both repeat the same ICE credentials and
    // fingerprint. Taking port 0 alone as closed would lose the video.
    return crlf(R"(v=0
o=- 6632601394290395522 0 IN IP4 0.0.0.0
s=-
t=0 0
a=ice-options:trickle
a=group:BUNDLE audio0 video1
m=audio 9 UDP/TLS/RTP/SAVPF 100
c=IN IP4 0.0.0.0
a=setup:actpass
a=ice-ufrag:He3jDftPWiwlpik8ASi179257NuMjXRM
a=ice-pwd:tA8rW3Gc5gtyiWoUlZ5ZFT5FcEwp5dQZ
a=rtcp-mux
a=rtcp-rsize
a=sendrecv
a=rtpmap:100 OPUS/48000/2
a=rtcp-fb:100 transport-cc
a=fmtp:100 sprop-stereo=0;sprop-maxcapturerate=48000
a=ssrc:1111 msid:user4262999568@host-3bd2d408 webrtctransceiver0
a=ssrc:1111 cname:user4262999568@host-3bd2d408
a=mid:audio0
a=fingerprint:sha-256 EB:DE:6B:CF:E1:9E:64:56:D8:59:09:91:46:4B:9E:87:78:84:0A:99:33:CD:8B:30:19:C2:77:73:47:09:18:7D
a=rtcp-mux-only
m=video 0 UDP/TLS/RTP/SAVPF 101
c=IN IP4 0.0.0.0
a=setup:actpass
a=ice-ufrag:He3jDftPWiwlpik8ASi179257NuMjXRM
a=ice-pwd:tA8rW3Gc5gtyiWoUlZ5ZFT5FcEwp5dQZ
a=bundle-only
a=rtcp-mux
a=rtcp-rsize
a=sendrecv
a=rtpmap:101 VP8/90000
a=rtcp-fb:101 nack pli
a=rtcp-fb:101 ccm fir
a=rtcp-fb:101 transport-cc
a=framerate:30
a=ssrc:2222 msid:user4262999568@host-3bd2d408 webrtctransceiver1
a=ssrc:2222 cname:user4262999568@host-3bd2d408
a=mid:video1
a=fingerprint:sha-256 EB:DE:6B:CF:E1:9E:64:56:D8:59:09:91:46:4B:9E:87:78:84:0A:99:33:CD:8B:30:19:C2:77:73:47:09:18:7D
a=rtcp-mux-only)");
}

// Opus (100, SSRC 1111) and H.264 (102, SSRC 3333), transceivers sendonly; the
// caps carried a "ssrc-N-cname" field, which webrtcbin copies into fmtp.
inline QString opusH264SendOnly()
{
    // The caps' cname, qv-cname-a, appears only inside fmtp, while the a=ssrc lines carry
    // webrtcbin's own. The sprop-parameter-sets value itself contains equals signs and a comma, so
    // an fmtp field can only be split at its first equals sign.
    return crlf(R"(v=0
o=- 640176521607141849 0 IN IP4 0.0.0.0
s=-
t=0 0
a=ice-options:trickle
a=group:BUNDLE audio0 video1
m=audio 9 UDP/TLS/RTP/SAVPF 100
c=IN IP4 0.0.0.0
a=setup:actpass
a=ice-ufrag:rHZJV6KhgBAdPLyfmUqDo2vwrg1yEu8n
a=ice-pwd:2dvUtnWK0S+2YMTXlXTz+e9oE3SF27Is
a=rtcp-mux
a=rtcp-rsize
a=sendonly
a=rtpmap:100 OPUS/48000/2
a=rtcp-fb:100 transport-cc
a=fmtp:100 sprop-stereo=0;sprop-maxcapturerate=48000;ssrc-1111-cname=qv-cname-a
a=ssrc:1111 msid:user1715650423@host-66f4003f webrtctransceiver0
a=ssrc:1111 cname:user1715650423@host-66f4003f
a=mid:audio0
a=fingerprint:sha-256 47:7B:8D:2D:D3:B3:63:CD:53:81:21:F6:D2:25:B1:7C:94:0F:38:AA:D5:B7:F6:D1:AD:17:8E:BB:97:80:82:1E
a=rtcp-mux-only
m=video 0 UDP/TLS/RTP/SAVPF 102
c=IN IP4 0.0.0.0
a=setup:actpass
a=ice-ufrag:rHZJV6KhgBAdPLyfmUqDo2vwrg1yEu8n
a=ice-pwd:2dvUtnWK0S+2YMTXlXTz+e9oE3SF27Is
a=bundle-only
a=rtcp-mux
a=rtcp-rsize
a=sendonly
a=rtpmap:102 H264/90000
a=rtcp-fb:102 nack pli
a=rtcp-fb:102 ccm fir
a=rtcp-fb:102 transport-cc
a=framerate:30
a=fmtp:102 packetization-mode=1;sprop-parameter-sets=Z0LADYyNQKD5APCIRqA=,aM48gA==;ssrc-3333-cname=qv-cname-a
a=ssrc:3333 msid:user1715650423@host-66f4003f webrtctransceiver1
a=ssrc:3333 cname:user1715650423@host-66f4003f
a=mid:video1
a=fingerprint:sha-256 47:7B:8D:2D:D3:B3:63:CD:53:81:21:F6:D2:25:B1:7C:94:0F:38:AA:D5:B7:F6:D1:AD:17:8E:BB:97:80:82:1E
a=rtcp-mux-only)");
}

} // namespace webrtcbin_offers
