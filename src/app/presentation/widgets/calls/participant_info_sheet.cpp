/*
 * Shows one call participant as a card with avatar, name, guest badge and time in the call, plus
 * moderation rows if the viewer may moderate. Mute actions go straight to the RTC provider, while
 * removal first passes through a confirmation dialog. Both are coroutines, so their widgets can be
 * destroyed while a request runs; they hold QPointers and check them after each wait. Results
 * appear as notices on the window beneath the sheet, so that they outlast it. The same card works
 * inside a popup or embedded in a panel, which is why the enclosing popup may be null throughout.
 */
#include "presentation/widgets/calls/participant_info_sheet.h"

#include "core/async/task_launcher.h"
#include "core/errors/api_exception.h"
#include "core/time/clock.h"
#include "presentation/providers/rtc_provider.h"
#include "presentation/widgets/calls/call_dialog_card.h"
#include "presentation/widgets/calls/call_sheet_card.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "presentation/widgets/users/user_avatar_with_status.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/text_theme.h"
#include "theme/theme_controller.h"
#include "theme/theme_style_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kParticipantAvatarSize = 64;
// Used when cutting the name. The label's maximum height in the constructor is also worked out for
// two lines, so the two have to change together.
constexpr int kNameLines = 2;
constexpr int kActionRowIcon = 20;
constexpr QRgb kModerationRed = 0xFFED4245;

// Starts with the widget itself and climbs its parents to the nearest popup. Gives null when there
// is none, as when the card is embedded in a plain panel, and callers have to handle that.
ModalPopup *enclosingPopup(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *popup = qobject_cast<ModalPopup *>(w))
            return popup;
    }
    return nullptr;
}

// Colours a row from the current theme; run again when the theme changes.
void styleModerationRow(QPushButton *row)
{
    // Both properties are set by moderationRow() before its first call here; they let the row be
    // styled again later without keeping its icon name and kind elsewhere.
    const bool destructive = row->property("destructive").toBool();
    const AppThemeData &theme = appTheme(row);
    const QColor color = destructive ? QColor::fromRgba(kModerationRed) : theme.colorScheme.onSurface;
    // The icon is made in a given colour, so unlike the text it can't follow a style sheet and has
    // to be made anew with each theme.
    row->setIcon(appIcon(row->property("rowIcon").toString(), kActionRowIcon, color, row->devicePixelRatioF()));
    row->setStyleSheet(
        QStringLiteral(
            "QPushButton { text-align: left; padding: 0 12px; min-height: 44px; border: none; border-radius: 8px;"
            " font-weight: 400; background: transparent;"
            " color: %1; font-size: 14px; }"
            " QPushButton:hover:enabled { background: rgba(127,127,127,0.12); }"
            " QPushButton:disabled { color: %2; }")
            .arg(color.name(QColor::HexArgb), theme.colorScheme.onSurfaceVariant.name(QColor::HexArgb)));
}

QPushButton *moderationRow(const QString &icon, const QString &text, bool destructive, QWidget *parent)
{
    auto *row = new QPushButton(text, parent);
    row->setObjectName(QStringLiteral("participantActionRow"));
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    row->setMinimumHeight(44);
    row->setIconSize(QSize(kActionRowIcon, kActionRowIcon));
    row->setProperty("rowIcon", icon);
    row->setProperty("destructive", destructive);
    styleModerationRow(row);
    return row;
}

} // namespace

