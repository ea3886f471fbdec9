/*
 * Builds the camera background page and the dialog around it. The page does not switch the blur
 * itself: it reports whether the system effect is on and explains how to turn it on in macOS.
 * VideoEffectsProvider supplies the state, and its changed signal runs rebuild, which reduces
 * three flags to one section and replaces the middle part of the page when that section differs.
 * showVideoEffectsSheet starts a provider refresh before opening and stops the observation once
 * the sheet has finished. The help address is one process-wide value, to be set before the page is
 * built.
 */
#include "presentation/widgets/calls/video_effects_sheet.h"

#include "core/async/task_launcher.h"
#include "presentation/providers/video_effects_provider.h"
#include "presentation/widgets/calls/call_dialog_card.h"
#include "presentation/widgets/calls/call_sheets.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/text_theme.h"
#include "theme/theme_style_sheet.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Alpha comes first, FF for opaque, and fromRgba keeps it. The active status and the menu-bar chip
// share this colour.
constexpr QRgb kEffectsGreen = 0xFF43B581;
constexpr int kEffectsStatusIcon = 24;

// Created on first use and returned by reference, so the setter, the getter and the page all work
// on the same object. Until it is set the address is empty and the page offers no help button.
QUrl &effectsHelpAddress()
{
    static QUrl address;
    return address;
}

// parent must not be null, as its pixel ratio decides the resolution of the pixmap. The fixed size
// is in logical pixels and keeps layouts from stretching the icon.
QLabel *effectsIcon(const QString &name, int size, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(appIconPixmap(name, size, color, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

QLabel *effectsText(const QString &text, QWidget *parent, int weight = QFont::Normal, bool secondary = false)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Shows the text literally; by default QLabel would guess whether it is rich text.
    label->setTextFormat(Qt::PlainText);
    if (secondary)
        label->setProperty("textStyle", QString::fromLatin1(TextStyleName::secondary));
    label->setFont(appFont(14, weight));
    return label;
}

QPushButton *effectsLinkButton(const QString &icon, const QString &text, QWidget *parent)
{
    const QColor accent = appTheme(parent).colorScheme.primary;
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(appIcon(icon, 18, accent, parent->devicePixelRatioF()));
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 6px 8px; text-align: left; }")
                              .arg(accent.name()));
    return button;
}

// Icon, title in medium weight and the text under it.
QWidget *effectsStatusRow(const QString &icon, const QColor &color, const QString &title, const QString &body,
    QLabel **titleOut, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(effectsIcon(icon, kEffectsStatusIcon, color, row), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    // The title goes back to the caller through titleOut, which must not be null. The row owns the
    // label, so the caller's pointer is good only as long as the row lives.
    auto *titleLabel = effectsText(title, row, QFont::Medium);
    *titleOut = titleLabel;
    texts->addWidget(titleLabel);
    texts->addWidget(effectsText(body, row, QFont::Normal, true));
    layout->addLayout(texts, 1);
    return row;
}

// A numbered circle and its text, with an optional picture under the text.
QWidget *effectsNumberedStep(int number, const QString &text, QWidget *illustration, QWidget *parent)
{
    const QColor accent = appTheme(parent).colorScheme.primary;
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *circle = new QLabel(QString::number(number), row);
    // The side of 24 and the radius of 12 below belong together: a radius of half the side turns
    // the square into a circle.
    circle->setFixedSize(24, 24);
    circle->setAlignment(Qt::AlignCenter);
    circle->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: white; border-radius: 12px; font-weight: 600; }")
            .arg(accent.name()));
    layout->addWidget(circle, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(effectsText(text, row));
    // The picture is optional. It arrives with another parent, and moving it to the row ties its
    // lifetime to this step.
    if (illustration) {
        illustration->setParent(row);
        texts->addWidget(illustration, 0, Qt::AlignLeft);
    }
    layout->addLayout(texts, 1);
    return row;
}

