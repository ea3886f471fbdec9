/*
 * Shows the sounds of a call in a fixed-size dialog and passes taps, stop, mute and volume on to
 * the SoundboardProvider. The provider holds the state: clicks call its methods, and its changed
 * signal runs refresh, which re-reads what the header and body show. refresh picks a body by
 * status, showBody swaps the body widget if the state is new, and refreshGrid then updates hints
 * and tiles in place. The tiles and the three grid hints belong to the current body, so their
 * pointers must be dropped together with it.
 */
#include "presentation/widgets/calls/soundboard_panel.h"

#include "presentation/providers/soundboard_provider.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/modal_popup.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"

#include <QAccessible>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kTileWidth = 96;
constexpr int kTileGap = 8;
constexpr int kNamePointSize = 9;
constexpr int kNameMinPointSize = 7;
constexpr int kSoundNameLines = 2;
constexpr int kGridMargin = 12;
// Less the two margins this leaves 416 px, and four tiles with their gaps need 4 * 96 + 3 * 8 =
// 408. refreshGrid derives its column count from the same constants, so a change here can reflow
// the grid.
constexpr int kSoundboardPanelWidth = 440;
constexpr int kSoundboardPanelHeight = 540;

QToolButton *iconButton(const QString &tooltip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolTip(tooltip);
    // The button has no text, so the tooltip doubles as its name for screen readers. refresh sets
    // both again when the mute button changes its meaning.
    button->setAccessibleName(tooltip);
    button->setIconSize(QSize(20, 20));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QColor grey(const QWidget *widget)
{
    return appTheme(widget).colorScheme.onSurfaceVariant;
}

// Whole seconds rounded up, with the Cyrillic "с" the reasons use too.
QString secondsText(std::chrono::milliseconds remaining)
{
    return SoundboardProvider::formatSeconds(remaining);
}

// The dialog card that holds the panel.
class SoundboardPanelPopup : public ModalPopup
{
public:
    explicit SoundboardPanelPopup(SoundboardProvider *soundboard)
    {
        setObjectName(QStringLiteral("soundboardPanelPopup"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *panel = new SoundboardPanel(soundboard, this);
        layout->addWidget(panel);
        // The panel does not close its window itself. It emits closeRequested, and the popup turns
        // that into the end of the dialog.
        connect(panel, &SoundboardPanel::closeRequested, this, [this] { done(Rejected); });
        setFixedSize(kSoundboardPanelWidth, kSoundboardPanelHeight);
    }

protected:
    // Uses the same size as the fixed one set in the constructor; the two have to agree for the
    // card to sit in the centre.
    QRect placement(const QRect &area) const override
    {
        QRect rect(0, 0, kSoundboardPanelWidth, kSoundboardPanelHeight);
        rect.moveCenter(area.center());
        return rect;
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, appTheme(this).colorScheme.surface);
    }
};

} // namespace

// The tile comes out at 96 by 100 px, since 96 / 0.96 = 100. The offsets in paintEvent are worked
// out from that height.
SoundboardSoundTile::SoundboardSoundTile(QWidget *parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Four to a row in the panel, width to height 0.96.
    setFixedSize(kTileWidth, int(kTileWidth / 0.96));
}

// Runs for each tile on each grid refresh. A disabled tile stays an enabled Qt widget: it still
// shows its tooltip, which gives the reason, and still emits clicked, so the panel has to ask
// isPlayDisabled before it plays.
void SoundboardSoundTile::setSound(const SoundboardSound &sound, bool disabled, const QString &reason)
{
    // Compared before the fields are overwritten. The tooltip stands in for the old reason, which
    // is not stored, so a new reason counts as a change even if the sound and the flag are the
    // same.
    const bool changed = !(sound == _sound) || disabled != _disabled || toolTip() != (disabled ? reason : sound.name);
    _sound = sound;
    _disabled = disabled;
    setToolTip(disabled ? reason : sound.name);
    setAccessibleName(disabled && !reason.isEmpty() ? sound.name + QStringLiteral(". ") + reason
                                                    : QStringLiteral("Проиграть ") + sound.name);
    setCursor(disabled ? Qt::ArrowCursor : Qt::PointingHandCursor);
    if (changed)
        update();
}

// The font shrinks for the longest single word, not for the whole name: a long name made of short
// words keeps its size and is cut on the last line instead.
SoundboardSoundTile::NameLayout SoundboardSoundTile::layoutName(const QString &name, QFont font, int width)
{
    // simplified trims the ends and collapses runs of whitespace, so a blank name yields no words,
    // no lines and an unchanged font.
    const QStringList words = name.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const auto widest = [&words](const QFontMetrics &metrics) {
        int most = 0;
        for (const QString &word : words)
            most = std::max(most, metrics.horizontalAdvance(word));
        return most;
    };
    while (font.pointSize() > kNameMinPointSize && widest(QFontMetrics(font)) > width)
        font.setPointSize(font.pointSize() - 1);
    // Taken after the loop, so wrapping and cutting both measure with the final font size.
    const QFontMetrics metrics(font);
    QStringList lines;
    QString line;
    for (const QString &word : words) {
        const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        // A word that starts a line is accepted even when it is too wide, and is shortened further
        // down. With a width of 84, a candidate of 90 px closes the current line and its last word
        // starts the next one.
        if (line.isEmpty() || metrics.horizontalAdvance(longer) <= width) {
            line = longer;
            continue;
        }
        lines << line;
        line = word;
    }
    if (!line.isEmpty())
        lines << line;
    // Wrapped lines A, B, C and D become A and "B C D". The joined line is wider than the limit,
    // because the start of C did not fit beside B, so it gets its ellipsis in the loop below.
    if (lines.size() > kSoundNameLines) {
        // The rest goes on the last line, cut.
        const QStringList rest = lines.mid(kSoundNameLines - 1);
        lines = lines.mid(0, kSoundNameLines - 1);
        lines << rest.join(QLatin1Char(' '));
    }
    // Text that fits comes back unchanged; the cut also reaches a single word that is too wide at
    // the smallest size.
    for (QString &shown : lines)
        shown = metrics.elidedText(shown, Qt::ElideRight, width);
    return { font, lines };
}

// Positions follow from the height of 100: emojiTop is 20, the emoji takes 20 to 60, the name
// starts at 62 and the status note at 82.
void SoundboardSoundTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &scheme = appTheme(this).colorScheme;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    QColor background = _disabled ? scheme.surfaceContainerHighest : scheme.surfaceContainerLow;
    if (!_disabled && underMouse())
        background = blendColor(background, scheme.onSurface, 0.06);
    painter.fillPath(path, background);

    QFont emojiFont = font();
    emojiFont.setPointSize(24);
    const int emojiTop = height() / 2 - 30;
    if (_sound.status == SoundboardSoundStatus::pending) {
        painter.setPen(QPen(scheme.primary, 2));
        // drawArc counts in sixteenths of a degree, so 270 * 16 is three quarters of a ring. It
        // stands still, as the tile runs no timer.
        painter.drawArc(QRect(width() / 2 - 10, emojiTop + 8, 20, 20), 0, 270 * 16);
    } else {
        painter.setFont(emojiFont);
        painter.setPen(scheme.onSurface);
        painter.drawText(QRect(0, emojiTop, width(), 40), Qt::AlignCenter, _sound.emoji);
    }
    QFont nameFont = font();
    nameFont.setPointSize(kNamePointSize);
    const QRect nameRect(6, emojiTop + 42, width() - 12, 30);
    // A line gets 96 - 12 = 84 px. The returned font may be smaller than the one passed in, so
    // drawing and line height must both use it.
    const NameLayout name = layoutName(_sound.name, nameFont, nameRect.width());
    painter.setFont(name.font);
    painter.setPen(_disabled ? scheme.onSurfaceVariant : scheme.onSurface);
    const int lineHeight = QFontMetrics(name.font).height();
    for (int i = 0; i < name.lines.size(); ++i) {
        painter.drawText(QRect(nameRect.left(), nameRect.top() + i * lineHeight, nameRect.width(), lineHeight),
            Qt::AlignHCenter | Qt::AlignTop, name.lines.at(i));
    }
    // The note is drawn with the font and pen left over from the name. A failed sound switches to
    // the error colour, while a pending one keeps the colour of the name.
    QString note;
    if (_sound.status == SoundboardSoundStatus::failed) {
        painter.setPen(scheme.error);
        note = QStringLiteral("Ошибка");
    } else if (_sound.status == SoundboardSoundStatus::pending) {
        note = QStringLiteral("Обработка");
    }
    if (!note.isEmpty())
        painter.drawText(QRect(0, height() - 18, width(), 16), Qt::AlignCenter, note);
}

