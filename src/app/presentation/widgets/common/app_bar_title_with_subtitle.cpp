/*
 * Shows a title over an optional subtitle and presents the pair to assistive technology as one
 * heading. The optional texts are stored as given, and each setter ends in refresh(), which alone
 * derives the subtitle's visibility, the tooltip and the accessible name from them. The title is
 * held by its label rather than in a field.
 */
#include "presentation/widgets/common/app_bar_title_with_subtitle.h"

#include "presentation/widgets/ui_kit/elided_label.h"
#include "theme/theme_style_sheet.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QVBoxLayout>

namespace {
QAccessibleInterface *headingFactory(const QString &className, QObject *object)
{
    // Matched by class name as text, so renaming the class means changing this string too. The
    // widget check makes the cast below valid.
    if (className == QLatin1String("AppBarTitleWithSubtitle") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Heading);
    // Null tells Qt that this factory doesn't handle the object, leaving it to the others.
    return nullptr;
}

void installHeadingFactory()
{
    // A function-local static runs its initializer once, so the first title built installs the
    // factory for the whole process.
    static const bool installed = [] {
        QAccessible::installFactory(headingFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
} // namespace

AppBarTitleWithSubtitle::AppBarTitleWithSubtitle(const QString &title, std::optional<QString> subtitle,
    std::optional<QString> tooltip, std::optional<QString> accessibilityLabel, QWidget *parent)
    : QWidget(parent)
    , _subtitleText(std::move(subtitle))
    , _tooltip(std::move(tooltip))
    , _accessibilityLabel(std::move(accessibilityLabel))
    , _title(new ElidedLabel(this))
    , _subtitle(new ElidedLabel(this))
{
    installHeadingFactory();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_title);
    layout->addWidget(_subtitle);
    _title->setProperty("textStyle", QString::fromLatin1(TextStyleName::appBarTitle));
    _subtitle->setProperty("textStyle", QString::fromLatin1(TextStyleName::bodySmall));
    _title->setText(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    refresh();
}

void AppBarTitleWithSubtitle::setTitle(const QString &title)
{
    _title->setText(title);
    // Needed because the accessible name falls back to the title.
    refresh();
}

QString AppBarTitleWithSubtitle::title() const
{
    return _title->text();
}

void AppBarTitleWithSubtitle::setSubtitle(std::optional<QString> subtitle)
{
    _subtitleText = std::move(subtitle);
    refresh();
}

void AppBarTitleWithSubtitle::setTooltip(std::optional<QString> tooltip)
{
    _tooltip = std::move(tooltip);
    refresh();
}

void AppBarTitleWithSubtitle::setAccessibilityLabel(std::optional<QString> label)
{
    _accessibilityLabel = std::move(label);
    refresh();
}

QString AppBarTitleWithSubtitle::shownSubtitle() const
{
    // An absent subtitle and one of spaces alone both become empty, which hides the label.
    return _subtitleText.value_or(QString()).trimmed();
}

bool AppBarTitleWithSubtitle::isSubtitleShown() const
{
    return !shownSubtitle().isEmpty();
}

void AppBarTitleWithSubtitle::refresh()
{
    _subtitle->setText(shownSubtitle());
    _subtitle->setVisible(isSubtitleShown());
    const QString tooltip = _tooltip.value_or(QString());
    // Trimming serves just the blank test; a tooltip with content is set as given, spaces
    // included.
    setToolTip(tooltip.trimmed().isEmpty() ? QString() : tooltip);
    // Without a label of its own the heading is announced by its title, without the subtitle.
    setAccessibleName(_accessibilityLabel.value_or(_title->text()));
}

#include "moc_app_bar_title_with_subtitle.cpp"
