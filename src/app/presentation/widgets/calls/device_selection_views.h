#pragma once

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AudioLevelBar;
struct MediaDeviceInfo;
class QMenu;
class RtcProvider;

// One list of devices as a closed control showing the chosen device; a click
// opens the menu of all of them with the chosen one checked.
class DeviceDropdown : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int kHeight = 40;
    static constexpr int kMenuMinWidth = 288;
    static constexpr int kEntryHeight = 48;
    static constexpr int kMenuLift = 8;
    static inline const QString kNoDevicesText = QStringLiteral("Устройства не найдены");

    explicit DeviceDropdown(QString placeholder, QWidget *parent = nullptr);
    ~DeviceDropdown() override;

    void setDevices(const QList<MediaDeviceInfo> &devices, const std::optional<QString> &selectedId);
    // Called with the chosen device's id.
    std::function<void(const QString &deviceId)> onSelected;

    // What the closed control reads: the chosen device's label, else the placeholder.
    QString shownText() const;
    // Builds the menu and shows it 8 above the control; it goes when closed.
    QMenu *openMenu();
    QMenu *menu() const { return _menu; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _placeholder;
    QList<MediaDeviceInfo> _devices;
    std::optional<QString> _selectedId;
    QPointer<QMenu> _menu;
};

// Microphone, output and camera lists of the call, following the call state.
class DeviceSelectionBody : public QWidget
{
    Q_OBJECT
public:
    explicit DeviceSelectionBody(RtcProvider &rtc, QWidget *parent = nullptr);

    DeviceDropdown *microphones() const { return _inputs; }
    DeviceDropdown *speakers() const { return _outputs; }
    DeviceDropdown *cameras() const { return _cameras; }
    // The own microphone's level under the microphone list.
    AudioLevelBar *levelBar() const { return _level; }

private:
    void follow();

    RtcProvider &_rtc;
    DeviceDropdown *_inputs = nullptr;
    DeviceDropdown *_outputs = nullptr;
    DeviceDropdown *_cameras = nullptr;
    AudioLevelBar *_level = nullptr;
};

// The panel form: a frameless pop-up exactly 320 wide next to its anchor.
class DeviceSelectionPopover : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 320;
    static constexpr int kRadius = 12;

    DeviceSelectionPopover(RtcProvider &rtc, QWidget *anchor);
    ~DeviceSelectionPopover() override;

    DeviceSelectionBody *body() const { return _body; }
    // The popovers open now, for tests.
    static QList<DeviceSelectionPopover *> openPopovers();

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void finish();

    // Guarded: a popover still open at exit may outlive the call holder.
    QPointer<RtcProvider> _rtc;
    DeviceSelectionBody *_body = nullptr;
    bool _finished = false;
};
