/*
 * Draws the attach button and turns a tap on it into one of the caller's callbacks. A left press
 * and release inside the button starts the showMenu coroutine, which opens a bottom sheet, waits
 * for its result code and hands the decoded action to run. While a sheet is open, _sheet points to
 * it and blocks a second opening. After each wait the coroutine checks that the button still
 * exists before it touches a member.
 */
#include "presentation/widgets/attachments/attachment_menu_button.h"

#include "core/async/task_launcher.h"
#include "core/time/clock.h"
#include "presentation/widgets/attachments/video_input_availability.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/bottom_sheet.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// Sheet results for the three rows; the dismiss result is none of them.
constexpr int kAttachMenuFirstChoice = 100;

// The integer value of `action` becomes the row's sheet result, so the order of MenuAction matters
// to showMenu.
struct AttachMenuRow
{
    AttachmentMenuButton::MenuAction action;
    const char *objectName;
    const char *icon;
    QString text;
};
} // namespace

AttachmentMenuButton::AttachmentMenuButton(
    Callbacks callbacks, std::shared_ptr<const VideoInputAvailability> cameras, QWidget *parent)
    : QWidget(parent)
    , _callbacks(std::move(callbacks))
    , _cameras(std::move(cameras))
{
    // showMenu calls through this pointer without a check of its own, so it must not be null.
    Q_ASSERT(_cameras);
    setObjectName(QStringLiteral("attachmentMenuButton"));
    setMinimumSize(kMinSide, kMinSide);
    setToolTip(QStringLiteral("Прикрепить файл"));
    setCursor(Qt::PointingHandCursor);
    repaintOnThemeChange(this);
}

QColor AttachmentMenuButton::symbolColor() const
{
    // Worked out anew at each paint, so a change of theme or enabled state needs no more than a
    // repaint.
    return isEnabled() ? appTheme(this).colorScheme.onSurfaceVariant : appColors(this).textSecondary;
}

bool AttachmentMenuButton::event(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        // The cursor was set explicitly in the constructor, so it has to be swapped by hand when
        // the button is disabled or enabled again.
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
    return QWidget::event(event);
}

void AttachmentMenuButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPixmap symbol
        = appIconPixmap(QStringLiteral("attachments_plus"), kSymbolSize, symbolColor(), devicePixelRatioF());
    p.drawPixmap(QPoint((width() - kSymbolSize) / 2, (height() - kSymbolSize) / 2), symbol);
}

void AttachmentMenuButton::mousePressEvent(QMouseEvent *event)
{
    // A press of another button clears the flag, so a mixed press and release does not count as a
    // tap.
    _pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void AttachmentMenuButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing outside the button cancels the tap. The flag is read before the next line resets
    // it.
    const bool tapped = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    event->accept();
    if (!tapped || !isEnabled() || _sheet)
        return;
    launchTask(this, showMenu(), "show menu");
}

QCoro::Task<> AttachmentMenuButton::showMenu()
{
    QPointer<AttachmentMenuButton> self(this);
    auto *sheet = new BottomSheet();
    sheet->setObjectName(QStringLiteral("attachmentMenuSheet"));
    _sheet = sheet;
    auto *body = new QWidget();
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Spacing::compact);
    const QList<AttachMenuRow> rows = {
        { MenuAction::takePhoto, "takePhotoRow", "attachments_camera", QStringLiteral("Камера") },
        { MenuAction::pickPhotos, "pickPhotosRow", "attachments_photo_library", QStringLiteral("Галерея") },
        { MenuAction::pickFiles, "pickFilesRow", "attachments_file", QStringLiteral("Файл") },
    };
    // No camera row without a camera: asked now, so a camera plugged in or
    // out since the last opening counts.
    const bool camera = _cameras->hasVideoInput();
    for (const AttachMenuRow &row : rows) {
        if (row.action == MenuAction::takePhoto && !camera)
            continue;
        auto *button = new AppButton(row.text, AppButton::Variant::text, body);
        button->setObjectName(QString::fromLatin1(row.objectName));
        button->setIconName(QString::fromLatin1(row.icon));
        button->setStyleSheet(QStringLiteral("text-align: left;"));
        // Built from the action, not from the row's position: the gallery is 100 + 1 = 101 whether
        // or not the camera row was skipped.
        const int code = kAttachMenuFirstChoice + int(row.action);
        // With the sheet as context object, the connection ends with the sheet, so the captured
        // pointer is not used after it.
        connect(button, &QPushButton::clicked, sheet, [sheet, code] { sheet->done(code); });
        layout->addWidget(button);
    }
    sheet->setContent(body);
    sheet->open(this);

    const int answer = co_await sheet->result();
    // The button can be destroyed while the sheet is open; from here on members may be touched
    // only if it was not.
    if (!self)
        co_return;
    // Cleared before any of the early returns below, so the next tap can open the menu again.
    _sheet = nullptr;
    const int index = answer - kAttachMenuFirstChoice;
    // Result 102 gives index 2, pickFiles; a dismissal falls outside 0 to 2. The upper check
    // relies on pickFiles being the last enumerator. A button hidden in the meantime starts
    // nothing.
    if (index < 0 || index > int(MenuAction::pickFiles) || !isVisible())
        co_return;
    // Let the sheet finish closing first.
    co_await delay(Clock::of(this), 0);
    // The delay was another wait, so both conditions may have changed since the check above.
    if (!self || !isVisible())
        co_return;
    run(MenuAction(index));
}

void AttachmentMenuButton::run(MenuAction action) const
{
    // Points at the member instead of copying it; an absent callback is an empty function and is
    // skipped below.
    const std::function<void()> *callback = nullptr;
    switch (action) {
    case MenuAction::takePhoto:
        callback = &_callbacks.onTakePhoto;
        break;
    case MenuAction::pickPhotos:
        callback = &_callbacks.onPickPhotos;
        break;
    case MenuAction::pickFiles:
        callback = &_callbacks.onPickFiles;
        break;
    }
    if (callback && *callback)
        (*callback)();
}

#include "moc_attachment_menu_button.cpp"
