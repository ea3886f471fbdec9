#pragma once

#include "core/errors/plain_exception.h"
#include "media/screen/desktop_capturer.h"

// Capture sources for picker tests: the list is set by hand, the reports are
// sent by the test, and every request is counted. (No Q_OBJECT: it only
// emits the base's signals, and the support library does not link the media
// library.)
class FakeDesktopCapturer final : public DesktopCapturer
{
public:
    using DesktopCapturer::DesktopCapturer;

    bool listable = true;
    QList<DesktopCaptureSource> sources;
    // The next getSources throws this text.
    QString failure;
    QSize lastThumbnailSize;
    int listings = 0;
    int updates = 0;

    bool canListSources() const override { return listable; }
    QCoro::Task<QList<DesktopCaptureSource>> getSources(QList<DesktopSourceKind> kinds, QSize thumbnailSize) override
    {
        ++listings;
        lastThumbnailSize = thumbnailSize;
        if (!failure.isEmpty())
            throw PlainException(std::exchange(failure, QString()));
        QList<DesktopCaptureSource> listed;
        for (const DesktopCaptureSource &s : std::as_const(sources))
            if (kinds.contains(s.kind))
                listed.append(s);
        co_return listed;
    }
    QCoro::Task<> updateSources(QList<DesktopSourceKind>) override
    {
        ++updates;
        co_return;
    }

    void add(const DesktopCaptureSource &source)
    {
        sources.append(source);
        emit sourceAdded(source);
    }
    void remove(const QString &id)
    {
        for (qsizetype i = 0; i < sources.size(); ++i) {
            if (sources.at(i).id == id) {
                const DesktopCaptureSource gone = sources.takeAt(i);
                emit sourceRemoved(gone);
                return;
            }
        }
    }
    void changeThumbnail(const QString &id, const QImage &thumbnail)
    {
        for (DesktopCaptureSource &s : sources) {
            if (s.id == id) {
                s.thumbnail = thumbnail;
                emit thumbnailChanged(s);
            }
        }
    }
};
