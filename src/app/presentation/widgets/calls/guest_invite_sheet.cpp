/*
 * Draws the sheet that creates guest links for one room and lists the links it already has. Chips
 * and the name field fill plain members, create() turns those into a request, and the answer is
 * kept in _created, whose presence swaps the form for the success panel. The provider is the
 * shared state: its changed signal leads to refresh(), which resets visibility, texts and rows
 * from scratch. Rows only emit signals, and the content does the copying and revoking. Choices,
 * colours and provider data each have their own refresh method, and all three need the widgets to
 * be built first.
 */
#include "presentation/widgets/calls/guest_invite_sheet.h"

#include "core/async/task_launcher.h"
#include "core/time/clock.h"
#include "domain/repositories/rtc_repository.h"
#include "presentation/providers/guest_invite_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/widgets/calls/call_sheet_card.h"
#include "presentation/widgets/calls/voice_channel_texts.h"
#include "presentation/widgets/conversations/chip_flow_layout.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_chip.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/app_text_field.h"
#include "presentation/widgets/ui_kit/elided_label.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"
#include "theme/color_scheme.h"
#include "theme/text_theme.h"
#include "theme/theme_controller.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Goes out as maxUses when the second limit chip is chosen, so that choice also sends a plain
// number and refreshChoices() can match it like the other.
constexpr int kInviteUnlimitedUses = 100;
constexpr int kInviteDotSize = 8;

// One chip's caption and the number it stands for. The unit depends on the table: minutes for
// lifetimes, a count of uses for limits. The captions are UTF-8 and must go through
// QString::fromUtf8.
struct GuestLinkChoice
{
    const char *text;
    int value;
};
// Values are minutes: 7 days is 7 * 24 * 60 = 10080. refreshChoices() pairs chips with entries by
// index, so the chips have to be built in this order, one for each entry.
constexpr GuestLinkChoice kGuestLinkLifetimes[] = { { "24 часа", 1440 }, { "7 дней", 10080 }, { "30 дней", 43200 } };
constexpr GuestLinkChoice kGuestLinkUses[] = { { "1 раз", 1 }, { "Без лимита", kInviteUnlimitedUses } };

// A chip of the sheet: a chosen lifetime or limit is filled teal with white
// text; a permission that is on is tinted light teal.
class GuestSheetChip : public AppChip
{
public:
    GuestSheetChip(const QString &text, bool filledWhenOn, QWidget *parent)
        : AppChip(text, parent)
        , _filled(filledWhenOn)
    {
        // Checkable buttons flip themselves on a click before clicked is emitted. Clicking the
        // chosen lifetime would therefore clear it, were it not for refreshChoices(), which sets
        // the check marks again from the members.
        setCheckable(true);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppThemeData &theme = appTheme(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Moved in by half a pixel so that the 1 px border falls on whole pixels and is not cut at
        // the edge: an 80 x 32 chip gets a frame from 0.5 to 79.5 across and 0.5 to 31.5 down.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = theme.components.cornerRadius;
        const QColor teal(call_sheet::kAccent);
        QColor fill = theme.appColors.surfaceMuted;
        QColor border = theme.colorScheme.outlineVariant;
        QColor ink = theme.colorScheme.onSurface;
        if (isChecked()) {
            fill = _filled ? teal : withAlpha(teal, 0.2);
            border = teal;
            ink = _filled ? QColor(Qt::white) : theme.colorScheme.onSurface;
        }
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        p.drawRoundedRect(r, radius, radius);
        // The overlay goes over the fill but under the text, which is drawn last and keeps its
        // full colour. A press wins over hover, as the mouse is normally over the chip during
        // both.
        if (underMouse() || isDown()) {
            p.setPen(Qt::NoPen);
            p.setBrush(isDown() ? theme.overlays.selectedOverlay : theme.overlays.hoverOverlay);
            p.drawRoundedRect(r, radius, radius);
        }
        p.setPen(ink);
        p.setFont(theme.textTheme.labelMedium.font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool _filled = false;
};

// A row that toggles a section: its own text, a chevron and, at the right, an optional summary.
class SheetToggleRow : public QAbstractButton
{
public:
    explicit SheetToggleRow(QWidget *parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
    }
    // The contents are child labels in a layout, not the button's own text, so the layout gives
    // the size. Without a layout the size is invalid, which Qt reads as no preference.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    // QAbstractButton leaves this pure virtual, so an override is needed even though the child
    // labels do all the drawing. Plain labels ignore mouse presses, which lets a click on them
    // reach the row.
    void paintEvent(QPaintEvent *) override { }
};

QLabel *sheetHeading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(appFont(12, QFont::DemiBold));
    return label;
}

// A flat icon button whose tooltip doubles as its accessible name, since it shows no text. The
// icon is a coloured image, so it is made once now and again on each theme change through
// follow().
QToolButton *sheetIconButton(const QString &icon, const QString &tooltip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(18, 18));
    const auto paint
        = [button, icon] { button->setIcon(appIcon(icon, 18, appTheme(button).colorScheme.onSurfaceVariant)); };
    paint();
    ThemeController::follow(button, paint);
    return button;
}

// The result is fixed to the theme colour and pixel ratio of the moment. It has to be made again
// when the section toggles and when the theme changes, which is why refreshColors() sets both
// chevrons too.
QPixmap sheetChevron(bool expanded, const QWidget *widget)
{
    return appIconPixmap(expanded ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), 20,
        appTheme(widget).colorScheme.onSurfaceVariant, widget->devicePixelRatioF());
}