// The menu-bar item of the camera: a dark chip with a green camera.
QWidget *effectsMenuBarChip(QWidget *parent)
{
    auto *chip = new QWidget(parent);
    chip->setObjectName(QStringLiteral("cameraMenuChip"));
    // Needed for a plain QWidget to draw the style sheet background. The rule selects by object
    // name, so the icons and the word inside keep their own look.
    chip->setAttribute(Qt::WA_StyledBackground);
    chip->setStyleSheet(QStringLiteral("#cameraMenuChip { background: #2B2D31; border-radius: 6px; }"));
    auto *layout = new QHBoxLayout(chip);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(6);
    layout->addWidget(effectsIcon(QStringLiteral("voice_videocam"), 16, QColor::fromRgba(kEffectsGreen), chip));
    auto *word = new QLabel(QStringLiteral("Камера"), chip);
    word->setStyleSheet(QStringLiteral("color: white;"));
    layout->addWidget(word);
    layout->addWidget(effectsIcon(QStringLiteral("arrow_drop_down"), 14, QColor(Qt::white), chip));
    return chip;
}

} // namespace

// A page that already shows the unsupported section does not pick up a change from empty to set,
// because rebuild returns early while the section stays the same.
void setVideoEffectsHelpAddress(const QUrl &address)
{
    effectsHelpAddress() = address;
}

QUrl videoEffectsHelpAddress()
{
    return effectsHelpAddress();
}

// The header and the placeholder row are built once; _platform between them is the part that
// rebuild empties and fills. It needs its layout before the first rebuild. A null provider is
// allowed and leads to the unsupported section.
VideoEffectsContent::VideoEffectsContent(VideoEffectsProvider *effects, QWidget *parent)
    : QWidget(parent)
    , _effects(effects)
{
    setObjectName(QStringLiteral("videoEffectsContent"));
    const AppThemeData &theme = appTheme(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(effectsIcon(QStringLiteral("call_sheet_blur"), 24, theme.colorScheme.primary, this));
    auto *title = new QLabel(QStringLiteral("Фон камеры"), this);
    title->setFont(appFont(18, QFont::DemiBold));
    header->addWidget(title, 1);
    column->addLayout(header);
    _platform = new QWidget(this);
    auto *platform = new QVBoxLayout(_platform);
    platform->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_platform);

    auto *placeholder = new QWidget(this);
    placeholder->setObjectName(QStringLiteral("customBackgroundRow"));
    placeholder->setAttribute(Qt::WA_StyledBackground);
    placeholder->setStyleSheet(QStringLiteral("#customBackgroundRow { background: %1; border-radius: 8px; }")
                                   .arg(theme.colorScheme.surfaceContainerHigh.name()));
    auto *row = new QHBoxLayout(placeholder);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    row->addWidget(effectsIcon(QStringLiteral("image"), 20, theme.colorScheme.onSurfaceVariant, placeholder));
    row->addWidget(
        effectsText(QStringLiteral("Свой фон (картинкой) — в следующем обновлении"), placeholder, QFont::Normal, true),
        1);
    column->addWidget(placeholder);

    if (effects)
        connect(effects, &VideoEffectsProvider::changed, this, &VideoEffectsContent::rebuild);
    rebuild();
}

// Empty while loading, since the spinner section has no title.
QString VideoEffectsContent::statusTitle() const
{
    return _statusTitle ? _statusTitle->text() : QString();
}

