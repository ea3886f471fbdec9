#pragma once

#include "domain/entities/rtc_room.h"

#include <QPointer>
#include <QWidget>

class AppButton;
class ElidedLabel;
class GuestLobbyProvider;
class ModalPopup;
class QLabel;
class QToolButton;
class QVBoxLayout;
class Spinner;

// One waiting guest: initials, name, how long they wait (and the link they
// came by), reject and admit. Buttons are only disabled while their own
// request runs; the guest leaves the list when it succeeds.
class WaitingGuestCard : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kBadgeSize = 40;

    WaitingGuestCard(GuestLobbyProvider &lobby, WaitingGuest guest, QString roomId, QWidget *parent = nullptr);

    const WaitingGuest &guest() const { return _guest; }
    QLabel *initialsBadge() const { return _initials; }
    ElidedLabel *nameLabel() const { return _name; }
    ElidedLabel *detailLabel() const { return _detail; }
    QToolButton *rejectButton() const { return _reject; }
    AppButton *admitButton() const { return _admit; }

private:
    GuestLobbyProvider &_lobby;
    WaitingGuest _guest;
    QString _roomId;
    QLabel *_initials = nullptr;
    ElidedLabel *_name = nullptr;
    ElidedLabel *_detail = nullptr;
    QToolButton *_reject = nullptr;
    AppButton *_admit = nullptr;
};

// The waiting guests of one room for its moderator, following the lobby
// holder while shown; it asks for the list once, when it opens.
class GuestLobbyContent : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 420;

    GuestLobbyContent(GuestLobbyProvider &lobby, QString roomId, QWidget *parent = nullptr);

    const QString &roomId() const { return _roomId; }
    QLabel *titleLabel() const { return _title; }
    QToolButton *closeButton() const { return _close; }
    Spinner *progress() const { return _progress; }
    QLabel *errorLabel() const { return _error; }
    QLabel *emptyLabel() const { return _empty; }
    QList<WaitingGuestCard *> cards() const { return _cards; }
    AppButton *admitAllButton() const { return _admitAll; }

signals:
    void closeRequested();

private:
    void refresh();
    void refreshColors();

    GuestLobbyProvider &_lobby;
    QString _roomId;
    QLabel *_icon = nullptr;
    QLabel *_title = nullptr;
    QToolButton *_close = nullptr;
    Spinner *_progress = nullptr;
    QLabel *_error = nullptr;
    QLabel *_empty = nullptr;
    QVBoxLayout *_list = nullptr;
    QList<WaitingGuestCard *> _cards;
    AppButton *_admitAll = nullptr;
    Spinner *_admitAllProgress = nullptr;
};

// Opens the waiting guests of the room over the window of `context`. Closing
// it leaves the lobby as it is.
ModalPopup *showGuestLobbySheet(QWidget *context, GuestLobbyProvider &lobby, const QString &roomId);
