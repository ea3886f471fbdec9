#include "presentation/widgets/calls/call_banner.h"

#include "theme/theme_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {
constexpr QRgb kCallBannerGreen = 0xFF43B581;
} // namespace

CallBanner::CallBanner(RtcProvider *rtc, QString conversationId, QWidget *parent)
    : QWidget(parent)
    , _rtc(rtc)
    , _conversationId(std::move(conversationId))
{
    setObjectName(QStringLiteral("callBanner"));
    setFixedHeight(kHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    _text = new QLabel(this);
    _text->setTextFormat(Qt::PlainText);
    _text->setStyleSheet(QStringLiteral("color: white;"));
    row->addWidget(_text, 1);
    if (_rtc)
        connect(_rtc, &RtcProvider::changed, this, &CallBanner::refresh);
    refresh();
}

QString CallBanner::statusText(RtcStatus status, bool ownCall)
{
    if (!ownCall)
        return QStringLiteral("Активный звонок");
    switch (status) {
    case RtcStatus::incoming:
        return QStringLiteral("Входящий звонок...");
    case RtcStatus::outgoing:
        return QStringLiteral("Вызов...");
    case RtcStatus::connecting:
        return QStringLiteral("Подключение...");
    case RtcStatus::ended:
        return QStringLiteral("Звонок завершен");
    case RtcStatus::active:
    case RtcStatus::idle:
        break;
    }
    return QStringLiteral("Звонок");
}

void CallBanner::refresh()
{
    if (!_rtc)
        return;
    const bool own = _rtc->status() != RtcStatus::idle && _rtc->conversationId() == _conversationId;
    _text->setText(statusText(_rtc->status(), own));
}

void CallBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(kCallBannerGreen));
}
