/*
 * Offers the text to the system as a mailto address and falls back to the clipboard, with a
 * notice, when the system does not accept it.
 */
#include "presentation/services/share_service.h"

#include "presentation/widgets/ui_kit/snack_bar.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

void DesktopShareService::share(QWidget *context, const QString &text)
{
    if (text.trimmed().isEmpty())
        return;
    // The address goes whole into the body; its own "&" and "=" are encoded.
    const QUrl mail = QUrl::fromEncoded(QByteArrayLiteral("mailto:?body=") + QUrl::toPercentEncoding(text));
    if (QDesktopServices::openUrl(mail))
        return;
    // The text is copied even without a widget; only the notice needs one.
    QGuiApplication::clipboard()->setText(text);
    if (context)
        SnackBarHost::of(context)->show(QStringLiteral("Ссылка скопирована"));
}
