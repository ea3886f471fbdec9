#include "presentation/screens/media/video_player_screen.h"

// Placeholder until the player screen lands.
QCoro::Task<> VideoPlayerScreen::show(
    QPointer<QWidget> context, QString fileId, QString title, QString url, AttachmentViewServices services)
{
    Q_UNUSED(context);
    Q_UNUSED(fileId);
    Q_UNUSED(title);
    Q_UNUSED(url);
    Q_UNUSED(services);
    co_return;
}

QCoro::Task<> VideoPlayerScreen::showUrl(
    QPointer<QWidget> context, QString title, QString url, AttachmentViewServices services)
{
    auto shown = show(std::move(context), QString(), std::move(title), std::move(url), std::move(services));
    co_await std::move(shown);
}
