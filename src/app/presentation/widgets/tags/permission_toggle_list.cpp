#include "presentation/widgets/tags/permission_toggle_list.h"

#include "presentation/widgets/ui_kit/app_switch.h"
#include "theme/spacing.h"
#include "theme/theme_style_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMap>
#include <QVBoxLayout>

namespace {
constexpr qreal kToggleHeadingSpacing = 110; // percent

QLabel *toggleListLabel(const QString &text, const char *style, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Catalogue texts come from the server: never rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setProperty("textStyle", QString::fromLatin1(style));
    return label;
}
} // namespace

PermissionToggleList::PermissionToggleList(
    QList<SpacePermissionItem> items, QSet<QString> selected, ChangeAction onChange, bool readOnly, QWidget *parent)
    : QWidget(parent)
    , _selected(std::move(selected))
    , _onChange(std::move(onChange))
{
    setObjectName(QStringLiteral("permissionToggleList"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::tiny);

    // Groups in code-unit order of their text, entries in catalogue order.
    QMap<QString, QList<SpacePermissionItem>> groups;
    for (const SpacePermissionItem &item : std::as_const(items)) {
        if (item.assignableToTag)
            groups[item.group].append(item);
    }
    if (groups.isEmpty()) {
        _empty = toggleListLabel(QStringLiteral("Нет доступных прав"), TextStyleName::secondary, this);
        _empty->setAlignment(Qt::AlignCenter);
        column->addWidget(_empty);
        return;
    }
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        auto *heading = toggleListLabel(group.key().toUpper(), TextStyleName::labelSmall, this);
        heading->setObjectName(QStringLiteral("permissionGroupHeading"));
        QFont font = heading->font();
        font.setBold(true);
        font.setLetterSpacing(QFont::PercentageSpacing, kToggleHeadingSpacing);
        heading->setFont(font);
        column->addSpacing(Spacing::small);
        column->addWidget(heading);
        _headings << heading;
        for (const SpacePermissionItem &item : group.value()) {
            auto *row = new QWidget(this);
            row->setObjectName(QStringLiteral("permissionRow"));
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, Spacing::hairline, 0, Spacing::hairline);
            auto *texts = new QVBoxLayout();
            texts->setSpacing(0);
            texts->addWidget(toggleListLabel(item.label, TextStyleName::bodyMedium, row));
            if (!item.description.isEmpty())
                texts->addWidget(toggleListLabel(item.description, TextStyleName::bodySmall, row));
            line->addLayout(texts, 1);
            auto *toggle = new AppSwitch(row);
            toggle->setObjectName(QStringLiteral("permissionSwitch"));
            toggle->setCheckable(true);
            toggle->setChecked(_selected.contains(item.code) || (readOnly && item.granted));
            toggle->setEnabled(!readOnly);
            line->addWidget(toggle, 0, Qt::AlignVCenter);
            column->addWidget(row);
            _switches.insert(item.code, toggle);
            _order << item.code;
            if (readOnly)
                continue;
            connect(toggle, &AppSwitch::toggled, this, [this, code = item.code](bool on) {
                QSet<QString> next = _selected;
                if (on)
                    next.insert(code);
                else
                    next.remove(code);
                _selected = next;
                if (_onChange)
                    _onChange(next);
            });
        }
    }
}

QStringList PermissionToggleList::headings() const
{
    QStringList texts;
    for (const QLabel *heading : _headings)
        texts << heading->text();
    return texts;
}
