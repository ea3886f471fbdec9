#pragma once

#include "domain/entities/session.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class AppButton;
class ButtonSpinner;
class QLabel;
class QScrollArea;
class QStackedLayout;
class SessionTile;
class SessionsProvider;

// The body of the security page: a spinner while the list loads, the error
// with "Повторить" after a failure, else the devices: this one first, then
// the others, each of which can be signed out from its sheet, and the button
// that signs out all others at once. F5 reloads the list.
class SecurityContent : public QWidget
{
    Q_OBJECT
public:
    enum class View { progress, error, list };

    explicit SecurityContent(SessionsProvider *sessions, QWidget *parent = nullptr);
    ~SecurityContent() override;

    View view() const;
    SessionTile *currentTile() const { return _currentTile; }
    QList<SessionTile *> otherTiles() const { return _otherTiles; }
    AppButton *revokeAllButton() const { return _revokeAll; }
    ButtonSpinner *revokeAllSpinner() const { return _revokeAllSpinner; }
    QLabel *otherDevicesHeading() const { return _otherHeading; }
    QLabel *noOtherSessionsLabel() const { return _noOthers; }
    QLabel *errorLabel() const { return _errorText; }
    AppButton *retryButton() const { return _retry; }

    // The sheet of another device, with "Завершить сессию".
    [[nodiscard]] QCoro::Task<> showSessionActions(Session session);
    // Asks first, then signs out every other device.
    [[nodiscard]] QCoro::Task<> confirmRevokeAll();

private:
    void rebuild();
    void rebuildList();
    void load();

    QPointer<SessionsProvider> _sessions;
    QStackedLayout *_stack = nullptr;
    QWidget *_progress = nullptr;
    QWidget *_errorView = nullptr;
    QLabel *_errorIcon = nullptr;
    QLabel *_errorText = nullptr;
    AppButton *_retry = nullptr;
    QScrollArea *_scroll = nullptr;

    SessionTile *_currentTile = nullptr;
    QList<SessionTile *> _otherTiles;
    AppButton *_revokeAll = nullptr;
    ButtonSpinner *_revokeAllSpinner = nullptr;
    QLabel *_otherHeading = nullptr;
    QLabel *_noOthers = nullptr;
};
