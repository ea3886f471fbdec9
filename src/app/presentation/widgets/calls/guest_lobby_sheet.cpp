/*
 * Shows the guests waiting for one room in a modal card and lets a moderator admit or reject them.
 * The lobby holder owns the data: buttons start requests on it, and its changed signal brings the
 * outcome back through refresh(), which rebuilds the cards from the holder's current state. Cards
 * therefore hold no live state and don't listen to the holder themselves. The first refresh()
 * draws what the holder already has, before the list is requested. Colours are kept apart in
 * refreshColors(), which also runs on theme changes.
 */
#include "presentation/widgets/calls/guest_lobby_sheet.h"

#include "core/async/task_launcher.h"
#include "core/time/clock.h"
#include "presentation/providers/guest_lobby_provider.h"
#include "presentation/widgets/calls/call_sheet_card.h"
#include "presentation/widgets/calls/voice_channel_texts.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/elided_label.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"
#include "theme/text_theme.h"
#include "theme/theme_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kLobbyAdmitAllHeight = 40;

// The disabled colour is a fixed translucent value and isn't derived from kGreen, so a change to
// that constant has to be carried over here by hand.
QString lobbyAdmitStyle()
{
    return QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                          " padding: 6px 14px; font-weight: 600; }"
                          "QPushButton:disabled { background: rgba(67, 181, 129, 0.45); }")
        .arg(QColor(call_sheet::kGreen).name());
}

// Has no padding, unlike the card's button, because the button's height is fixed by
// kLobbyAdmitAllHeight. Here too the disabled colour is written out and doesn't follow kAccent.
QString lobbyAdmitAllStyle()
{
    return QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                          " font-weight: 600; }"
                          "QPushButton:disabled { background: rgba(43, 169, 179, 0.6); }")
        .arg(QColor(call_sheet::kAccent).name());
}

} // namespace