SoundboardInlineHint::SoundboardInlineHint(const QString &icon, QWidget *parent)
    : QWidget(parent)
{
    // A QWidget subclass does not draw its style sheet background without this attribute. The
    // selector by object name below keeps that background off the two labels inside.
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("soundboardInlineHint"));
    setStyleSheet(QStringLiteral("#soundboardInlineHint { background: %1; border-radius: 8px; }")
                      .arg(appTheme(this).colorScheme.surfaceContainerHigh.name()));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    _icon = new QLabel(this);
    _icon->setPixmap(appIconPixmap(icon, 18, grey(this), devicePixelRatioF()));
    _text = new QLabel(this);
    _text->setWordWrap(true);
    QFont small = _text->font();
    small.setPointSize(9);
    _text->setFont(small);
    layout->addWidget(_icon, 0, Qt::AlignTop);
    layout->addWidget(_text, 1);
}

// refreshGrid sets the lock text again on each pass. Without the early return a screen reader
// would be told of a change that did not happen.
void SoundboardInlineHint::setText(const QString &text)
{
    if (_text->text() == text)
        return;
    _text->setText(text);
    setAccessibleName(text);
    // A live region: the changed text is announced.
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

QString SoundboardInlineHint::text() const
{
    return _text->text();
}

// A null provider is allowed: the handlers test for it, refresh returns at once and the body stays
// empty. As _soundboard is a QPointer, the tests also cover a provider destroyed while the panel
// is open; the last shown state then remains.
SoundboardPanel::SoundboardPanel(SoundboardProvider *soundboard, QWidget *parent)
    : QWidget(parent)
    , _soundboard(soundboard)
{
    setObjectName(QStringLiteral("soundboardPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(this);
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(16, 12, 8, 8);
    auto *firstRow = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("Звуки в звонке"), header);
    QFont titleFont = title->font();
    titleFont.setPointSize(13);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    firstRow->addWidget(title, 1);
    _stop = iconButton(QStringLiteral("Остановить"), header);
    _stop->setIcon(appIcon(QStringLiteral("stop"), 20, grey(this), devicePixelRatioF()));
    connect(_stop, &QToolButton::clicked, this, [this] {
        if (_soundboard)
            _soundboard->stop();
    });
    _mute = iconButton(QStringLiteral("Выключить звуки"), header);
    connect(_mute, &QToolButton::clicked, this, [this] {
        if (_soundboard)
            _soundboard->setMuted(!_soundboard->muted());
    });
    auto *close = iconButton(QStringLiteral("Закрыть"), header);
    close->setIcon(appIcon(QStringLiteral("close"), 20, grey(this), devicePixelRatioF()));
    connect(close, &QToolButton::clicked, this, &SoundboardPanel::closeRequested);
    firstRow->addWidget(_stop);
    firstRow->addWidget(_mute);
    firstRow->addWidget(close);
    headerLayout->addLayout(firstRow);

    auto *secondRow = new QHBoxLayout;
    auto *speaker = new QLabel(header);
    speaker->setPixmap(appIconPixmap(QStringLiteral("volume_up"), 16, grey(this), devicePixelRatioF()));
    _volume = new QSlider(Qt::Horizontal, header);
    _volume->setRange(0, 100);
    _volume->setAccessibleName(QStringLiteral("Громкость звуков"));
    // The slider's whole percent becomes a fraction, 35 to 0.35. The percentage label is not
    // touched here; refresh writes it from the provider's value.
    connect(_volume, &QSlider::valueChanged, this, [this](int value) {
        if (_soundboard)
            _soundboard->setVolume(value / 100.0);
    });
    _volumeText = new QLabel(header);
    _volumeText->setMinimumWidth(40);
    secondRow->addWidget(speaker);
    secondRow->addWidget(_volume, 1);
    secondRow->addWidget(_volumeText);
    headerLayout->addLayout(secondRow);
    // Lives in the header, so it outlasts changes of body, unlike the other three hints.
    _outputHint = new SoundboardInlineHint(QStringLiteral("headphones"), header);
    _outputHint->setText(QStringLiteral("Выбранный аудиовыход не подтверждён для звуковой панели."));
    headerLayout->addWidget(_outputHint);
    layout->addWidget(header);

    auto *divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(appTheme(this).colorScheme.outlineVariant.name()));
    layout->addWidget(divider);

    auto *bodyHolder = new QWidget(this);
    _body = new QVBoxLayout(bodyHolder);
    _body->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bodyHolder, 1);

    if (_soundboard)
        connect(_soundboard, &SoundboardProvider::changed, this, &SoundboardPanel::refresh);
    // Comes last because refresh uses the header widgets and the body layout without null checks.
    refresh();
}

