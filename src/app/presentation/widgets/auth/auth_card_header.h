#pragma once

#include "presentation/widgets/auth/auth_page.h"
#include "theme/spacing.h"

#include <QLabel>
#include <QVBoxLayout>

// The top of an account card: the badge, the heading and the text under it.
// The text's label is handed back for a step that fills it in later.
inline QLabel *addAuthCardHeader(QVBoxLayout *column, QWidget *card, const QString &iconName, AuthIconBadge::Tone tone,
    const QString &heading, const QString &text)
{
    column->addWidget(new AuthIconBadge(iconName, tone, card), 0, Qt::AlignHCenter);
    column->addSpacing(Spacing::relaxed);
    column->addWidget(makeAuthHeading(heading, card));
    column->addSpacing(Spacing::small);
    QLabel *subtitle = makeAuthSubtitle(text, card);
    column->addWidget(subtitle);
    return subtitle;
}