// Fades a section in or out on the process clock; the effect goes once it is fully shown.
class SheetSectionFade : public QObject
{
public:
    static inline const QString kName = QStringLiteral("sheetSectionFade");

    // The section is the parent, so the fader goes with it and the raw _section pointer stays
    // valid for as long as the fader lives. The object name is what GuestInviteContent::fade()
    // finds it by.
    SheetSectionFade(QWidget *section, qint64 durationMs)
        : QObject(section)
        , _section(section)
        , _durationMs(durationMs)
        , _frames(new Timer(this))
    {
        setObjectName(kName);
        _frames->setInterval(16);
        connect(_frames, &Timer::timeout, this, &SheetSectionFade::step);
    }

    // Starts a fade, or turns a running one round. A new effect begins at the opposite end, while
    // an existing one keeps its opacity: hiding at 0.4 on the way in runs from 0.4 to 0, without a
    // jump, over the full duration.
    void run(bool show)
    {
        _showing = show;
        _startedMs = Clock::of(this).elapsedMs();
        if (!_effect) {
            _effect = new QGraphicsOpacityEffect(_section);
            _effect->setOpacity(show ? 0.0 : 1.0);
            _section->setGraphicsEffect(_effect);
        }
        _from = _effect->opacity();
        // Shown only after the effect is in place at its starting opacity, so the section does not
        // flash at full strength. When hiding, it has to stay visible until step() has finished.
        if (show)
            _section->show();
        _frames->start();
    }

private:
    void step()
    {
        // Progress comes from the time passed, not from counting ticks, so late ticks do not
        // lengthen the fade. With a duration of 200, 100 ms gives t = 0.5 and a tick at 230 ms is
        // held to 1.
        const qreal t = qBound<qreal>(0, qreal(Clock::of(this).elapsedMs() - _startedMs) / _durationMs, 1);
        const qreal to = _showing ? 1.0 : 0.0;
        if (_effect)
            _effect->setOpacity(_from + (to - _from) * t);
        if (t < 1)
            return;
        _frames->stop();
        if (!_showing)
            _section->hide();
        // Qt deletes the old effect when it is replaced. It is dropped after hiding as well as
        // after showing, so the next run() makes a new one with the right starting opacity.
        _section->setGraphicsEffect(nullptr);
        _effect = nullptr;
    }

    QWidget *_section;
    qint64 _durationMs;
    Timer *_frames;
    // Guarded because the section owns the effect once it is set and may delete it. run() and
    // step() test it before use.
    QPointer<QGraphicsOpacityEffect> _effect;
    bool _showing = true;
    qint64 _startedMs = 0;
    qreal _from = 0;
};

} // namespace

// GuestInviteLinkRow

