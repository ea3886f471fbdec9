/*
 * Lets the user choose the microphone, speaker and camera, either in a popover next to a control
 * or in a centred dialog, both built around the same body. When the provider signals a change, the
 * body passes the current lists and selected ids to its dropdowns. A choice travels back through a
 * callback that launches a task on the provider, and the dropdown keeps its old text until the
 * provider's state carries the new id. Each entry point starts audio level monitoring, and closing
 * the view stops it.
 */
#include "presentation/widgets/calls/device_selection_views.h"

#include "core/async/task_launcher.h"
#include "core/errors/error_text.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "presentation/providers/rtc_provider.h"
#include "presentation/widgets/calls/call_dialog_card.h"
#include "presentation/widgets/calls/call_sheets.h"
#include "presentation/widgets/calls/rtc_stream_renderer.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/text_theme.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

constexpr int kDeviceCheckSize = 18;
constexpr int kDeviceBodyPadding = 16;
constexpr int kDeviceSheetWidth = 360;

// The popovers that are currently live, shared by all of them. The list owns nothing: a popover
// adds itself when built and must remove itself before it dies, or a dangling pointer stays
// behind.
QList<DeviceSelectionPopover *> &liveDevicePopovers()
{
    static QList<DeviceSelectionPopover *> popovers;
    return popovers;
}

QString deviceLabelOf(const MediaDeviceInfo &device, const QString &placeholder)
{
    return device.label.isEmpty() ? placeholder : device.label;
}

} // namespace

// DeviceDropdown

DeviceDropdown::DeviceDropdown(QString placeholder, QWidget *parent)
    : QAbstractButton(parent)
    , _placeholder(std::move(placeholder))
{
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(_placeholder);
    connect(this, &QAbstractButton::clicked, this, [this] { openMenu(); });
    repaintOnThemeChange(this);
}

DeviceDropdown::~DeviceDropdown()
{
    // The menu's parent is the window, not this dropdown, so it would otherwise outlive the
    // control it belongs to.
    if (_menu)
        _menu->deleteLater();
}

void DeviceDropdown::setDevices(const QList<MediaDeviceInfo> &devices, const std::optional<QString> &selectedId)
{
    // The body calls this for every dropdown on each provider change, so an unchanged list must
    // not cost a repaint. A menu that is already open keeps the entries it was built with.
    if (devices == _devices && selectedId == _selectedId)
        return;
    _devices = devices;
    _selectedId = selectedId;
    update();
}

// Falls back to the placeholder when nothing is selected, when the selected id is no longer in the
// list, or when the device has an empty label.
QString DeviceDropdown::shownText() const
{
    if (_selectedId) {
        for (const MediaDeviceInfo &device : _devices) {
            if (device.deviceId == *_selectedId)
                return deviceLabelOf(device, _placeholder);
        }
    }
    return _placeholder;
}

QMenu *DeviceDropdown::openMenu()
{
    if (_menu)
        _menu->close();
    const AppThemeData &theme = appTheme(this);
    auto *menu = new QMenu(window());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("deviceDropdownMenu"));
    menu->setMinimumWidth(qMax(kMenuMinWidth, width()));
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: %1px; padding: 0 16px 0 8px; }").arg(kEntryHeight));
    // A transparent icon of the same size as the check mark keeps all labels aligned. At a pixel
    // ratio of 2 it holds 36 by 36 pixels but still takes up 18 by 18.
    const qreal dpr = devicePixelRatioF();
    QPixmap blank(QSize(kDeviceCheckSize, kDeviceCheckSize) * dpr);
    blank.setDevicePixelRatio(dpr);
    blank.fill(Qt::transparent);
    if (_devices.isEmpty()) {
        QAction *none = menu->addAction(QIcon(blank), kNoDevicesText);
        none->setEnabled(false);
    }
    for (const MediaDeviceInfo &device : std::as_const(_devices)) {
        const bool selected = _selectedId && device.deviceId == *_selectedId;
        QAction *entry = menu->addAction(selected
                ? appIcon(QStringLiteral("check"), kDeviceCheckSize, theme.colorScheme.primary, dpr)
                : QIcon(blank),
            deviceLabelOf(device, _placeholder));
        entry->setData(device.deviceId);
        entry->setFont(appFont(14, selected ? QFont::DemiBold : QFont::Normal));
        // Copied because the handler runs after this loop, when the device list may already have
        // been replaced. The handler only reports the id and leaves the stored selection alone.
        const QString id = device.deviceId;
        connect(entry, &QAction::triggered, this, [this, id] {
            if (onSelected)
                onSelected(id);
        });
    }
    _menu = menu;
    menu->popup(mapToGlobal(QPoint(0, -kMenuLift)));
    return menu;
}

