#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

class QWidget;

// The texts a user meets on a screen: labels, button texts, placeholders,
// tooltips, accessible names, list and tab entries and menu items of the
// widgets shown under `root` (hidden ones are left out).
QStringList visibleTexts(const QWidget *root);

// The Latin words among `texts` that are neither names nor code: each is
// given as "word in «text»". Tokens with digits or inner dots, slashes, "@",
// "#", "_", "+" or a colon (addresses, versions, identifiers, shortcuts) are
// code; `names` and a short list of accepted terms (brand, keys, "email",
// "URL" ...) are allowed, whatever their case.
QStringList latinWordsIn(const QStringList &texts, const QSet<QString> &names = {});