GuestInviteLinkRow::GuestInviteLinkRow(GuestInviteLinkEntity link, bool revoking, QWidget *parent)
    : QWidget(parent)
    , _link(std::move(link))
    , _revoking(revoking)
{
    setObjectName(QStringLiteral("guestInviteLinkRow"));
    auto *row = new QHBoxLayout(this);
    // Leaves room at the left for the dot that paintEvent() draws: the margin is 8 + 10 = 18 and
    // the dot covers 2 to 10, so 8 px remain before the text.
    row->setContentsMargins(kInviteDotSize + 10, 4, 0, 4);
    row->setSpacing(4);
    _text = new ElidedLabel(this);
    _text->setTextFormat(Qt::PlainText);
    _text->setText(voice_texts::linkRowText(_link));
    _text->setFont(appFont(13));
    row->addWidget(_text, 1);
    // HexArgb writes the alpha into the style sheet. The short colour name would drop it, and a
    // dimmed row would then look like an active one.
    const auto paintText
        = [this] { _text->setStyleSheet(QStringLiteral("color: %1;").arg(textColor().name(QColor::HexArgb))); };
    paintText();
    ThemeController::follow(this, paintText);
    // A link that is not active gets neither copy button nor menu, so no copy or revoke signal can
    // start from its row.
    if (isDimmed())
        return;
    _copy = sheetIconButton(QStringLiteral("content_copy"), QStringLiteral("Скопировать"), this);
    connect(_copy, &QToolButton::clicked, this, [this] { emit copyInvitation(_link); });
    row->addWidget(_copy);
    _menuButton = sheetIconButton(QStringLiteral("more_horiz"), QStringLiteral("Ещё"), this);
    connect(_menuButton, &QToolButton::clicked, this, [this] {
        QMenu *menu = makeMenu();
        menu->popup(_menuButton->mapToGlobal(QPoint(0, _menuButton->height())));
    });
    row->addWidget(_menuButton);
    if (_revoking) {
        // The spinner stands in for the icon, whatever the theme does meanwhile.
        ThemeController::unfollow(_menuButton);
        _menuButton->setIcon(QIcon());
        // The button gets a layout only to keep the spinner centred. It stays clickable, and
        // makeMenu() then offers the address alone.
        auto *inner = new QHBoxLayout(_menuButton);
        inner->setContentsMargins(0, 0, 0, 0);
        _revokeProgress = new Spinner(_menuButton);
        _revokeProgress->setDiameter(14);
        _revokeProgress->setStrokeWidth(2);
        inner->addWidget(_revokeProgress, 0, Qt::AlignCenter);
    }
}

bool GuestInviteLinkRow::isActive() const
{
    return _link.status() == QLatin1String("active");
}

bool GuestInviteLinkRow::isDimmed() const
{
    return !isActive();
}

QColor GuestInviteLinkRow::textColor() const
{
    // Dimmed by half through the colours, not an opacity effect: the list
    // itself fades through one, and effects do not nest.
    const QColor ink = appTheme(this).colorScheme.onSurface;
    return isDimmed() ? withAlpha(ink, kInactiveOpacity) : ink;
}

// Builds a new menu for each opening. It deletes itself on closing, and as a child of the row it
// also goes if the row is deleted by a rebuild while it is open.
QMenu *GuestInviteLinkRow::makeMenu()
{
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("Только ссылку"), this, [this] { emit copyAddress(_link); });
    // Left out while a revocation is running, so the same link cannot be sent for revoking twice
    // from this menu.
    if (!_revoking) {
        QAction *revokeAction = menu->addAction(QStringLiteral("Отозвать"), this, [this] { emit revoke(_link); });
        revokeAction->setObjectName(QStringLiteral("revokeLink"));
        // A menu cannot colour one entry's text; the red icon marks the destructive one.
        revokeAction->setIcon(appIcon(QStringLiteral("delete"), 16, QColor(call_sheet::kRed)));
    }
    return menu;
}

void GuestInviteLinkRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QString &status = _link.status();
    // Green for active, red for revoked and grey for any other status, so an unknown one still
    // gets a dot. The dot is dimmed by the same factor as the text, through the painter's opacity.
    const QColor dot = status == QLatin1String("active") ? QColor(call_sheet::kGreen)
        : status == QLatin1String("revoked")             ? QColor(call_sheet::kRed)
                                                         : QColor(0x9E, 0x9E, 0x9E);
    p.setPen(Qt::NoPen);
    p.setOpacity(isDimmed() ? kInactiveOpacity : 1.0);
    p.setBrush(dot);
    p.drawEllipse(QRectF(2, (height() - kInviteDotSize) / 2.0, kInviteDotSize, kInviteDotSize));
}

