/*
 * Gives attachment cards their frame, name line, save and reveal buttons, and a menu opened by
 * right click or long press. The buttons and the menu's entry all act on one AttachmentSaveFlow;
 * its changes, like those of the theme, call the subclass's refresh(), for which
 * refreshSaveButtons picks the visible button. A left press starts a one-shot timer that dragging
 * or release stops; if it fires first, the menu is requested at the point of the press.
 */
#include "presentation/widgets/attachments/attachment_card.h"

#include "core/async/task_launcher.h"
#include "core/time/clock.h"
#include "presentation/widgets/attachments/attachment_save_flow.h"
#include "presentation/widgets/attachments/attachment_tile_parts.h"
#include "theme/app_colors.h"
#include "theme/theme_controller.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int kCardNamePx = 12;
constexpr int kCardDetailPx = 11;
constexpr qreal kCardNameLineHeight = 1.3;
constexpr qreal kCardDetailLineHeight = 1.2;
constexpr qreal kCardRadius = 8;
constexpr double kCardFillOpacity = 0.5;
constexpr double kCardDisabledOpacity = 0.38;
// Movement that turns a press into a drag rather than a long press.
constexpr int kCardLongPressSlop = 8;

QFont cardFont(QFont font, int pixelSize)
{
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Normal);
    return font;
}
} // namespace

// Only menuSaveText is moved out of `look`, so the body can still read its prefix and symbol.
AttachmentCard::AttachmentCard(FileAttachment attachment, AttachmentViewServices services,
    AttachmentMenuRequest menuRequest, Look look, QWidget *parent)
    : QWidget(parent)
    , _attachment(std::move(attachment))
    , _services(std::move(services))
    , _menuRequest(std::move(menuRequest))
    , _menuSaveText(std::move(look.menuSaveText))
{
    // Built from the members, since the parameters of the same meaning have already been moved
    // from.
    _save = new AttachmentSaveFlow(_attachment, _services, this);
    using FlowAction = QCoro::Task<> (*)(QPointer<AttachmentSaveFlow>);
    // The actions are plain functions that take a QPointer, so a click arriving after the flow is
    // destroyed passes null instead of a dangling pointer.
    const auto saveButton = [this, flow = QPointer<AttachmentSaveFlow>(_save)](
                                const QString &symbol, const QString &name, const QString &toolTip, FlowAction action) {
        auto *button = new AttachmentRoundButton(
            symbol, kButtonIconSize, kButtonSize, [flow, action] { launchTask(flow, action(flow), "save attachment"); },
            this);
        button->setObjectName(name);
        button->setToolTip(toolTip);
        return button;
    };
    _download = saveButton(QStringLiteral("download"), look.objectPrefix + QStringLiteral("Download"),
        QStringLiteral("Скачать"), &AttachmentSaveFlow::saveIfAlive);
    _reveal = saveButton(look.revealSymbol, look.objectPrefix + QStringLiteral("Reveal"),
        QStringLiteral("Показать в папке"), &AttachmentSaveFlow::revealIfAlive);

    _longPress = new Timer(this);
    _longPress->setSingleShot(true);
    _longPress->setInterval(kLongPressMs);
    connect(_longPress, &Timer::timeout, this, [this] {
        // Set before the menu is requested, so code run by that request already sees longPressed()
        // as true.
        _longPressed = true;
        requestContextMenu(_pressGlobal);
    });
    connect(_save, &AttachmentSaveFlow::changed, this, [this] { refresh(); });
    ThemeController::follow(this, [this] { refresh(); });
}

void AttachmentCard::refreshSaveButtons()
{
    const bool ready = _attachment.status() == FileAttachmentStatus::ready;
    const bool saved = _save->savedPath().has_value();
    _reveal->setVisible(saved);
    // During a first save both buttons are hidden, which leaves the spot free for the progress
    // ring.
    _download->setVisible(!saved && !_save->isSaving());
    _download->setEnabled(ready);
    const QColor symbol = appTheme(this).colorScheme.onSurfaceVariant;
    _download->setColors(ready ? symbol : withAlpha(symbol, kCardDisabledOpacity), Qt::transparent);
    _reveal->setColors(symbol, Qt::transparent);
}