// isVisibleTo tells whether a hint would show once the panel does, so the answer also holds before
// the popup opens. The grid hints are null in the other states and are skipped.
QStringList SoundboardPanel::hints() const
{
    QStringList list;
    for (const SoundboardInlineHint *hint : { _outputHint, _lockHint, _busyHint, _cooldownHint }) {
        if (hint && hint->isVisibleTo(this))
            list << hint->text();
    }
    return list;
}

void SoundboardPanel::refresh()
{
    if (!_soundboard)
        return;
    const bool muted = _soundboard->muted();
    _stop->setVisible(_soundboard->isPlaying());
    _mute->setIcon(appIcon(
        muted ? QStringLiteral("volume_off") : QStringLiteral("volume_up"), 20, grey(this), devicePixelRatioF()));
    // The icon shows the present state while the tooltip names what a click will do, so volume_off
    // goes with the text for turning sounds on.
    const QString muteTip = muted ? QStringLiteral("Включить звуки") : QStringLiteral("Выключить звуки");
    _mute->setToolTip(muteTip);
    _mute->setAccessibleName(muteTip);
    // Rounded rather than cut: 0.29 * 100 is slightly below 29 in binary floating point and would
    // show as 28.
    const int percent = int(std::lround(_soundboard->volume() * 100));
    {
        // Without the blocker setValue would emit valueChanged and send the provider's own volume
        // back to it, rounded to a whole percent.
        const QSignalBlocker block(_volume);
        _volume->setValue(percent);
    }
    _volume->setEnabled(!muted);
    _volumeText->setText(QString::number(percent) + QLatin1Char('%'));
    _outputHint->setVisible(_soundboard->outputUnconfirmed());

    switch (_soundboard->status()) {
    case SoundboardUiStatus::idle:
    case SoundboardUiStatus::loading:
        showBody(QStringLiteral("loading"));
        break;
    case SoundboardUiStatus::ready:
        // Has to come first, as it creates the scroll area and hints that refreshGrid fills. On
        // later passes it returns early, so the tiles and the scroll position are kept.
        showBody(QStringLiteral("grid"));
        refreshGrid();
        break;
    case SoundboardUiStatus::empty:
        showBody(QStringLiteral("empty"));
        break;
    case SoundboardUiStatus::error:
        showBody(QStringLiteral("error"));
        break;
    case SoundboardUiStatus::unavailable:
        showBody(QStringLiteral("unavailable"));
        break;
    }
}