// GuestInviteContent

GuestInviteContent::GuestInviteContent(
    GuestInviteProvider &invites, SpacesProvider &spaces, QString roomId, QWidget *parent)
    : QWidget(parent)
    , _invites(invites)
    , _spaces(spaces)
    , _roomId(std::move(roomId))
{
    setObjectName(QStringLiteral("guestInviteContent"));
    const call_sheet::SheetTop top
        = call_sheet::sheetTop(this, QStringLiteral("person_add"), QStringLiteral("Пригласить гостя"));
    QVBoxLayout *column = top.column;
    _title = top.title;
    _progress = top.progress;
    _error = top.error;
    connect(top.close, &QToolButton::clicked, this, &GuestInviteContent::closeRequested);

    buildForm();
    column->addWidget(_form);
    buildSuccess();
    column->addWidget(_success);

    _linksSection = new QWidget(this);
    auto *links = new QVBoxLayout(_linksSection);
    links->setContentsMargins(0, 0, 0, 0);
    links->setSpacing(6);
    auto *divider = new QFrame(_linksSection);
    divider->setObjectName(QStringLiteral("sheetDivider"));
    divider->setFixedHeight(1);
    links->addWidget(divider);
    auto *toggle = new SheetToggleRow(_linksSection);
    auto *toggleRow = new QHBoxLayout(toggle);
    toggleRow->setContentsMargins(0, 4, 0, 4);
    _linksTitle = new QLabel(toggle);
    _linksTitle->setFont(appFont(13, QFont::DemiBold));
    toggleRow->addWidget(_linksTitle, 1);
    _linksChevron = new QLabel(toggle);
    toggleRow->addWidget(_linksChevron);
    _linksToggle = toggle;
    connect(toggle, &QAbstractButton::clicked, this, [this] { setLinksExpanded(!_linksExpanded); });
    links->addWidget(toggle);
    _linksList = new QWidget(_linksSection);
    _rowsLayout = new QVBoxLayout(_linksList);
    _rowsLayout->setContentsMargins(0, 0, 0, 0);
    _rowsLayout->setSpacing(2);
    links->addWidget(_linksList);
    column->addWidget(_linksSection);
    column->addStretch(1);

    connect(&_invites, &GuestInviteProvider::changed, this, &GuestInviteContent::refresh);
    ThemeController::follow(this, [this] { refreshColors(); });
    // From here on the widgets exist. These calls use the chips, summary, headings, card and
    // divider without null checks, so they must stay after buildForm(), buildSuccess() and the
    // links section.
    refreshChoices();
    refreshColors();
    refresh();
    // The room's links are asked for after the first frame.
    call_sheet::afterFirstFrame(
        this, [this] { launchTask(&_invites, _invites.loadLinks(_roomId), "load guest links"); });
}

