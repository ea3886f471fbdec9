#pragma once

#include <QString>

typedef struct _GstElement GstElement;

// The send branches of the SFU client, each a bin with a "src" pad that ends
// in our RTP caps (payload type, SSRC). Inside, a valve named "valve" pauses
// the producer without renegotiating: webrtcbin 1.22 cannot pause by SDP.

// Microphone: an input-selector between the capture and a live silence (so a
// replaced or hard-muted source keeps the SSRC and the timing), then
// webrtcdsp → level ("microphone_level") → Opus.
GstElement *makeMicrophoneBranch(GstElement *source, int payloadType, quint32 ssrc, int bitrate, bool stereo);
// Takes the new source into the branch and plays it instead of the old one,
// which is stopped and removed. Call on the event loop with the branch playing.
void replaceMicrophoneSource(GstElement *branch, GstElement *source);
// Stops the capture; the branch sends silence from now on.
void silenceMicrophone(GstElement *branch);

// Camera: scaled to the preset at the preset's frame rate, VP8 at the
// preset's bitrate (without congestion control that is the one limit). A
// frame sink named "preview" gets the picture as it is sent.
// Puts `source` in place of the camera branch's capture; the encoder and
// the payloader, hence the SSRC, stay.
void replaceCameraSource(GstElement *branch, GstElement *source);
// Stops and removes the capture (a screen share ends); the rest stays idle.
void removeCameraSource(GstElement *branch);
GstElement *makeCameraBranch(
    GstElement *source, int payloadType, quint32 ssrc, int width, int height, int framesPerSecond, int bitrate);

// A queue that keeps a send chain's capture running while webrtcbin holds
// its input (until the transport connects), dropping the oldest audio, and
// that keeps webrtcbin's later reconfigure from waiting behind it.
GstElement *makeHeldInputQueue();

// Whether the valve of a branch (or any element named "valve" in a bin) drops.
void setBranchValve(GstElement *branch, bool drop);