// Builds a widget that showBody stores and later discards. The retry button just asks the provider
// to load again; the new state arrives through changed.
QWidget *SoundboardPanel::centeredState(const QString &icon, const QString &title, const QString &message, bool retry)
{
    auto *state = new QWidget(this);
    auto *column = new QVBoxLayout(state);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(8);
    auto *iconLabel = new QLabel(state);
    iconLabel->setPixmap(appIconPixmap(icon, 36, grey(this), devicePixelRatioF()));
    iconLabel->setAlignment(Qt::AlignCenter);
    auto *titleLabel = new QLabel(title, state);
    QFont titleFont = titleLabel->font();
    titleFont.setPointSize(12);
    titleFont.setWeight(QFont::DemiBold);
    titleLabel->setFont(titleFont);
    titleLabel->setAlignment(Qt::AlignCenter);
    auto *messageLabel = new QLabel(message, state);
    messageLabel->setAlignment(Qt::AlignCenter);
    messageLabel->setWordWrap(true);
    column->addWidget(iconLabel);
    column->addWidget(titleLabel);
    column->addWidget(messageLabel);
    if (retry) {
        auto *button = new AppButton(QStringLiteral("Повторить"), AppButton::Variant::outlined, state);
        button->setIconName(QStringLiteral("refresh"));
        connect(button, &AppButton::clicked, this, [this] {
            if (_soundboard)
                _soundboard->loadCatalog();
        });
        column->addWidget(button, 0, Qt::AlignCenter);
    }
    return state;
}

