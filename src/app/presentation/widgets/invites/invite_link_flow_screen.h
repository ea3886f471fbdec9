#pragma once

#include "domain/entities/space_invite_preview.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class NetworkImageCache;
class QScrollArea;
class QVBoxLayout;
class SpaceInviteJoinProvider;

// The full-window card of the joiner's invite flow, one per step, rebuilt from
// the flow's state on every change. Opaque: nothing of the application shows
// through it. The account screens it leads to are opened by its host.
class InviteLinkFlowScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kColumnWidth = 460;
    static constexpr int kNarrowWidth = 520;

    struct Actions
    {
        std::function<void()> openLogin;
        std::function<void()> openRegistration;
        std::function<void()> openEmailVerification;
    };

    InviteLinkFlowScreen(
        SpaceInviteJoinProvider &flow, NetworkImageCache *images, Actions actions, QWidget *parent = nullptr);

    void rebuild();

    // "12 участников", "Участников пока нет".
    static QString membersText(int count);
    static QString invalidTitle(const std::optional<QString> &status);
    static QString invalidSubtitle(const std::optional<QString> &status);
    static QString rejectionText(const std::optional<QString> &code, const std::optional<QString> &reason);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Button
    {
        QString label;
        std::function<void()> action; // absent: disabled
    };

    void addShell(const QString &icon, bool logo, const QString &title, const QString &subtitle, bool withPreview);
    void addActions(const Button &main, const std::optional<Button> &second = std::nullopt,
        const std::optional<Button> &third = std::nullopt);
    void addErrorDetails(const QString &text);
    void addPreviewCard(const SpaceInvitePreviewSpace &space);
    void addSpinner();
    void fitColumn();

    SpaceInviteJoinProvider &_flow;
    NetworkImageCache *_images;
    Actions _actions;
    QScrollArea *_scroll;
    QWidget *_column = nullptr;
    QVBoxLayout *_content = nullptr;
};