QSize DeviceDropdown::sizeHint() const
{
    return { 240, kHeight };
}

void DeviceDropdown::paintEvent(QPaintEvent *)
{
    const AppThemeData &theme = appTheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme.colorScheme.outlineVariant, 1));
    p.setBrush(underMouse() ? theme.colorScheme.surfaceContainerHigh : theme.colorScheme.surfaceContainer);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    const int arrow = 20;
    // The right inset holds the arrow, its 12 px margin and a 4 px gap. At a width of 240 the text
    // gets 240 - 12 - 36 = 192 px and ends at 204, and the arrow starts at 208.
    const QRect textRect = rect().adjusted(12, 0, -(12 + arrow + 4), 0);
    p.setFont(appFont(14));
    p.setPen(theme.colorScheme.onSurface);
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
        QFontMetrics(p.font()).elidedText(shownText(), Qt::ElideRight, textRect.width()));
    p.drawPixmap(QPoint(width() - 12 - arrow, (height() - arrow) / 2),
        appIconPixmap(
            QStringLiteral("arrow_drop_down"), arrow, theme.colorScheme.onSurfaceVariant, devicePixelRatioF()));
}

// DeviceSelectionBody

DeviceSelectionBody::DeviceSelectionBody(RtcProvider &rtc, QWidget *parent)
    : QWidget(parent)
    , _rtc(rtc)
{
    setObjectName(QStringLiteral("deviceSelectionBody"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kDeviceBodyPadding, kDeviceBodyPadding, kDeviceBodyPadding, kDeviceBodyPadding);
    column->setSpacing(8);
    _inputs = new DeviceDropdown(QStringLiteral("Микрофон"), this);
    _outputs = new DeviceDropdown(QStringLiteral("Динамик"), this);
    _cameras = new DeviceDropdown(QStringLiteral("Камера"), this);
    _level = new AudioLevelBar(this);
    _level->follow(&rtc, &RtcProvider::audioLevel);

    column->addWidget(callSheetCaption(QStringLiteral("Микрофон"), this));
    column->addWidget(_inputs);
    column->addWidget(_level);
    column->addSpacing(4);
    column->addWidget(callSheetDivider(this));
    column->addWidget(callSheetCaption(QStringLiteral("Динамик"), this));
    column->addWidget(_outputs);
    column->addSpacing(4);
    column->addWidget(callSheetDivider(this));
    column->addWidget(callSheetCaption(QStringLiteral("Камера"), this));
    column->addWidget(_cameras);

    // The callbacks capture the provider rather than the body, and the task is launched on the
    // provider too. The provider must outlive the dropdowns that hold these callbacks.
    _inputs->onSelected
        = [&rtc](const QString &id) { launchTask(&rtc, rtc.setAudioInputDevice(id), "microphone choice"); };
    _outputs->onSelected
        = [&rtc](const QString &id) { launchTask(&rtc, rtc.setAudioOutputDevice(id), "output choice"); };
    _cameras->onSelected
        = [&rtc](const QString &id) { launchTask(&rtc, rtc.setVideoInputDevice(id), "camera choice"); };
    connect(&rtc, &RtcProvider::changed, this, &DeviceSelectionBody::follow);
    // The signal reports later changes only, so the first fill has to be done by hand.
    follow();
}

void DeviceSelectionBody::follow()
{
    const RtcCallState &state = _rtc.state();
    _inputs->setDevices(_rtc.audioInputDeviceList(), state.selectedAudioInputId());
    _outputs->setDevices(_rtc.audioOutputDeviceList(), state.selectedAudioOutputId());
    _cameras->setDevices(_rtc.videoInputDeviceList(), state.selectedVideoInputId());
}

// DeviceSelectionPopover

DeviceSelectionPopover::DeviceSelectionPopover(RtcProvider &rtc, QWidget *anchor)
    : QWidget(anchor ? anchor->window() : nullptr, Qt::Popup | Qt::FramelessWindowHint)
    , _rtc(&rtc)
{
    setObjectName(QStringLiteral("deviceSelectionPopover"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(kWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _body = new DeviceSelectionBody(rtc, this);
    layout->addWidget(_body);
    // The placement below relies on the real height, so the body must be in the layout and the
    // size settled first.
    adjustSize();
    liveDevicePopovers().append(this);
    repaintOnThemeChange(this);
    if (!anchor)
        return;
    // Under the anchor, or over it when the window has no room below.
    const QPoint below = anchor->mapToGlobal(QPoint(0, anchor->height()));
    const QPoint above = anchor->mapToGlobal(QPoint(0, 0)) - QPoint(0, height());
    const QRect area = anchor->window()->geometry();
    // Above is used only when below does not fit and above does. In a window spanning 0 to 799, an
    // anchor from 720 to 760 and a 300 px high panel give 1060 below, which is too low, so the
    // panel goes to 420. If neither side fits, it stays below.
    QPoint at = below.y() + height() <= area.bottom() || above.y() < area.top() ? below : above;
    // The inner qMax keeps the upper bound from dropping under the lower one when the panel is
    // wider than the window; the panel then starts at the left edge.
    at.setX(qBound(area.left(), at.x(), qMax(area.left(), area.right() - width())));
    move(at);
}

DeviceSelectionPopover::~DeviceSelectionPopover()
{
    // Covers a popover destroyed without a hide event of its own. By the time the base destructor
    // runs, this class's hideEvent can no longer be reached.
    finish();
}

// Closing the panel ends the level polling, whenever the popover itself goes.
void DeviceSelectionPopover::finish()
{
    // Hiding and destruction both lead here, and the flag lets one popover stop the monitoring
    // only once.
    if (_finished)
        return;
    _finished = true;
    liveDevicePopovers().removeAll(this);
    if (_rtc)
        _rtc->stopAudioLevelMonitoring();
}

void DeviceSelectionPopover::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    finish();
}

QList<DeviceSelectionPopover *> DeviceSelectionPopover::openPopovers()
{
    // Returned by value, so closing popovers while walking the result does not disturb the
    // iteration.
    return liveDevicePopovers();
}

void DeviceSelectionPopover::paintEvent(QPaintEvent *)
{
    paintCallSheetGround(this, kRadius);
}

// The entry points

void showDeviceSelectionPopover(QWidget *anchor, RtcProvider &rtc)
{
    // The popover does not wait for this task. It opens with the lists the provider already has,
    // and its body refreshes on the next change signal.
    launchTask(&rtc, rtc.updateAllDevices(), "device list before popover");
    rtc.startAudioLevelMonitoring();
    auto *popover = new DeviceSelectionPopover(rtc, anchor);
    popover->show();
}

QCoro::Task<> showDeviceSelectionSheet(QWidget *context, RtcProvider &rtc)
{
    // Both objects may be destroyed while the coroutine is suspended, so after each wait they are
    // reached through these guarded pointers and not through the parameters.
    QPointer<QWidget> asking(context);
    QPointer<RtcProvider> guarded(&rtc);
    try {
        co_await rtc.updateAllDevices();
    } catch (const std::exception &e) {
        // A failed refresh is only logged, and the sheet still opens with the devices known so
        // far.
        consolePrint(
            lcCalls(), QStringLiteral("updateAllDevices() failed before the settings sheet: ") + errorTextForm(e));
    }
    // Monitoring starts after this check, so giving up here leaves nothing to stop.
    if (!asking || !asking->isVisible() || !guarded)
        co_return;
    guarded->startAudioLevelMonitoring();
    // Created without a parent; the card's layout takes it over, and it is destroyed together with
    // the card.
    auto *body = new DeviceSelectionBody(*guarded);
    body->setFixedWidth(kDeviceSheetWidth);
    QPointer<CallDialogCard> card = new CallDialogCard(body, kDeviceSheetWidth, 12);
    card->setObjectName(QStringLiteral("deviceSelectionSheet"));
    card->open(asking);
    auto closed = card->result();
    co_await closed;
    // Reached once the card has delivered its result. The provider is checked again because it may
    // have gone while the sheet was open.
    if (guarded)
        guarded->stopAudioLevelMonitoring();
}

#include "moc_device_selection_views.cpp"
