/*
 * Lays out a page as a fixed-height title bar over a stretching body and paints both backgrounds
 * itself. The constructor builds the bar; actions, trailing widgets and the body are appended to
 * the stored layouts afterwards. Icons and button styles carry theme colours, so they are rebuilt
 * at construction, after an action is added and on a theme change. The back arrow either runs the
 * page's own callback or pops the page from its navigator.
 */
#include "presentation/widgets/common/app_bar_page.h"

#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"
#include "theme/theme_controller.h"
#include "theme/theme_style_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kAppBarBackIconSize = 22;
constexpr int kAppBarBackButtonSize = 40;
} // namespace

AppBarPage::AppBarPage(const QString &title, QWidget *parent)
    : QWidget(parent)
{
    _root = new QVBoxLayout(this);
    _root->setContentsMargins(0, 0, 0, 0);
    _root->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("appBar"));
    bar->setFixedHeight(kTitleBarHeight);
    auto *row = new QHBoxLayout(bar);
    // Kept so that actions and trailing widgets can be appended later, in the order they are
    // added.
    _row = row;
    row->setContentsMargins(Spacing::compact, 0, Spacing::regular, 0);
    row->setSpacing(Spacing::small);
    _back = new QToolButton(bar);
    _back->setFixedSize(kAppBarBackButtonSize, kAppBarBackButtonSize);
    _back->setIconSize(QSize(kAppBarBackIconSize, kAppBarBackIconSize));
    _back->setAutoRaise(true);
    _back->setCursor(Qt::PointingHandCursor);
    _back->setToolTip(QStringLiteral("Назад"));
    connect(_back, &QToolButton::clicked, this, &AppBarPage::goBack);
    _title = new QLabel(title, bar);
    _title->setProperty("textStyle", QString::fromLatin1(TextStyleName::appBarTitle));
    row->addWidget(_back);
    // The stretch gives the title all the spare width, which pushes later widgets to the right end
    // of the bar.
    row->addWidget(_title, 1);
    _root->addWidget(bar);

    // Colours are baked into the icons and style sheets, so these must be made again; update()
    // repaints what paintEvent fills from the theme.
    ThemeController::follow(this, [this] {
        refreshIcons();
        update();
    });
    refreshIcons();
}

void AppBarPage::setBody(QWidget *body)
{
    // Deletion waits for the event loop, so a body may be replaced from within one of its own
    // signal handlers.
    if (_body)
        _body->deleteLater();
    _body = body;
    // Adding to the layout makes the page the body's parent. A null body leaves just the title
    // bar.
    if (body)
        _root->addWidget(body, 1);
}

void AppBarPage::addTrailingWidget(QWidget *widget)
{
    // The bar itself isn't stored; it is reached as the back button's parent.
    widget->setParent(_back->parentWidget());
    _row->addWidget(widget);
}

QToolButton *AppBarPage::addAction(const QString &iconName, const QString &toolTip)
{
    auto *button = new QToolButton(_back->parentWidget());
    button->setObjectName(iconName);
    // refreshIcons reads the name back from this property whenever it redraws the icon in new
    // colours.
    button->setProperty("iconName", iconName);
    button->setFixedSize(kAppBarBackButtonSize, kAppBarBackButtonSize);
    button->setIconSize(QSize(kAppBarBackIconSize, kAppBarBackIconSize));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(toolTip);
    // The button has no text, so assistive technology needs the name given separately.
    button->setAccessibleName(toolTip);
    _row->addWidget(button);
    _actions.append(button);
    // Gives the new button its icon and style, which are set nowhere else; the existing buttons
    // are redone along with it.
    refreshIcons();
    return button;
}

QString AppBarPage::title() const
{
    return _title->text();
}

void AppBarPage::goBack()
{
    // The callback replaces the default entirely: the page stays open unless the callback closes
    // it.
    if (_onBack) {
        _onBack();
        return;
    }
    // Popping removes the top page, so it is done just when that is this page. Outside a navigator
    // the arrow does nothing.
    if (AppNavigator *navigator = AppNavigator::of(this); navigator && navigator->currentPage() == this)
        navigator->pop();
}

void AppBarPage::refreshIcons()
{
    const AppThemeData &theme = appTheme(this);
    _back->setIcon(appIcon(
        QStringLiteral("arrow_back"), kAppBarBackIconSize, theme.components.appBarForeground, devicePixelRatioF()));
    const QColor hover = hoverOverlay(this);
    // Half the button's side as radius makes the hover background a circle: 40 / 2 = 20.
    const QString buttonStyle
        = QStringLiteral("QToolButton { border: none; border-radius: %1px; background: transparent; }"
                         "QToolButton:hover { background: rgba(%2, %3, %4, %5); }")
              .arg(kAppBarBackButtonSize / 2)
              .arg(hover.red())
              .arg(hover.green())
              .arg(hover.blue())
              .arg(hover.alpha());
    _back->setStyleSheet(buttonStyle);
    for (QToolButton *action : std::as_const(_actions)) {
        action->setIcon(appIcon(action->property("iconName").toString(), kAppBarBackIconSize,
            theme.components.appBarForeground, devicePixelRatioF()));
        action->setStyleSheet(buttonStyle);
    }
}

void AppBarPage::paintEvent(QPaintEvent *)
{
    const AppThemeData &theme = appTheme(this);
    QPainter p(this);
    // Order matters: the page background covers everything, the bar goes over it, and the divider
    // takes the bar's last pixel row, y = 55 of 56.
    p.fillRect(rect(), theme.scaffoldBackground);
    const QRect bar(0, 0, width(), kTitleBarHeight);
    p.fillRect(bar, theme.components.appBarBackground);
    p.fillRect(QRect(0, kTitleBarHeight - 1, width(), 1), theme.components.divider);
}

#include "moc_app_bar_page.cpp"