WaitingGuestCard::WaitingGuestCard(GuestLobbyProvider &lobby, WaitingGuest guest, QString roomId, QWidget *parent)
    : QWidget(parent)
    , _lobby(lobby)
    , _guest(std::move(guest))
    , _roomId(std::move(roomId))
{
    setObjectName(QStringLiteral("waitingGuestCard"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);

    _initials = new QLabel(voice_texts::guestInitials(_guest.displayName), this);
    _initials->setObjectName(QStringLiteral("guestInitials"));
    _initials->setFixedSize(kBadgeSize, kBadgeSize);
    _initials->setAlignment(Qt::AlignCenter);
    _initials->setFont(appFont(15, QFont::DemiBold));
    // Half the badge size as radius turns the square into a circle: 40 / 2 = 20 px. The selector
    // names the object, so the style stays on this label.
    _initials->setStyleSheet(
        QStringLiteral("QLabel#guestInitials { color: %1; background: rgba(43, 169, 179, 0.15); border-radius: %2px; }")
            .arg(QColor(call_sheet::kAccent).name())
            .arg(kBadgeSize / 2));
    row->addWidget(_initials);

    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    // A guest picks their own name: shown as plain text, cut to one line.
    _name = new ElidedLabel(this);
    _name->setTextFormat(Qt::PlainText);
    _name->setText(_guest.displayName);
    _name->setFont(appFont(14, QFont::DemiBold));
    texts->addWidget(_name);
    // Worked out once, when the card is made. The text doesn't tick; a newer wait time appears
    // only when refresh() replaces the card.
    QString detail = voice_texts::formatWaitTime(_guest.requestedAt, Clock::of(this).now());
    // Both a missing label and an empty one leave out the separator, so the line never ends in a
    // dangling dot.
    if (_guest.inviteLabel && !_guest.inviteLabel->isEmpty())
        detail += QStringLiteral(" · ") + *_guest.inviteLabel;
    _detail = new ElidedLabel(this);
    _detail->setTextFormat(Qt::PlainText);
    _detail->setText(detail);
    _detail->setFont(appFont(12));
    _detail->setStyleSheet(QStringLiteral("color: %1;").arg(appColors(this).textSecondary.name()));
    texts->addWidget(_detail);
    row->addLayout(texts, 1);

    // Read once, as the card isn't connected to the holder. Each flag blocks only its own button:
    // while an admit request runs, reject can still be pressed.
    const bool rejecting = lobby.isRejecting(_guest.guestId);
    const bool admitting = lobby.isAdmitting(_guest.guestId);
    _reject = new QToolButton(this);
    _reject->setObjectName(QStringLiteral("rejectGuest"));
    _reject->setToolTip(QStringLiteral("Отклонить"));
    _reject->setAccessibleName(QStringLiteral("Отклонить"));
    _reject->setAutoRaise(true);
    _reject->setCursor(Qt::PointingHandCursor);
    _reject->setIconSize(QSize(20, 20));
    _reject->setIcon(appIcon(QStringLiteral("close"), 20, QColor(call_sheet::kRed)));
    _reject->setEnabled(!rejecting);
    // The holder, not the card, is passed to launchTask as the context, because refresh() may
    // delete this card while the request it started is still running.
    connect(_reject, &QToolButton::clicked, this,
        [this] { launchTask(&_lobby, _lobby.rejectGuest(_roomId, _guest.guestId), "reject guest"); });
    row->addWidget(_reject);

    _admit = new AppButton(QStringLiteral("Допустить"), AppButton::Variant::filled, this);
    _admit->setObjectName(QStringLiteral("admitGuest"));
    _admit->setStyleSheet(lobbyAdmitStyle());
    _admit->setEnabled(!admitting);
    connect(_admit, &QPushButton::clicked, this,
        [this] { launchTask(&_lobby, _lobby.admitGuest(_roomId, _guest.guestId), "admit guest"); });
    row->addWidget(_admit);
}

GuestLobbyContent::GuestLobbyContent(GuestLobbyProvider &lobby, QString roomId, QWidget *parent)
    : QWidget(parent)
    , _lobby(lobby)
    , _roomId(std::move(roomId))
{
    setObjectName(QStringLiteral("guestLobbyContent"));
    // The title is left empty here since refresh() sets it, with the guest count, before the
    // constructor ends.
    const call_sheet::SheetTop top = call_sheet::sheetTop(this, QStringLiteral("door_sliding"), QString());
    QVBoxLayout *column = top.column;
    _icon = top.icon;
    _title = top.title;
    _close = top.close;
    _progress = top.progress;
    _error = top.error;
    connect(_close, &QToolButton::clicked, this, &GuestLobbyContent::closeRequested);
    _empty = new QLabel(QStringLiteral("Нет ожидающих гостей"), this);
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setFont(appFont(14));
    _empty->setContentsMargins(0, 16, 0, 16);
    column->addWidget(_empty);
    _list = new QVBoxLayout();
    _list->setSpacing(4);
    column->addLayout(_list);

    _admitAll = new AppButton(QStringLiteral("Допустить всех"), AppButton::Variant::filled, this);
    _admitAll->setObjectName(QStringLiteral("admitAllGuests"));
    _admitAll->setFixedHeight(kLobbyAdmitAllHeight);
    _admitAll->setStyleSheet(lobbyAdmitAllStyle());
    _admitAllProgress = call_sheet::buttonSpinner(_admitAll);
    // The holder is asked again at the press, in addition to the disabled state set by refresh(),
    // so a second run doesn't start while some guest is already being admitted.
    connect(_admitAll, &QPushButton::clicked, this, [this] {
        if (!_lobby.isAnyAdmitting())
            launchTask(&_lobby, _lobby.admitAll(_roomId), "admit all guests");
    });
    column->addWidget(_admitAll);
    column->addStretch(1);

    connect(&_lobby, &GuestLobbyProvider::changed, this, &GuestLobbyContent::refresh);
    ThemeController::follow(this, [this] { refreshColors(); });
    // Needs the title and the empty label to exist. No cards exist yet at this point; those made
    // later take their detail colour in their own constructor.
    refreshColors();
    refresh();
    // The list is asked for once, after the first frame.
    call_sheet::afterFirstFrame(
        this, [this] { launchTask(&_lobby, _lobby.loadWaitingGuests(_roomId), "load waiting guests"); });
}

// Cards set their detail colour only when made, so those already on screen have to be recoloured
// here after a theme change.
void GuestLobbyContent::refreshColors()
{
    _title->setStyleSheet(QStringLiteral("color: %1;").arg(appTheme(this).colorScheme.onSurface.name()));
    _empty->setStyleSheet(QStringLiteral("color: %1;").arg(appColors(this).textSecondary.name()));
    for (WaitingGuestCard *card : std::as_const(_cards))
        card->detailLabel()->setStyleSheet(QStringLiteral("color: %1;").arg(appColors(this).textSecondary.name()));
}

// Redraws everything from the holder. It runs on each changed signal, so it has to give the right
// result from any earlier state and keeps nothing from the previous run except the widgets
// themselves.
void GuestLobbyContent::refresh()
{
    const bool loading = _lobby.isLoading();
    const QList<WaitingGuest> guests = _lobby.waitingGuests();
    const std::optional<QString> error = _lobby.error();

    _title->setText(guests.isEmpty() ? QStringLiteral("Ожидающие гости")
                                     : QStringLiteral("Ожидающие гости (%1)").arg(guests.size()));
    _progress->setVisible(loading);
    _error->setText(error.value_or(QString()));
    _error->setVisible(error.has_value());
    // The placeholder is for a list known to be empty. While loading, or after an error, an empty
    // list says nothing about whether guests are waiting.
    _empty->setVisible(!loading && guests.isEmpty() && !error);

    // Cards are made anew: each shows its guest's in-flight state and wait time as of now.
    // Later, not now: the press that changed the holder may still be running in one of them.
    for (WaitingGuestCard *card : std::as_const(_cards)) {
        // deleteLater() leaves the old card alive until control returns to the event loop, so it
        // is taken out of the layout and hidden at once; otherwise old and new cards would show
        // together.
        _list->removeWidget(card);
        card->hide();
        card->deleteLater();
    }
    _cards.clear();
    // While loading, no cards are shown even if the holder still has guests from before; the title
    // goes on counting them.
    if (!loading) {
        for (const WaitingGuest &guest : guests) {
            auto *card = new WaitingGuestCard(_lobby, guest, _roomId, this);
            _list->addWidget(card);
            _cards << card;
        }
    }

    const bool admitting = _lobby.isAnyAdmitting();
    // With a single guest the card's own button does the same job, so this one appears from two
    // guests up.
    _admitAll->setVisible(!loading && guests.size() > 1);
    _admitAll->setEnabled(!admitting);
    // The text is blanked while admitting so that the spinner inside the button doesn't lie over
    // it, and is put back on the next refresh.
    _admitAll->setText(admitting ? QString() : QStringLiteral("Допустить всех"));
    _admitAllProgress->setVisible(admitting);
}

// Makes the content without a parent and hands it to the card, then opens the card over the
// context. The close button only emits closeRequested; turning that into a Rejected result happens
// here, so the content needs no knowledge of the popup around it.
ModalPopup *showGuestLobbySheet(QWidget *context, GuestLobbyProvider &lobby, const QString &roomId)
{
    auto *content = new GuestLobbyContent(lobby, roomId);
    auto *card = new CallSheetCard(content, GuestLobbyContent::kMaxWidth);
    card->setObjectName(QStringLiteral("guestLobbySheet"));
    QObject::connect(content, &GuestLobbyContent::closeRequested, card, [card] { card->done(ModalPopup::Rejected); });
    card->open(context);
    return card;
}

#include "moc_guest_lobby_sheet.cpp"
