/*
 * Provides two form fields, one for an audio file and one for an emoji, which leave all checks to
 * their owner. The file tile shows only what setFile() was last given and reports clicks as
 * signals; the owner picks or plays the file and calls setFile() again. The emoji field keeps its
 * own value: openPicker() writes the sheet's choice into the line edit, where the owner reads it
 * through text() and answers with setErrorText().
 */
#include "presentation/screens/calls/soundboard_management/editor/sound_editor_fields.h"

#include "presentation/widgets/emoji/emoji_input_panel_body.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/bottom_sheet.h"
#include "theme/app_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kIconSize = 20;
// The emoji sheet's share of the window's height.
constexpr double kEmojiSheetHeight = 0.42;

// The icon takes its colour from the parent's theme once, when the button is built.
QToolButton *iconButton(const QString &objectName, const QString &icon, const QString &toolTip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setAutoRaise(true);
    button->setIcon(appIcon(icon, kIconSize, appTheme(parent).colorScheme.onSurfaceVariant));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

SoundboardFilePickerTile::SoundboardFilePickerTile(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("soundboardFilePickerTile"));
    setCursor(Qt::PointingHandCursor);
    setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(this);
    auto *icon = new QLabel(this);
    icon->setPixmap(appIconPixmap(QStringLiteral("audio_card_folder"), 24, appTheme(this).colorScheme.primary));
    row->addWidget(icon);
    auto *texts = new QVBoxLayout;
    _title = new QLabel(this);
    _title->setObjectName(QStringLiteral("pickedFileName"));
    _subtitle = new QLabel(this);
    _subtitle->setObjectName(QStringLiteral("pickedFileType"));
    texts->addWidget(_title);
    texts->addWidget(_subtitle);
    row->addLayout(texts, 1);
    _preview = iconButton(QStringLiteral("previewPickedFile"), QStringLiteral("audio_card_play"),
        QStringLiteral("Прослушать локально"), this);
    connect(_preview, &QToolButton::clicked, this, &SoundboardFilePickerTile::previewRequested);
    row->addWidget(_preview);
    _pick = iconButton(QStringLiteral("pickFile"), QStringLiteral("folder_open"), QStringLiteral("Выбрать файл"), this);
    connect(_pick, &QToolButton::clicked, this, &SoundboardFilePickerTile::pickRequested);
    row->addWidget(_pick);
    // Puts the tile in its empty state; it has to come last because it writes to the labels and
    // the preview button made above.
    setFile({}, {}, false, false);
}

// The picked flag alone chooses between the file's details and the prompt; an empty name is not
// taken as a missing file. A picked file with an empty type is shown as application/octet-stream.
void SoundboardFilePickerTile::setFile(const QString &name, const QString &mimeType, bool picked, bool previewing)
{
    _title->setText(picked ? name : QStringLiteral("Выберите аудиофайл"));
    _subtitle->setText(picked ? (mimeType.isEmpty() ? QStringLiteral("application/octet-stream") : mimeType)
                              : QStringLiteral("Можно прослушать перед отправкой"));
    _preview->setVisible(picked);
    // The same button starts and stops the preview, so its icon follows the playing state.
    _preview->setIcon(appIcon(previewing ? QStringLiteral("stop") : QStringLiteral("audio_card_play"), kIconSize,
        appTheme(this).colorScheme.onSurfaceVariant));
}

QString SoundboardFilePickerTile::title() const
{
    return _title->text();
}

QString SoundboardFilePickerTile::subtitle() const
{
    return _subtitle->text();
}

void SoundboardFilePickerTile::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the tile cancels the click. The two buttons take their own left clicks, so
    // pressing one of them does not also ask for a file here.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit pickRequested();
}

SoundboardEmojiField::SoundboardEmojiField(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("soundboardEmojiField"));
    setAccessibleName(QStringLiteral("Выбрать эмодзи"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *caption = new QLabel(QStringLiteral("Эмодзи"), this);
    column->addWidget(caption);
    auto *row = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setPixmap(appIconPixmap(QStringLiteral("emoji"), kIconSize, appTheme(this).colorScheme.onSurfaceVariant));
    row->addWidget(icon);
    _edit = new QLineEdit(this);
    _edit->setObjectName(QStringLiteral("soundEmoji"));
    // Read-only, without focus and without a context menu, the field cannot be typed or pasted
    // into. The event filter installed below turns a click on it into opening the sheet.
    _edit->setReadOnly(true);
    _edit->setFocusPolicy(Qt::NoFocus);
    _edit->setContextMenuPolicy(Qt::NoContextMenu);
    _edit->setCursor(Qt::PointingHandCursor);
    _edit->installEventFilter(this);
    row->addWidget(_edit, 1);
    _open = iconButton(
        QStringLiteral("openEmojiPicker"), QStringLiteral("arrow_drop_down"), QStringLiteral("Выбрать эмодзи"), this);
    connect(_open, &QToolButton::clicked, this, &SoundboardEmojiField::openPicker);
    row->addWidget(_open);
    column->addLayout(row);
    _error = new QLabel(this);
    _error->setObjectName(QStringLiteral("soundEmojiError"));
    _error->setStyleSheet(QStringLiteral("color: %1;").arg(appTheme(this).colorScheme.error.name()));
    _error->hide();
    column->addWidget(_error);
}

QString SoundboardEmojiField::text() const
{
    return _edit->text();
}

void SoundboardEmojiField::setText(const QString &emoji)
{
    _edit->setText(emoji);
    // The size counts UTF-16 units, so a single thumbs-up emoji gives 2 and the cursor lands after
    // it, not inside it.
    _edit->setCursorPosition(int(emoji.size()));
}

// An empty text clears the error and hides its line.
void SoundboardEmojiField::setErrorText(const QString &text)
{
    _error->setText(text);
    _error->setVisible(!text.isEmpty());
}

QString SoundboardEmojiField::errorText() const
{
    return _error->text();
}

void SoundboardEmojiField::openPicker()
{
    auto *sheet = new BottomSheet;
    sheet->setObjectName(QStringLiteral("soundEmojiSheet"));
    // The callback below may run after the sheet or this field is gone, so both are held weakly
    // and checked separately.
    QPointer<BottomSheet> guard(sheet);
    QPointer<SoundboardEmojiField> self(this);
    auto *body = new EmojiInputPanelBody([self, guard](const QString &emoji) {
        if (self)
            self->setText(emoji);
        if (guard)
            guard->done(ModalPopup::Accepted);
    });
    const QWidget *host = window();
    // Sized once on opening: a window 900 high gives 900 * 0.42 = 378.
    body->setFixedHeight(qRound((host ? host->height() : 600) * kEmojiSheetHeight));
    sheet->setContent(body);
    sheet->open(this);
}

bool SoundboardEmojiField::eventFilter(QObject *watched, QEvent *event)
{
    // Consumes the release so that the line edit does not handle it too; every other event goes on
    // to the base class.
    if (watched == _edit && event->type() == QEvent::MouseButtonRelease) {
        openPicker();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

#include "moc_sound_editor_fields.cpp"