void GuestInviteContent::buildForm()
{
    _form = new QWidget(this);
    auto *column = new QVBoxLayout(_form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    column->addWidget(sheetHeading(QStringLiteral("Название (необязательно)"), _form));
    // Labels in _headings are the ones refreshColors() gives the secondary colour. A heading that
    // is not added here keeps its default colour when the theme changes.
    _headings << qobject_cast<QLabel *>(column->itemAt(0)->widget());
    _label = new AppTextField(_form);
    _label->setPlaceholderText(QStringLiteral("Например: Собеседование Backend"));
    _label->lineEdit()->setMaxLength(kMaxLabelLength);
    // Enter and the create button take the same path. create() itself turns away a second start
    // while a link is being generated.
    connect(_label, &AppTextField::returnPressed, this, [this] { launchTask(this, create(), "create guest link"); });
    column->addWidget(_label);

    auto *toggle = new SheetToggleRow(_form);
    auto *toggleRow = new QHBoxLayout(toggle);
    toggleRow->setContentsMargins(0, 4, 0, 4);
    toggleRow->setSpacing(4);
    auto *more = new QLabel(QStringLiteral("Дополнительно"), toggle);
    more->setFont(appFont(13, QFont::Medium));
    _headings << more;
    toggleRow->addWidget(more);
    _advancedChevron = new QLabel(toggle);
    toggleRow->addWidget(_advancedChevron);
    toggleRow->addStretch(1);
    _summary = new QLabel(toggle);
    _summary->setFont(appFont(12));
    toggleRow->addWidget(_summary);
    _advancedToggle = toggle;
    connect(toggle, &QAbstractButton::clicked, this, [this] { setAdvancedExpanded(!_advancedExpanded); });
    column->addWidget(toggle);

    _advanced = new QWidget(_form);
    auto *advanced = new QVBoxLayout(_advanced);
    advanced->setContentsMargins(0, 0, 0, 0);
    advanced->setSpacing(8);
    // Adds a heading with an empty wrapping row below it and returns the row. Callers add chips
    // through its layout().
    const auto chipRow = [this, advanced](const QString &title) {
        auto *label = sheetHeading(title, _advanced);
        _headings << label;
        advanced->addWidget(label);
        auto *row = new QWidget(_advanced);
        new ChipFlowLayout(row);
        advanced->addWidget(row);
        return row;
    };
    QWidget *lifetimes = chipRow(QStringLiteral("Срок действия"));
    for (const GuestLinkChoice &choice : kGuestLinkLifetimes) {
        auto *chip = new GuestSheetChip(QString::fromUtf8(choice.text), true, lifetimes);
        lifetimes->layout()->addWidget(chip);
        const int minutes = choice.value;
        // The click only stores the value. refreshChoices() then checks the matching chip and
        // clears the others, which makes the group exclusive without a QButtonGroup.
        connect(chip, &QAbstractButton::clicked, this, [this, minutes] {
            _ttlMinutes = minutes;
            refreshChoices();
        });
        _lifetimeChips << chip;
    }
    QWidget *uses = chipRow(QStringLiteral("Лимит использований"));
    for (const GuestLinkChoice &choice : kGuestLinkUses) {
        auto *chip = new GuestSheetChip(QString::fromUtf8(choice.text), true, uses);
        uses->layout()->addWidget(chip);
        const int limit = choice.value;
        connect(chip, &QAbstractButton::clicked, this, [this, limit] {
            _maxUses = limit;
            refreshChoices();
        });
        _usesChips << chip;
    }
    QWidget *permissions = chipRow(QStringLiteral("Разрешения гостя"));
    // Pointers to members let one loop serve all four switches. The order must match the flags
    // array in refreshChoices(), which pairs values and chips by index.
    const std::pair<const char *, bool GuestInviteContent::*> flags[]
        = { { "Аудио", &GuestInviteContent::_canAudio }, { "Видео", &GuestInviteContent::_canVideo },
              { "Экран", &GuestInviteContent::_canScreenShare }, { "Чат", &GuestInviteContent::_canChat } };
    for (const auto &[text, flag] : flags) {
        auto *chip = new GuestSheetChip(QString::fromUtf8(text), false, permissions);
        permissions->layout()->addWidget(chip);
        connect(chip, &QAbstractButton::clicked, this, [this, flag] {
            // Each permission flips on its own, and turning all four off is accepted here. The
            // member is what create() sends; the chip's check mark only follows it.
            this->*flag = !(this->*flag);
            refreshChoices();
        });
        _permissionChips << chip;
    }
    _advanced->hide();
    column->addWidget(_advanced);

    // Made without text, because refresh() chooses the caption from the number of links and from
    // whether one is being generated.
    _create = new AppButton(QString(), AppButton::Variant::filled, _form);
    _create->setObjectName(QStringLiteral("createGuestLink"));
    _create->setMinimumHeight(40);
    _createProgress = call_sheet::buttonSpinner(_create);
    connect(_create, &QPushButton::clicked, this, [this] { launchTask(this, create(), "create guest link"); });
    column->addWidget(_create);
}

void GuestInviteContent::buildSuccess()
{
    _success = new QWidget(this);
    auto *column = new QVBoxLayout(_success);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *done = new QHBoxLayout();
    done->setSpacing(6);
    done->addWidget(call_sheet::iconLabel(QStringLiteral("check_circle"), 20, QColor(call_sheet::kGreen), _success));
    auto *doneText = new QLabel(QStringLiteral("Ссылка создана!"), _success);
    doneText->setFont(appFont(15, QFont::DemiBold));
    doneText->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(call_sheet::kGreen).name()));
    done->addWidget(doneText, 1);
    column->addLayout(done);

    _createdCard = new QWidget(_success);
    _createdCard->setObjectName(QStringLiteral("createdLinkCard"));
    _createdCard->setAttribute(Qt::WA_StyledBackground);
    auto *card = new QVBoxLayout(_createdCard);
    card->setContentsMargins(12, 10, 12, 10);
    card->setSpacing(6);
    _createdLabel = new ElidedLabel(_createdCard);
    _createdLabel->setTextFormat(Qt::PlainText);
    _createdLabel->setFont(appFont(13, QFont::DemiBold));
    card->addWidget(_createdLabel);
    _createdAddress = new QLabel(_createdCard);
    _createdAddress->setTextFormat(Qt::PlainText);
    _createdAddress->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    _createdAddress->setFont(mono);
    card->addWidget(_createdAddress);
    auto *actions = new QHBoxLayout();
    actions->setSpacing(6);
    _copyCreated = new AppButton(QStringLiteral("Скопировать"), AppButton::Variant::filled, _createdCard);
    _copyCreated->setIconName(QStringLiteral("content_copy"));
    // Copies from _created at the time of the click, not from a link captured when the panel was
    // built, so one button serves every link created in turn.
    connect(_copyCreated, &QPushButton::clicked, this, [this] {
        if (_created)
            copyInvitation(*_created);
    });
    actions->addWidget(_copyCreated, 1);
    _copyCreatedAddress = sheetIconButton(QStringLiteral("link"), QStringLiteral("Только ссылку"), _createdCard);
    connect(_copyCreatedAddress, &QToolButton::clicked, this, [this] {
        if (_created)
            copyAddress(*_created);
    });
    actions->addWidget(_copyCreatedAddress);
    card->addLayout(actions);
    column->addWidget(_createdCard);

    _createAnother = new AppButton(QStringLiteral("Создать ещё"), AppButton::Variant::text, _success);
    // Dropping the created link is what brings the form back in refresh(). Lifetime, limit and
    // permissions keep their last values; the name was already cleared by create().
    connect(_createAnother, &QPushButton::clicked, this, [this] {
        _created.reset();
        refresh();
    });
    column->addWidget(_createAnother, 0, Qt::AlignHCenter);
    _success->hide();
}