namespace participant_sheet {

// Partial minutes are dropped: 59 s gives 0 and reads "только что", 7200 s gives 120 and reads "2
// ч", and 7500 s gives 125, so 125 / 60 = 2 and 125 % 60 = 5 read "2 ч 5 мин".
QString inCallText(const QDateTime &joinedAt, const QDateTime &now)
{
    // A join time ahead of this clock gives a negative difference, which is raised to 0 and so
    // reads as just joined.
    const qint64 minutes = qMax<qint64>(0, joinedAt.secsTo(now)) / 60;
    QString since;
    if (minutes < 1)
        since = QStringLiteral("только что");
    else if (minutes < 60)
        since = QStringLiteral("%1 мин").arg(minutes);
    else if (minutes % 60 == 0)
        since = QStringLiteral("%1 ч").arg(minutes / 60);
    else
        since = QStringLiteral("%1 ч %2 мин").arg(minutes / 60).arg(minutes % 60);
    return QStringLiteral("В звонке ") + since;
}

QString kickMessage(const QString &name, bool isGuest)
{
    if (isGuest)
        return QStringLiteral("Гость \"%1\" будет удалён из звонка. Повторный вход будет заблокирован.").arg(name);
    return QStringLiteral("\"%1\" будет удалён из звонка.").arg(name);
}

// Each action has its own case and there is no default, so a compiler that checks enum switches
// can point out a newly added action. A kick passed here still gets the proper removal text.
QString muteDoneText(ModerationAction action, const QString &name)
{
    switch (action) {
    case ModerationAction::muteAudio:
        return QStringLiteral("Микрофон ") + name + QStringLiteral(" отключён");
    case ModerationAction::muteVideo:
        return QStringLiteral("Камера ") + name + QStringLiteral(" отключена");
    case ModerationAction::muteScreen:
        return QStringLiteral("Демонстрация ") + name + QStringLiteral(" остановлена");
    case ModerationAction::kick:
        break;
    }
    return kickDoneText(name);
}

// Looks for error codes inside the error's text, so it depends on that text containing them
// unchanged. Anything unrecognised gets the general message, and the permission code wins if both
// are present.
QString muteFailedText(const QString &errorText)
{
    if (errorText.contains(QStringLiteral("PERMISSION_DENIED")))
        return QStringLiteral("Нет прав для модерации");
    if (errorText.contains(QStringLiteral("NOT_FOUND")))
        return QStringLiteral("Участник покинул звонок");
    return QStringLiteral("Не удалось выполнить действие");
}

QString kickDoneText(const QString &name)
{
    return name + QStringLiteral(" удалён(а) из звонка");
}

// Only a participant who has already left is told apart; a refused permission gets the general
// message here, unlike in muteFailedText().
QString kickFailedText(const QString &errorText)
{
    if (errorText.contains(QStringLiteral("NOT_FOUND")))
        return QStringLiteral("Участник уже покинул звонок");
    return QStringLiteral("Не удалось удалить участника");
}

} // namespace participant_sheet

// ParticipantModeratorActions

ParticipantModeratorActions::ParticipantModeratorActions(RtcProvider &rtc, ParticipantSheetInfo info, QWidget *parent)
    : QWidget(parent)
    , _rtc(rtc)
    , _info(std::move(info))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // For something already off, the row's text states that fact instead of offering an action,
    // and setBusy() keeps such a row disabled. The camera and screen rows work the same way.
    _mic = moderationRow(_info.isMicMuted ? QStringLiteral("voice_mic_off") : QStringLiteral("mic"),
        _info.isMicMuted ? QStringLiteral("Микрофон выключен") : QStringLiteral("Заглушить микрофон"), false, this);
    _camera = moderationRow(_info.isCameraOff ? QStringLiteral("voice_videocam_off") : QStringLiteral("voice_videocam"),
        _info.isCameraOff ? QStringLiteral("Камера выключена") : QStringLiteral("Выключить камеру"), false, this);
    _screen = moderationRow(QStringLiteral("computer"),
        _info.isScreenSharing ? QStringLiteral("Остановить демонстрацию") : QStringLiteral("Не транслирует экран"),
        false, this);
    _kick = moderationRow(QStringLiteral("person_remove"), QStringLiteral("Удалить из звонка"), true, this);
    for (QPushButton *row : { _mic, _camera, _screen, _kick })
        column->addWidget(row);
    connect(_mic, &QPushButton::clicked, this,
        [this] { launchTask(this, applyModeration(ModerationAction::muteAudio), "mute microphone"); });
    connect(_camera, &QPushButton::clicked, this,
        [this] { launchTask(this, applyModeration(ModerationAction::muteVideo), "mute camera"); });
    connect(_screen, &QPushButton::clicked, this,
        [this] { launchTask(this, applyModeration(ModerationAction::muteScreen), "stop screen share"); });
    connect(_kick, &QPushButton::clicked, this, [this] { confirmKick(); });
    // The guest profile panel stays open across theme changes, unlike the sheet.
    ThemeController::follow(this, [this] {
        for (QPushButton *row : { _mic, _camera, _screen, _kick })
            styleModerationRow(row);
    });
    // Sets the first enabled states, so it has to come after all four rows are made.
    setBusy(false);
}

// Works out each row from the busy flag and the info given at construction. Ending a request
// therefore doesn't enable everything: with the microphone already muted, its row stays disabled
// after setBusy(false).
void ParticipantModeratorActions::setBusy(bool busy)
{
    _busy = busy;
    _mic->setEnabled(!busy && !_info.isMicMuted);
    _camera->setEnabled(!busy && !_info.isCameraOff);
    _screen->setEnabled(!busy && _info.isScreenSharing);
    _kick->setEnabled(!busy);
}

