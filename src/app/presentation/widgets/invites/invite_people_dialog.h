#pragma once

#include "presentation/widgets/ui_kit/app_dialog.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <optional>

class AppTextField;
class ErrorMessageBanner;
class SpaceMembersProvider;
class Spinner;

// "Пригласить по email": one address at a time through the members holder.
// It stays open after a sent invitation for the next address.
class InvitePeopleDialog : public AppDialog
{
    Q_OBJECT
public:
    static constexpr int kMaxBodyWidth = 420;

    InvitePeopleDialog(SpaceMembersProvider &members, QString spaceId, QWidget *parent = nullptr);

    AppTextField *emailField() const { return _email; }
    AppButton *sendButton() const { return _send; }
    AppButton *closeButton() const { return _close; }
    ErrorMessageBanner *errorBanner() const { return _banner; }
    bool isBusy() const;

    [[nodiscard]] QCoro::Task<> send();

private:
    void refresh();

    SpaceMembersProvider &_members;
    QString _spaceId;
    bool _sending = false;
    std::optional<QString> _error;
    AppTextField *_email = nullptr;
    ErrorMessageBanner *_banner = nullptr;
    AppButton *_send = nullptr;
    Spinner *_progress = nullptr;
    AppButton *_close = nullptr;
};
