#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "presentation/widgets/ui_kit/bottom_sheet.h"

class VideoInputAvailability;

// The composer's attach button: a plus that opens a sheet with camera (while
// one is plugged in), gallery and file. Disabled, it is muted and opens nothing.
class AttachmentMenuButton : public QWidget
{
    Q_OBJECT
public:
    enum class MenuAction { takePhoto, pickPhotos, pickFiles };

    struct Callbacks
    {
        // Any may be absent.
        std::function<void()> onTakePhoto;
        std::function<void()> onPickPhotos;
        std::function<void()> onPickFiles;
    };

    static constexpr int kSymbolSize = 20;
    static constexpr int kMinSide = 32;

    // `cameras` is asked at each opening whether to offer the camera.
    AttachmentMenuButton(
        Callbacks callbacks, std::shared_ptr<const VideoInputAvailability> cameras, QWidget *parent = nullptr);

    QColor symbolColor() const;
    // The sheet while it is open.
    BottomSheet *openSheet() const { return _sheet; }
    QSize sizeHint() const override { return QSize(kMinSide, kMinSide); }
    QSize minimumSizeHint() const override { return QSize(kMinSide, kMinSide); }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    [[nodiscard]] QCoro::Task<> showMenu();
    void run(MenuAction action) const;

    Callbacks _callbacks;
    std::shared_ptr<const VideoInputAvailability> _cameras;
    QPointer<BottomSheet> _sheet;
    bool _pressed = false;
};
