/*
 * Lists the spaces that hold back an account deletion and passes back the one the user chooses to
 * open. The dialog makes one row for each blocking space and looks its id up in the user's own
 * list; a match makes the row clickable and supplies the full Space to return. A row knows nothing
 * of the dialog: it only emits clicked, from the mouse or the keyboard. The dialog's handler then
 * stores the space in the shared result and closes.
 */
#include "presentation/screens/account/owned_spaces_dialog.h"

#include "presentation/widgets/ui_kit/app_icon.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"
#include "theme/theme_controller.h"
#include "theme/theme_style_sheet.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int kOwnedRowChevronSize = 20;
constexpr int kOwnedRowRadius = 8;
} // namespace

OwnedSpaceRow::OwnedSpaceRow(const BlockingSpace &space, bool clickable, QWidget *parent)
    : QWidget(parent)
    , _space(space)
    , _clickable(clickable)
    , _name(new QLabel(space.name(), this))
    , _count(new QLabel(QStringLiteral("Участников: ") + QString::number(space.memberCount()), this))
    , _chevron(new QLabel(this))
{
    setObjectName(QStringLiteral("ownedSpaceRow"));
    setAttribute(Qt::WA_Hover);
    // Only a clickable row takes the focus, so Tab passes over the others.
    if (clickable) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(Spacing::small, Spacing::snug, Spacing::small, Spacing::snug);
    row->setSpacing(Spacing::compact);
    auto *column = new QVBoxLayout();
    column->setSpacing(Spacing::hairline);
    _name->setProperty("textStyle", QString::fromLatin1(TextStyleName::labelLarge));
    _name->setWordWrap(true);
    column->addWidget(_name);
    _count->setProperty("textStyle", QString::fromLatin1(TextStyleName::secondary));
    column->addWidget(_count);
    row->addLayout(column, 1);
    _chevron->setFixedSize(kOwnedRowChevronSize, kOwnedRowChevronSize);
    row->addWidget(_chevron, 0, Qt::AlignVCenter);
    setAccessibleName(space.name());
    // The chevron is a pixmap with its colour painted in, so a new theme needs a new pixmap. The
    // direct call below draws the first one.
    ThemeController::follow(this, [this] { refreshColors(); });
    refreshColors();
}

void OwnedSpaceRow::refreshColors()
{
    const AppThemeData &theme = appTheme(this);
    // A row that opens nothing shows its chevron faded.
    const QColor color = _clickable ? theme.appColors.textSecondary : withAlpha(theme.colorScheme.onSurface, 0.24);
    _chevron->setPixmap(
        appIconPixmap(QStringLiteral("chevron_right"), kOwnedRowChevronSize, color, devicePixelRatioF()));
    update();
}

void OwnedSpaceRow::paintEvent(QPaintEvent *)
{
    // Focus shows the same overlay as hover, so a keyboard user sees which row Return would open.
    if (!_clickable || !(_hovered || hasFocus()))
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(hoverOverlay(this));
    p.drawRoundedRect(QRectF(rect()), kOwnedRowRadius, kOwnedRowRadius);
}

void OwnedSpaceRow::mouseReleaseEvent(QMouseEvent *event)
{
    // The release must still lie inside the row: pressing and then dragging off it cancels the
    // click.
    if (_clickable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void OwnedSpaceRow::keyPressEvent(QKeyEvent *event)
{
    const bool activate
        = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    if (_clickable && activate) {
        emit clicked();
        return;
    }
    // The base class leaves the key unaccepted, so it travels on to the parent widgets.
    QWidget::keyPressEvent(event);
}

void OwnedSpaceRow::enterEvent(QEnterEvent *event)
{
    _hovered = true;
    update();
    QWidget::enterEvent(event);
}

void OwnedSpaceRow::leaveEvent(QEvent *event)
{
    _hovered = false;
    update();
    QWidget::leaveEvent(event);
}

// A click writes through `chosen` without a check, so it must point to an optional. Being shared,
// that optional can outlive the dialog.
OwnedSpacesDialog::OwnedSpacesDialog(
    const QList<BlockingSpace> &blocking, const QList<Space> &known, Chosen chosen, QWidget *parent)
    : AppDialog(parent)
    , _chosen(std::move(chosen))
{
    setObjectName(QStringLiteral("ownedSpacesDialog"));
    setTitle(QStringLiteral("Передайте владение пространствами"));
    setMessage(QStringLiteral("Перед удалением аккаунта нужно передать владение этими пространствами другому "
                              "участнику или удалить их:"));
    auto *list = new QWidget();
    auto *layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, Spacing::tiny, 0, 0);
    layout->setSpacing(0);
    for (const BlockingSpace &space : blocking) {
        // _rows is still empty on the first pass only, so lines fall between rows: three spaces
        // get two lines.
        if (!_rows.isEmpty()) {
            auto *line = new QFrame(list);
            line->setProperty("divider", true);
            layout->addWidget(line);
        }
        std::optional<Space> listed;
        for (const Space &candidate : known) {
            if (candidate.spaceId() == space.spaceId())
                listed = candidate;
        }
        auto *row = new OwnedSpaceRow(space, listed.has_value(), list);
        if (listed) {
            // The handler keeps its own copy of the space, because `listed` ends with this pass of
            // the loop. It stores the choice before done(), so the result is in place when the
            // dialog closes.
            connect(row, &OwnedSpaceRow::clicked, this, [this, space = *listed] {
                *_chosen = space;
                done(ModalPopup::Accepted);
            });
        }
        _rows.append(row);
        layout->addWidget(row);
    }
    setContent(list);
    addButton(QStringLiteral("Закрыть"), AppButton::Variant::text, ModalPopup::Rejected);
}

#include "moc_owned_spaces_dialog.cpp"
