#pragma once

#include "media/sfu/sdp_text.h"
#include "media/sfu/sfu_device.h"
#include "media/sfu/sfu_parameters.h"

// One transport of the server, as the join reply describes it.
struct SfuTransportParameters
{
    QString id;
    IceParameters ice;
    QList<IceCandidate> candidates;
    DtlsParameters dtls;

    // From the reply's JSON texts; SfuFormatError names the first bad one.
    static SfuTransportParameters fromReply(
        const QString &id, const QString &iceParameters, const QString &iceCandidates, const QString &dtlsParameters);
};

// The server's "a=setup" in our description of it: its role when it has one;
// without one it takes the active side in an answer and leaves the choice
// open (actpass) in an offer.
QString serverSetupAttribute(DtlsRole serverRole, bool inOffer);
// Our DTLS role, told to the server on connect: the opposite of its role;
// with "auto" we are the server where we offer (send) and the client where
// webrtcbin answers our offer (receive).
DtlsRole localDtlsRole(DtlsRole serverRole, bool webrtcbinOffers);

// The server's answer to webrtcbin's offer on the send transport: every offer
// m-line is mirrored in order; one whose codec the router lacks, or that the
// offer switched off, is answered with port 0.
QString writeSendAnswer(const SdpSession &offer, const SfuTransportParameters &server, const SfuDevice &device,
    quint64 sessionId, int version);

// What the server needs in the produce request for one m-line of webrtcbin's
// offer: our codec, its payload type, the SSRC and CNAME webrtcbin announces.
RtpParameters sendRtpParameters(const SdpMedia &offerMedia, const SfuDevice &device);

// Our offer on the receive transport: one m-line per consumer, appended in
// order and never reused; a closed consumer's m-line gets port 0, except the
// first, which carries the bundle (and the only copy of the server's
// candidates) and only turns inactive.
class ReceiveOfferWriter
{
public:
    struct Slot
    {
        QString consumerId;
        QString mid;
        QString kind;
        RtpCodecParameters codec;
        quint32 ssrc = 0;
        QString cname;
        bool reducedSize = true;
        bool closed = false;
    };

    ReceiveOfferWriter(SfuTransportParameters server, quint64 sessionId);

    // The new m-line's mid. SfuFormatError without a codec or an SSRC.
    QString addConsumer(const QString &consumerId, const QString &kind, const RtpParameters &parameters);
    // False when the consumer is unknown or already closed.
    bool closeConsumer(const QString &consumerId);
    // The next offer; each call is a new version.
    QString offer();
    const QList<Slot> &consumerSlots() const { return _slots; }
    // The open consumer that receives this SSRC.
    std::optional<QString> consumerForSsrc(quint32 ssrc) const;

private:
    // The slot's m-line section, ending in CRLF; a switched-off one's
    // without its credential lines.
    QString render(int index) const;
    bool closedTail(int index) const { return index > 0 && _slots.at(index).closed; }

    SfuTransportParameters _server;
    quint64 _sessionId;
    int _version = 0;
    int _nextMid = 0;
    QList<Slot> _slots;
    // Each slot's section as last written: only a closing changes it, so an
    // offer over many m-lines formats just the session lines and new ones.
    QStringList _rendered;
    // The credential lines every switched-off m-line ends with.
    QString _closedTail;
};