// Shortens the address to the allowed lines for the present width and puts all of it in the
// tooltip. It runs again on each resize, and starts from joinUrl() so that a wider sheet can show
// more. The copy button also takes the full address.
void GuestInviteContent::elideAddress()
{
    if (!_created)
        return;
    const QString address = _created->joinUrl();
    // From the sheet's width (its padding and the card's), as the label is sized only later.
    const int width = this->width() - kAddressInset;
    _createdAddress->setText(call_sheet::elideToLines(address, _createdAddress->font(), width, kAddressLines));
    _createdAddress->setToolTip(address);
}

void GuestInviteContent::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    elideAddress();
}

// Makes the chips and the summary agree with the members. setChecked() does not emit clicked, so
// this cannot call itself again through the chip handlers.
void GuestInviteContent::refreshChoices()
{
    for (int i = 0; i < _lifetimeChips.size(); ++i)
        _lifetimeChips.at(i)->setChecked(kGuestLinkLifetimes[i].value == _ttlMinutes);
    for (int i = 0; i < _usesChips.size(); ++i)
        _usesChips.at(i)->setChecked(kGuestLinkUses[i].value == _maxUses);
    const bool flags[] = { _canAudio, _canVideo, _canScreenShare, _canChat };
    for (int i = 0; i < _permissionChips.size(); ++i)
        _permissionChips.at(i)->setChecked(flags[i]);
    _summary->setText(voice_texts::inviteSummary(_ttlMinutes, _maxUses));
}