// Reads the provider without a null check, so the caller must have made one, as refresh does.
// _bodyKey decides whether to rebuild, while _bodyState is the plain name that bodyState returns.
void SoundboardPanel::showBody(const QString &state)
{
    // The error text is part of the error state's look.
    const QString key
        = state == QLatin1String("error") ? state + _soundboard->errorMessage().value_or(QString()) : state;
    // An error with text A followed by one with text B gives two keys and a rebuild. A repeat of
    // the same state ends here with its widgets intact.
    if (key == _bodyKey)
        return;
    _bodyKey = key;
    _bodyState = state;
    // The old body may hold the retry button whose click led here, so it is not deleted on the
    // spot. It lives until the event loop gets to it, and is hidden so that it does not show
    // beside the new one.
    if (_bodyContent) {
        _bodyContent->hide();
        _bodyContent->deleteLater();
    }
    // Drops the pointers without deleting: these widgets are descendants of the old body and go
    // with it. If kept, they would dangle in hints and refreshGrid.
    _tiles.clear();
    _lockHint = _busyHint = _cooldownHint = nullptr;
    if (state == QLatin1String("loading")) {
        auto *holder = new QWidget(this);
        auto *center = new QVBoxLayout(holder);
        center->setAlignment(Qt::AlignCenter);
        center->addWidget(new Spinner(holder), 0, Qt::AlignCenter);
        _bodyContent = holder;
    } else if (state == QLatin1String("empty")) {
        _bodyContent = centeredState(
            QStringLiteral("library_music"), QStringLiteral("Звуков пока нет"), QStringLiteral("Каталог пуст."), false);
    } else if (state == QLatin1String("error")) {
        const std::optional<QString> message = _soundboard->errorMessage();
        _bodyContent = centeredState(QStringLiteral("error"), QStringLiteral("Не удалось загрузить звуки"),
            message && !message->isEmpty() ? *message : QStringLiteral("Попробуйте ещё раз."), true);
    } else if (state == QLatin1String("unavailable")) {
        _bodyContent = centeredState(QStringLiteral("music_off"), QStringLiteral("Звуки недоступны"),
            QStringLiteral("Звонок продолжает работать."), false);
    } else {
        auto *scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *content = new QWidget(scroll);
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(kGridMargin, kGridMargin, kGridMargin, kGridMargin);
        column->setSpacing(kTileGap);
        _lockHint = new SoundboardInlineHint(QStringLiteral("lock"), content);
        _busyHint = new SoundboardInlineHint(QStringLiteral("audio_card_hourglass"), content);
        _cooldownHint = new SoundboardInlineHint(QStringLiteral("schedule"), content);
        column->addWidget(_lockHint);
        column->addWidget(_busyHint);
        column->addWidget(_cooldownHint);
        // The grid is item 3 of the column, after the three hints, and refreshGrid finds it by
        // that index. Adding or moving an item above it means changing the lookup too. Hidden
        // hints still count.
        auto *grid = new QGridLayout;
        grid->setSpacing(kTileGap);
        column->addLayout(grid);
        column->addStretch(1);
        scroll->setWidget(content);
        _bodyContent = scroll;
    }
    _body->addWidget(_bodyContent);
}