// Runs one mute action: locks the rows, waits for the provider, then shows a notice. Success also
// closes the enclosing sheet, if there is one; failure leaves it open so that the moderator can
// try again.
QCoro::Task<> ParticipantModeratorActions::applyModeration(ModerationAction action)
{
    if (_busy)
        co_return;
    setBusy(true);
    // The sheet may be closed and this widget deleted during the wait, so members may be touched
    // afterwards only if this pointer is still set.
    QPointer<ParticipantModeratorActions> self(this);
    const QString name = _info.name;
    // Filled inside the try block but read after it, hence the optional.
    std::optional<Result<ModerationResult>> answer;
    try {
        answer.emplace(co_await _rtc.applyModeration(_info.userId, action));
    } catch (...) {
        // Unlocks the rows if they still exist, then passes the exception on to whoever launched
        // the task.
        if (self)
            self->setBusy(false);
        throw;
    }
    if (!self)
        co_return;
    ModalPopup *sheet = enclosingPopup(this);
    // The barrier's parent is what the sheet lies over. A notice placed there stays visible once
    // the sheet is gone; without a sheet, the widget's own window is used.
    QWidget *host = sheet && sheet->barrier() ? sheet->barrier()->parentWidget() : window();
    const Result<ModerationResult> &result = *answer;
    if (result.isSuccess()) {
        SnackBarHost::of(host)->show(
            participant_sheet::muteDoneText(action, name), SnackBarKind::success, participant_sheet::kNoticeMs);
        if (sheet)
            sheet->done(ModalPopup::Accepted);
    } else {
        SnackBarHost::of(host)->show(participant_sheet::muteFailedText(result.error().toString()), SnackBarKind::error,
            participant_sheet::kNoticeMs);
    }
    // Checked again because done() on the sheet above may have destroyed this widget.
    if (self)
        setBusy(false);
}

namespace {

// The removal confirmation; holds the call state holder, the sheet and the
// window its notices go to, so that it can finish after the sheet closed.
class KickConfirmDialog : public AppDialog
{
public:
    KickConfirmDialog(RtcProvider &rtc, ParticipantSheetInfo info, ModalPopup *sheet, QWidget *noticeHost)
        : _rtc(rtc)
        , _info(std::move(info))
        , _sheet(sheet)
        , _noticeHost(noticeHost)
    {
        setObjectName(QStringLiteral("kickConfirmDialog"));
        setTitle(QStringLiteral("Удалить из звонка?"));
        setMessage(participant_sheet::kickMessage(_info.name, _info.isGuest));
        // Cancelling closes the dialog with a result, whereas the remove button is given none: the
        // dialog has to stay open during the request, and handleKick() closes it.
        _cancel = addButton(QStringLiteral("Отмена"), AppButton::Variant::text, ModalPopup::Rejected);
        _remove = addButton(QStringLiteral("Удалить"), AppButton::Variant::filled, std::nullopt);
        _remove->setDestructive(true);
        _spinner = new Spinner(_remove);
        _spinner->setDiameter(16);
        _spinner->setColor(QColor(Qt::white));
        _spinner->hide();
        connect(_remove, &QPushButton::clicked, this, [this] { launchTask(this, handleKick(), "remove participant"); });
    }

    // Sends the removal, then closes the dialog and the sheet whether or not it succeeded, and
    // shows the outcome on the host window. If the request throws instead, the dialog stays open
    // with its buttons enabled again.
    QCoro::Task<> handleKick()
    {
        if (_busy)
            co_return;
        setBusy(true);
        QPointer<KickConfirmDialog> self(this);
        // The sheet, host and name are copied into the coroutine because they are needed after
        // done(), when the dialog's members may no longer exist.
        QPointer<ModalPopup> sheet = _sheet;
        QPointer<QWidget> host = _noticeHost;
        const QString name = _info.name;
        std::optional<Result<ModerationResult>> answer;
        try {
            answer.emplace(co_await _rtc.applyModeration(_info.userId, ModerationAction::kick));
        } catch (...) {
            if (self)
                self->setBusy(false);
            throw;
        }
        if (!self)
            co_return;
        const Result<ModerationResult> &result = *answer;
        // Closes the dialog first and then the sheet under it, so the notice is shown with neither
        // in the way. The sheet may be missing or already closed.
        done(ModalPopup::Accepted);
        if (sheet)
            sheet->done(ModalPopup::Accepted);
        if (host) {
            if (result.isSuccess())
                SnackBarHost::of(host)->show(
                    participant_sheet::kickDoneText(name), SnackBarKind::success, participant_sheet::kNoticeMs);
            else
                SnackBarHost::of(host)->show(participant_sheet::kickFailedText(result.error().toString()),
                    SnackBarKind::error, participant_sheet::kNoticeMs);
        }
        if (self)
            setBusy(false);
    }

private:
    // Swaps the button's text for a spinner and back. Calls have to alternate: a second
    // setBusy(true) in a row would save the blanked text as the label, which the _busy check in
    // handleKick() prevents.
    void setBusy(bool busy)
    {
        _busy = busy;
        _cancel->setEnabled(!busy);
        _remove->setEnabled(!busy);
        if (busy) {
            _removeText = _remove->text();
            _remove->setText(QString());
            // Centred at the time of use, as the button's size isn't settled in the constructor. A
            // 90 px button and a 16 px spinner give x = (90 - 16) / 2 = 37.
            _spinner->move((_remove->width() - _spinner->width()) / 2, (_remove->height() - _spinner->height()) / 2);
            _spinner->show();
        } else {
            _spinner->hide();
            if (!_removeText.isEmpty())
                _remove->setText(_removeText);
        }
    }