void GuestInviteContent::refreshColors()
{
    const AppThemeData &theme = appTheme(this);
    const QString secondary = QStringLiteral("color: %1;").arg(theme.appColors.textSecondary.name());
    _title->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colorScheme.onSurface.name()));
    for (QLabel *label : std::as_const(_headings))
        label->setStyleSheet(secondary);
    _summary->setStyleSheet(secondary);
    _linksTitle->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colorScheme.onSurface.name()));
    // The selector names the card, so the background and rounded corners do not spread to the
    // labels and buttons inside it.
    _createdCard->setStyleSheet(QStringLiteral("QWidget#createdLinkCard { background: %1; border-radius: 10px; }")
                                    .arg(theme.appColors.surfaceMuted.name()));
    // The divider has no member of its own and is found by the name given in the constructor; the
    // two strings have to stay the same.
    findChild<QFrame *>(QStringLiteral("sheetDivider"))
        ->setStyleSheet(QStringLiteral("background: %1;").arg(theme.colorScheme.outlineVariant.name()));
    _advancedChevron->setPixmap(sheetChevron(_advancedExpanded, this));
    _linksChevron->setPixmap(sheetChevron(_linksExpanded, this));
}

// While loading, form, success panel and links are all hidden, though an error can still show.
// After that exactly one of form and success panel is visible, depending on _created. Generating
// keeps the form and replaces the button's caption with the spinner.
void GuestInviteContent::refresh()
{
    const bool loading = _invites.isLoading();
    const bool generating = _invites.isGenerating();
    const QList<GuestInviteLinkEntity> links = _invites.links();
    const std::optional<QString> error = _invites.error();

    _progress->setVisible(loading);
    _error->setText(error.value_or(QString()));
    _error->setVisible(error.has_value());
    _form->setVisible(!loading && !_created);
    _success->setVisible(!loading && _created.has_value());
    if (_created) {
        const QString label = _created->label().value_or(QString());
        _createdLabel->setText(label);
        _createdLabel->setVisible(!label.isEmpty());
        elideAddress();
    }
    _create->setText(generating ? QString()
            : links.isEmpty()   ? QStringLiteral("Создать ссылку")
                                : QStringLiteral("Создать ещё одну"));
    _createProgress->setVisible(generating);
    _linksSection->setVisible(!loading && !links.isEmpty());
    _linksTitle->setText(QStringLiteral("Созданные ссылки (%1)").arg(links.size()));
    rebuildRows();
}