QRect AttachmentCard::saveButtonRect() const
{
    // In a card 360 wide and 48 high the spot starts at x = 360 - 8 - 32 = 320 and y = 8.
    return { width() - kPadding - kButtonSize, (height() - kButtonSize) / 2, kButtonSize, kButtonSize };
}

QPoint AttachmentCard::ringTopLeft() const
{
    // QRect::center() rounds down for even sizes, hence the extra pixel: a button at 320 has its
    // centre at 335, and 335 - 8 + 1 = 328 leaves 8 pixels on either side of the ring.
    return saveButtonRect().center() - QPoint(kRingSize / 2, kRingSize / 2) + QPoint(1, 1);
}

QFont AttachmentCard::nameFont() const
{
    return cardFont(font(), kCardNamePx);
}

QFont AttachmentCard::detailFont() const
{
    return cardFont(font(), kCardDetailPx);
}

// Rounded up so the line is not cut: 12 * 1.3 = 15.6 gives 16.
int AttachmentCard::nameLineHeight() const
{
    return qCeil(kCardNamePx * kCardNameLineHeight);
}

int AttachmentCard::detailLineHeight() const
{
    return qCeil(kCardDetailPx * kCardDetailLineHeight);
}

void AttachmentCard::paintFrame(QPainter &painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(appTheme(this).colorScheme.outlineVariant, 1));
    painter.setBrush(withAlpha(appColors(this).surfaceMuted, kCardFillOpacity));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
}

void AttachmentCard::paintName(QPainter &painter, const QRect &line) const
{
    const QFont name = nameFont();
    painter.setFont(name);
    painter.setPen(appTheme(this).colorScheme.onSurface);
    // Measured with the font that is drawn, not the widget's own, or the name could be elided at
    // the wrong place.
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(name).elidedText(_attachment.fileName(), Qt::ElideRight, line.width()));
}

// No layout places the buttons. Both move, even the hidden one, so that swapping them after a save
// does not shift the spot.
void AttachmentCard::resizeEvent(QResizeEvent *)
{
    const QPoint button = saveButtonRect().topLeft();
    _download->move(button);
    _reveal->move(button);
}

void AttachmentCard::startLongPress(QPoint globalPosition)
{
    _pressGlobal = globalPosition;
    // Cleared on the next press and not on release, so a release handler can still tell how the
    // press ended.
    _longPressed = false;
    _longPress->start();
}

void AttachmentCard::dragAway(QPoint globalPosition)
{
    // The distance is the sum of both axes: 4 right and 4 down is still a press, 5 and 4 is a
    // drag.
    if (_longPress->isActive() && (globalPosition - _pressGlobal).manhattanLength() > kCardLongPressSlop)
        _longPress->stop();
}

void AttachmentCard::stopLongPress()
{
    _longPress->stop();
}

void AttachmentCard::requestContextMenu(QPoint globalPosition)
{
    if (!_menuRequest)
        return;
    // The menu's save entry may be chosen after the card is gone, so it holds a QPointer and not
    // the card.
    const QPointer<AttachmentSaveFlow> flow(_save);
    _menuRequest(globalPosition, _menuSaveText, [flow] { return AttachmentSaveFlow::saveIfAlive(flow); });
}

void AttachmentCard::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        startLongPress(event->globalPosition().toPoint());
    event->accept();
}

void AttachmentCard::mouseMoveEvent(QMouseEvent *event)
{
    dragAway(event->globalPosition().toPoint());
    event->accept();
}

void AttachmentCard::mouseReleaseEvent(QMouseEvent *event)
{
    // Stopped for any button, so a short press cannot open the menu after it has ended. The right
    // button opens it here, on release.
    _longPress->stop();
    if (event->button() == Qt::RightButton)
        requestContextMenu(event->globalPosition().toPoint());
    event->accept();
}

#include "moc_attachment_card.cpp"
