#include "presentation/screens/account/edit_profile_screen.h"

#include "core/async/task_launcher.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "theme/app_colors.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

EditProfileScreen::EditProfileScreen(DeleteAccountFlowDependencies deletion, QWidget *parent)
    : AppBarPage(QStringLiteral("Профиль"), parent)
    , _deletion(std::move(deletion))
{
    setObjectName(QStringLiteral("editProfileScreen"));
    auto *body = new QWidget(this);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    auto *divider = new QFrame(body);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    auto *heading = new QLabel(kDangerHeading, body);
    heading->setObjectName(QStringLiteral("dangerZoneHeading"));
    QFont headingFont = heading->font();
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    column->addWidget(heading);
    auto *text = new QLabel(kDangerText, body);
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(appColors(this).textSecondary.name()));
    column->addWidget(text);
    _delete = new AppButton(kDeleteText, AppButton::Variant::outlined, body);
    _delete->setObjectName(QStringLiteral("deleteAccountButton"));
    _delete->setDestructive(true);
    _delete->setIconName(QStringLiteral("delete"));
    connect(_delete, &QPushButton::clicked, this,
        [this] { launchTask(this, openDeleteAccountFlow(), "open delete account flow"); });
    column->addWidget(_delete, 0, Qt::AlignLeft);
    column->addStretch(1);
    setBody(body);
}

QCoro::Task<> EditProfileScreen::openDeleteAccountFlow()
{
    if (_deletionOpen)
        co_return;
    QPointer<EditProfileScreen> self(this);
    _deletionOpen = true;
    _delete->setEnabled(false);
    QCoro::Task<> flow = showDeleteAccountFlow(this, _deletion);
    co_await std::move(flow);
    if (!self)
        co_return;
    _deletionOpen = false;
    _delete->setEnabled(true);
}