void GuestInviteContent::rebuildRows()
{
    // Later, not now: a press in one of them may still be running.
    for (GuestInviteLinkRow *row : std::as_const(_rows)) {
        // Taken out of the layout and hidden at once, as deleteLater() leaves the widget alive
        // until control returns to the event loop and the old rows would show among the new.
        _rowsLayout->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    _rows.clear();
    // Two passes put active links first and keep the provider's order within each group: revoked
    // A, active B, expired C, active D becomes B, D, A, C.
    QList<GuestInviteLinkEntity> ordered;
    for (const GuestInviteLinkEntity &link : _invites.links()) {
        if (link.status() == QLatin1String("active"))
            ordered << link;
    }
    for (const GuestInviteLinkEntity &link : _invites.links()) {
        if (link.status() != QLatin1String("active"))
            ordered << link;
    }
    for (const GuestInviteLinkEntity &link : std::as_const(ordered)) {
        // The token identifies the link both here and in revokeLink(), so a row rebuilt during a
        // revocation gets its spinner back.
        auto *row = new GuestInviteLinkRow(link, _invites.isRevoking(link.inviteToken()), _linksList);
        connect(row, &GuestInviteLinkRow::copyInvitation, this, &GuestInviteContent::copyInvitation);
        connect(row, &GuestInviteLinkRow::copyAddress, this, &GuestInviteContent::copyAddress);
        connect(row, &GuestInviteLinkRow::revoke, this, [this](const GuestInviteLinkEntity &revoked) {
            launchTask(&_invites, _invites.revokeLink(revoked.inviteToken()), "revoke guest link");
        });
        _rowsLayout->addWidget(row);
        _rows << row;
    }
}

// Sends the form's choices and, on success, shows the new link. The sheet may be closed while the
// request runs, so a guarded pointer and a local reference to the provider are taken before the
// wait, and no member is touched after it until the pointer is checked.
QCoro::Task<> GuestInviteContent::create()
{
    if (_invites.isGenerating())
        co_return;
    QPointer<GuestInviteContent> self(this);
    GuestInviteProvider &invites = _invites;
    // Success is judged by growth of the list: with 2 links before and still 2 after, nothing is
    // shown as created even if no error was set.
    const qsizetype before = invites.links().size();
    RtcRepository::InviteLinkRequest request;
    request.roomId = _roomId;
    request.canAudio = _canAudio;
    request.canVideo = _canVideo;
    request.canScreenShare = _canScreenShare;
    request.canChat = _canChat;
    const QString label = _label->text().trimmed();
    // A name of spaces alone is trimmed to nothing and leaves the request's label unset, rather
    // than sending an empty string.
    if (!label.isEmpty())
        request.label = label;
    request.maxUses = _maxUses;
    request.ttlMinutes = _ttlMinutes;
    co_await invites.generateLink(request);
    // The holder outlives the sheet: while the sheet is here, so is it.
    if (!self || invites.error() || invites.links().size() <= before)
        co_return;
    // Takes the first entry as the new link, so this depends on the provider putting the newest
    // one at the front.
    _created = invites.links().first();
    _label->setText(QString());
    // _created belongs to the sheet and emits nothing when set, so the switch to the success panel
    // has to be asked for here.
    refresh();
}

void GuestInviteContent::copyInvitation(const GuestInviteLinkEntity &link)
{
    // Stays empty when no space is current, and invitationText() is then called without a space
    // name.
    std::optional<QString> spaceName;
    if (_spaces.currentSpace())
        spaceName = _spaces.currentSpace()->name();
    QGuiApplication::clipboard()->setText(voice_texts::invitationText(link, spaceName));
    SnackBarHost::of(this)->show(QStringLiteral("Приглашение скопировано"), SnackBarKind::success, kCopyNoticeMs);
}

void GuestInviteContent::copyAddress(const GuestInviteLinkEntity &link)
{
    QGuiApplication::clipboard()->setText(link.joinUrl());
    SnackBarHost::of(this)->show(QStringLiteral("Ссылка скопирована"), SnackBarKind::success, kCopyNoticeMs);
}

// Each section keeps one fader, reused so that a quick second toggle turns the running fade round.
// Only direct children are searched, which keeps a fader of a nested section from being taken, and
// the cast relies on no other child using that name.
void GuestInviteContent::fade(QWidget *section, bool show)
{
    // Found by name: the fader has no meta-object of its own to be cast by.
    auto *fader = static_cast<SheetSectionFade *>(
        section->findChild<QObject *>(SheetSectionFade::kName, Qt::FindDirectChildrenOnly));
    if (!fader)
        fader = new SheetSectionFade(section, kFadeMs);
    fader->run(show);
}

void GuestInviteContent::setAdvancedExpanded(bool expanded)
{
    _advancedExpanded = expanded;
    _advancedChevron->setPixmap(sheetChevron(expanded, this));
    fade(_advanced, expanded);
}

// Folds only the rows. The title with its count stays visible as the handle, and whether the whole
// section shows is decided by refresh().
void GuestInviteContent::setLinksExpanded(bool expanded)
{
    _linksExpanded = expanded;
    _linksChevron->setPixmap(sheetChevron(expanded, this));
    fade(_linksList, expanded);
}

// Opens the sheet over context and returns its card. The content keeps references to both
// providers, so they must outlive it. Its close button ends the card as rejected, and using the
// card as the connection's context drops that link when the card goes.
ModalPopup *showGuestInviteSheet(
    QWidget *context, GuestInviteProvider &invites, SpacesProvider &spaces, const QString &roomId)
{
    auto *content = new GuestInviteContent(invites, spaces, roomId);
    auto *card = new CallSheetCard(content, GuestInviteContent::kMaxWidth, GuestInviteContent::kMaxHeightFraction);
    card->setObjectName(QStringLiteral("guestInviteSheet"));
    QObject::connect(content, &GuestInviteContent::closeRequested, card, [card] { card->done(ModalPopup::Rejected); });
    card->open(context);
    return card;
}

#include "moc_guest_invite_sheet.cpp"