// Tiles are reused by position, so a tile may show another sound after a refresh.
void SoundboardPanel::refreshGrid()
{
    auto *scroll = qobject_cast<QScrollArea *>(_bodyContent);
    if (!scroll || !_soundboard)
        return;
    const std::optional<QString> room = _soundboard->roomId();
    _lockHint->setText(QStringLiteral("У вас нет прав играть звуки в этом звонке."));
    _lockHint->setVisible(!_soundboard->canPlay());
    // Without a room both times count as zero and both hints stay hidden. The seconds are read
    // once per refresh, so the text moves on with the next changed signal.
    const auto busy = room ? _soundboard->roomBusyRemaining(*room) : std::chrono::milliseconds(0);
    const auto cooldown = room ? _soundboard->cooldownRemaining(*room) : std::chrono::milliseconds(0);
    _busyHint->setVisible(busy.count() > 0);
    if (busy.count() > 0)
        _busyHint->setText(QStringLiteral("Слишком много звуков. ") + secondsText(busy));
    _cooldownHint->setVisible(cooldown.count() > 0);
    if (cooldown.count() > 0)
        _cooldownHint->setText(QStringLiteral("Подождите ") + secondsText(cooldown));

    const QList<SoundboardSound> sounds = _soundboard->sounds();
    auto *grid = qobject_cast<QGridLayout *>(scroll->widget()->layout()->itemAt(3)->layout());
    // A row of n tiles has n - 1 gaps, so one gap is added before dividing: (440 - 24 + 8) / (96 +
    // 8) = 424 / 104, cut to 4.
    const int columns = (kSoundboardPanelWidth - 2 * kGridMargin + kTileGap) / (kTileWidth + kTileGap);
    // Surplus tiles go from the end, so the others keep their cells and still match the list by
    // index. Deleting a widget also takes it out of its layout.
    while (_tiles.size() > sounds.size())
        delete _tiles.takeLast();
    for (qsizetype i = 0; i < sounds.size(); ++i) {
        if (i == _tiles.size()) {
            auto *tile = new SoundboardSoundTile(scroll->widget());
            // The sound and the disabled flag are read from the tile at click time, because a
            // later refresh may have changed them since the connection was made.
            connect(tile, &SoundboardSoundTile::clicked, this, [this, tile] {
                if (_soundboard && !tile->isPlayDisabled())
                    _soundboard->play(tile->sound());
            });
            grid->addWidget(tile, int(i) / columns, int(i) % columns);
            _tiles.append(tile);
        }
        const SoundboardSound &sound = sounds.at(i);
        _tiles.at(i)->setSound(sound, _soundboard->isPlayDisabled(sound), _soundboard->disabledReason(sound));
    }
}

// The popup opens before the coroutine first suspends, and neither argument is used here after
// that.
QCoro::Task<> showSoundboardPanel(QWidget *anchor, SoundboardProvider *soundboard)
{
    auto *popup = new SoundboardPanelPopup(soundboard);
    popup->open(anchor);
    co_await popup->result();
}

#include "moc_soundboard_panel.cpp"