void VideoEffectsContent::rebuild()
{
    const bool supported = _effects && _effects->isSupported();
    const bool active = _effects && _effects->isActive();
    const bool loading = _effects && _effects->isLoading();
    // Loading counts only while support is not established, so a later refresh does not replace a
    // known answer with the spinner. Loading with supported and active both true still gives
    // active; loading with supported false gives loading.
    const Section section = loading && !supported ? Section::loading
        : supported && active                     ? Section::active
        : supported                               ? Section::howTo
                                                  : Section::unsupported;
    // The count matters on the first call: the layout is still empty then, so the page is built
    // even if _section already holds the same value.
    if (section == _section && _platform->layout()->count() > 0)
        return;
    _section = section;
    // These point into the box that is about to go. Sections that lack one of these widgets leave
    // its pointer null.
    _statusTitle = nullptr;
    _settingsButton = nullptr;
    _helpButton = nullptr;
    QLayout *layout = _platform->layout();
    // takeAt hands over the layout item, which must be deleted here, but not the widget in it. The
    // widget goes through deleteLater because a click on one of its buttons may have led to this
    // rebuild.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    const AppThemeData &theme = appTheme(this);
    auto *box = new QWidget(_platform);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    switch (section) {
    case Section::loading: {
        auto *spinner = new Spinner(box);
        spinner->setDiameter(20);
        column->addWidget(spinner, 0, Qt::AlignHCenter);
        break;
    }
    case Section::active:
        column->addWidget(effectsStatusRow(QStringLiteral("check_circle"), QColor::fromRgba(kEffectsGreen),
            QStringLiteral("Размытие включено системой"),
            QStringLiteral(
                "Чтобы отключить — нажмите на зелёную иконку камеры в строке меню → «Эффекты видео» → «Портрет»."),
            &_statusTitle, box));
        break;
    case Section::howTo: {
        column->addWidget(effectsStatusRow(QStringLiteral("call_sheet_tune"), theme.colorScheme.primary,
            QStringLiteral("Как включить размытие"),
            QStringLiteral(
                "Размытие фона включается системой macOS — приложение только сообщит, что оно активно. Следуйте "
                "шагам ниже:"),
            &_statusTitle, box));
        column->addWidget(effectsNumberedStep(
            1, QStringLiteral("Найдите в строке меню (сверху справа)"), effectsMenuBarChip(box), box));
        column->addWidget(effectsNumberedStep(2, QStringLiteral("Нажмите «Эффекты видео»"), nullptr, box));
        column->addWidget(
            effectsNumberedStep(3, QStringLiteral("Включите «Портрет» — фон размоется автоматически"), nullptr, box));
        _settingsButton
            = effectsLinkButton(QStringLiteral("settings"), QStringLiteral("Открыть настройки камеры"), box);
        column->addWidget(_settingsButton, 0, Qt::AlignLeft);
        // The lambda holds its own guarded copy, so a click after the provider is gone does
        // nothing.
        QPointer<VideoEffectsProvider> effects = _effects;
        connect(_settingsButton, &QPushButton::clicked, this, [effects] {
            if (effects)
                launchTask(effects.data(), effects->openSystemHelp(), "camera settings");
        });
        break;
    }
    case Section::unsupported:
        column->addWidget(effectsStatusRow(QStringLiteral("info"), theme.colorScheme.onSurfaceVariant,
            QStringLiteral("Размытие фона недоступно"), kUnsupportedBody, &_statusTitle, box));
        // Decided once, when the section is built; without an address the explanation stands
        // alone.
        if (!effectsHelpAddress().isEmpty()) {
            _helpButton = effectsLinkButton(
                QStringLiteral("call_sheet_open_in_new"), QStringLiteral("Подробнее о поддержке"), box);
            column->addWidget(_helpButton, 0, Qt::AlignLeft);
            connect(_helpButton, &QPushButton::clicked, this, [] {
                // Read again at click time, so an address replaced after the build is the one
                // opened. Other schemes, such as file, are ignored instead of being handed to the
                // desktop.
                const QUrl address = effectsHelpAddress();
                if (address.isValid()
                    && (address.scheme() == QStringLiteral("https") || address.scheme() == QStringLiteral("http")))
                    QDesktopServices::openUrl(address);
            });
        }
        break;
    }
    // Added once it is filled. The layout also shows the new box when the page is already visible,
    // so no call to show is needed.
    layout->addWidget(box);
}

// Without a provider no sheet opens at all, although the content widget itself could cope with
// null.
void showVideoEffectsSheet(QWidget *context, VideoEffectsProvider *effects)
{
    if (!effects)
        return;
    QPointer<VideoEffectsProvider> guarded(effects);
    // Started before the content exists: if the provider changes its state at once, the first
    // rebuild already sees it, and later changes arrive through changed.
    launchTask(effects, effects->refresh(), "camera effect refresh");
    auto *content = new VideoEffectsContent(effects);
    auto *sheet = new CallDialogCard(content, VideoEffectsContent::kMaxWidth, 12);
    sheet->setObjectName(QStringLiteral("videoEffectsSheet"));
    // Connected before open, so the end of the sheet cannot be missed. With effects as the context
    // the connection disappears along with the provider.
    QObject::connect(sheet, &ModalPopup::finished, effects, [guarded] {
        if (guarded)
            launchTask(guarded.data(), guarded->stopObserving(), "camera effect observation");
    });
    sheet->open(context);
}

#include "moc_video_effects_sheet.cpp"
