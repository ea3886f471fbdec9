/*
 * Lays out a scrolling page with a centred column for a form, and puts a heading block into it.
 * make() returns non-owning pointers, as the widgets belong to their Qt parents, and addHeading()
 * needs the form and column that make() filled in.
 */
#include "presentation/widgets/common/centred_form_column.h"

#include "presentation/widgets/auth/auth_page.h"
#include "theme/spacing.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

CentredFormColumn CentredFormColumn::make(QWidget *parent, int maxWidth)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *scrolled = new QWidget(scroll);
    auto *centre = new QHBoxLayout(scrolled);
    centre->setContentsMargins(Spacing::section, Spacing::section, Spacing::section, Spacing::section);
    auto *form = new QWidget(scrolled);
    form->setMaximumWidth(maxWidth);
    // The 1:4:1 stretches give the form about two thirds of the width until its maximum stops it.
    // With 1200 px to share and a maximum of 400, its share would be 800, so it stays at 400 and
    // the side stretches split the rest.
    centre->addStretch(1);
    centre->addWidget(form, 4);
    centre->addStretch(1);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    scroll->setWidget(scrolled);
    return { scroll, form, column };
}

void CentredFormColumn::addHeading(const QString &heading, const QString &subtitle) const
{
    QLabel *title = makeAuthHeading(heading, form);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addSpacing(Spacing::small);
    QLabel *under = makeAuthSubtitle(subtitle, form);
    under->setAlignment(Qt::AlignCenter);
    column->addWidget(under);
    column->addSpacing(Spacing::section);
}