    // Held by reference, so the provider has to outlive the dialog and a running request.
    RtcProvider &_rtc;
    ParticipantSheetInfo _info;
    // Weak pointers, since the sheet and the host window can be destroyed while the dialog is
    // open.
    QPointer<ModalPopup> _sheet;
    QPointer<QWidget> _noticeHost;
    AppButton *_cancel = nullptr;
    AppButton *_remove = nullptr;
    Spinner *_spinner = nullptr;
    QString _removeText;
    bool _busy = false;
};

} // namespace

// Opens the confirmation over the window beneath the sheet and not over the sheet itself, so the
// dialog doesn't hang on a popup that it is going to close. The request starts only when the
// dialog's remove button is pressed.
AppDialog *ParticipantModeratorActions::confirmKick()
{
    ModalPopup *sheet = enclosingPopup(this);
    QWidget *host = sheet && sheet->barrier() ? sheet->barrier()->parentWidget() : window();
    auto *dialog = new KickConfirmDialog(_rtc, _info, sheet, host);
    dialog->open(host);
    return dialog;
}

// ParticipantInfoContent

ParticipantInfoContent::ParticipantInfoContent(RtcProvider &rtc, const ParticipantSheetInfo &info, bool showCloseButton,
    NetworkImageCache *images, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("participantInfoContent"));
    const AppThemeData &theme = appTheme(this);
    auto *column = new QVBoxLayout(this);
    // The close button's row already takes up space at the top, so the margin there is smaller
    // when it is shown.
    column->setContentsMargins(20, showCloseButton ? 8 : 20, 20, 20);
    column->setSpacing(8);
    if (showCloseButton) {
        auto *top = new QHBoxLayout;
        top->addStretch(1);
        _close = new QPushButton(this);
        _close->setObjectName(QStringLiteral("participantSheetClose"));
        _close->setFlat(true);
        _close->setCursor(Qt::PointingHandCursor);
        _close->setIcon(appIcon(QStringLiteral("close"), 20, theme.colorScheme.onSurfaceVariant, devicePixelRatioF()));
        _close->setFixedSize(32, 32);
        _close->setAccessibleName(QStringLiteral("Закрыть"));
        top->addWidget(_close);
        column->addLayout(top);
        connect(_close, &QPushButton::clicked, this, [this] {
            // Looked up at the press and not in the constructor, because the content is made
            // without a parent and is put into its popup only later.
            if (ModalPopup *sheet = enclosingPopup(this))
                sheet->done(ModalPopup::Rejected);
        });
    }
    UserAvatarSpec spec = user_avatar::guest(info.avatarUrl, info.name, kParticipantAvatarSize);
    spec.seedId = info.userId;
    // A member doesn't get the guest look: the spec is started afresh and filled in field by
    // field, so nothing of the guest variant carries over.
    if (!info.isGuest) {
        spec = UserAvatarSpec();
        spec.imageUrl = info.avatarUrl;
        spec.name = info.name;
        spec.seedId = info.userId;
        spec.size = kParticipantAvatarSize;
    }
    _avatar = new UserAvatarWithStatus(images, spec, this);
    column->addWidget(_avatar, 0, Qt::AlignHCenter);

    // The label's own text may be a cut version, so the whole name is kept here for later cuts and
    // the tooltip.
    _fullName = info.name;
    _name = new QLabel(info.name, this);
    // The name is shown literally, even if it contains markup.
    _name->setTextFormat(Qt::PlainText);
    _name->setWordWrap(true);
    _name->setAlignment(Qt::AlignHCenter);
    _name->setFont(appFont(18, QFont::Bold));
    // Room for two lines and 2 px to spare: a line spacing of 24 gives 24 * 2 + 2 = 50. The cut
    // itself waits for elideName(), as the width isn't known yet.
    _name->setMaximumHeight(QFontMetrics(_name->font()).lineSpacing() * 2 + 2);
    column->addWidget(_name);

    if (info.isGuest) {
        auto *badge = new QLabel(QStringLiteral("Гость"), this);
        badge->setObjectName(QStringLiteral("guestBadge"));
        badge->setStyleSheet(
            QStringLiteral("QLabel { color: #FAA61A; background: rgba(250,166,26,0.15);"
                           " border-radius: 6px; padding: 2px 8px; font-size: 12px; font-weight: 600; }"));
        column->addWidget(badge, 0, Qt::AlignHCenter);
        _guestBadge = badge;
        _guestNote = new QLabel(QStringLiteral("Временный участник без аккаунта"), this);
        _guestNote->setProperty("textStyle", QString::fromLatin1(TextStyleName::secondary));
        _guestNote->setAlignment(Qt::AlignHCenter);
        _guestNote->setWordWrap(true);
        column->addWidget(_guestNote);
    }
    // An absent time and an invalid one both leave the line out. The text is worked out once and
    // doesn't advance while the card is open.
    if (info.joinedAt && info.joinedAt->isValid()) {
        _inCall = new QLabel(participant_sheet::inCallText(*info.joinedAt, Clock::of(this).now()), this);
        _inCall->setProperty("textStyle", QString::fromLatin1(TextStyleName::secondary));
        _inCall->setAlignment(Qt::AlignHCenter);
        column->addWidget(_inCall);
    }
    // Without the right to moderate, the rows aren't created at all, as opposed to being shown
    // disabled.
    if (info.canModerate) {
        column->addSpacing(4);
        column->addWidget(callSheetDivider(this));
        _actions = new ParticipantModeratorActions(rtc, info, this);
        column->addWidget(_actions);
    }
}

// Cuts anew on each resize, always from the whole name, so widening the card brings back text that
// a narrower one had cut.
void ParticipantInfoContent::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    elideName();
}

// A name that would need a third line is cut with an ellipsis and kept whole
// in the tooltip. Run once laid out: the content's width, as the label is
// sized only later.
void ParticipantInfoContent::elideName()
{
    // The label spans the content minus its side margins: at a width of 360 that is 360 - 20 - 20
    // = 320.
    const QMargins margins = layout()->contentsMargins();
    const int lineWidth = width() - margins.left() - margins.right();
    const QString cut = call_sheet::elideToLines(_fullName, _name->font(), lineWidth, kNameLines);
    // A closing ellipsis is the sign that the name was cut. Otherwise the full name is set again
    // and the tooltip is cleared, which undoes an earlier cut.
    const bool elided = cut.endsWith(QChar(0x2026));
    _name->setText(elided ? cut : _fullName);
    _name->setToolTip(elided ? _fullName : QString());
}

// The entry points

void showParticipantInfoSheet(
    QWidget *context, RtcProvider &rtc, const ParticipantSheetInfo &info, NetworkImageCache *images)
{
    // The content is made with its own close button, because this sheet has no header around it to
    // supply one.
    auto *content = new ParticipantInfoContent(rtc, info, true, images);
    auto *sheet = new CallDialogCard(content, participant_sheet::kMaxWidth, 16);
    sheet->setObjectName(QStringLiteral("participantInfoSheet"));
    sheet->open(context);
}

// A shorthand for guests that fills in the info and opens the common sheet. The microphone, camera
// and screen fields aren't set here and keep their defaults, which then decide the state of the
// moderator rows. No image cache is passed on.
void showGuestInfoSheet(QWidget *context, RtcProvider &rtc, const QString &avatarUrl, bool canModerate,
    const QString &name, std::optional<QDateTime> joinedAt, const QString &userId)
{
    ParticipantSheetInfo info;
    info.avatarUrl = avatarUrl;
    info.canModerate = canModerate;
    info.name = name;
    info.isGuest = true;
    info.joinedAt = std::move(joinedAt);
    info.userId = userId;
    showParticipantInfoSheet(context, rtc, info);
}

#include "moc_participant_info_sheet.cpp"
