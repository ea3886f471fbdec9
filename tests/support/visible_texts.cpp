/*
 * Lets a test find untranslated words in a Qt interface. One half walks a widget tree and gathers
 * its texts as trimmed plain text; the other splits such texts into words and reports those in
 * Latin letters that are neither code nor allowed. The gathered list may hold duplicates, which
 * are removed only from the reported findings.
 */
#include "visible_texts.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabBar>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QWidget>

namespace {

// Accepted as they are: the product, key names, and terms Russian interfaces
// keep in Latin letters.
const QSet<QString> &acceptedTerms()
{
    static const QSet<QString> terms { QStringLiteral("quorvelin"), QStringLiteral("ctrl"), QStringLiteral("shift"),
        QStringLiteral("alt"), QStringLiteral("enter"), QStringLiteral("esc"), QStringLiteral("tab"),
        QStringLiteral("email"), QStringLiteral("e-mail"), QStringLiteral("url"), QStringLiteral("http"),
        QStringLiteral("https"), QStringLiteral("json"), QStringLiteral("id"), QStringLiteral("api"),
        QStringLiteral("gif"), QStringLiteral("hmac"), QStringLiteral("sha256"), QStringLiteral("markdown"),
        QStringLiteral("linux"), QStringLiteral("authorization"), QStringLiteral("bearer"), QStringLiteral("pin") };
    return terms;
}

// Without this step markup would be read as words: in <p align="center">Готово</p> the tag name
// "p" would count as a Latin word.
QString plainOf(const QString &text)
{
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

void addText(QStringList &out, const QString &text)
{
    const QString plain = plainOf(text).trimmed();
    if (!plain.isEmpty())
        out << plain;
}

// Descends into submenus. A hidden action is skipped together with its whole submenu, and the "&"
// that marks a mnemonic is removed so that it does not end up inside a word.
void addActions(QStringList &out, const QList<QAction *> &actions)
{
    for (const QAction *action : actions) {
        if (action->isSeparator() || !action->isVisible())
            continue;
        addText(out, action->text().remove(QLatin1Char('&')));
        // addText() drops empty strings, so a tooltip that merely equals the text adds nothing.
        addText(out, action->toolTip() == action->text() ? QString() : action->toolTip());
        if (action->menu())
            addActions(out, action->menu()->actions());
    }
}

void addWidget(QStringList &out, const QWidget *widget)
{
    addText(out, widget->toolTip());
    addText(out, widget->accessibleName());
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        addText(out, label->text());
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        addText(out, button->text().remove(QLatin1Char('&')));
    if (const auto *line = qobject_cast<const QLineEdit *>(widget))
        addText(out, line->placeholderText());
    if (const auto *edit = qobject_cast<const QTextEdit *>(widget))
        addText(out, edit->placeholderText());
    if (const auto *edit = qobject_cast<const QPlainTextEdit *>(widget))
        addText(out, edit->placeholderText());
    if (const auto *box = qobject_cast<const QGroupBox *>(widget))
        addText(out, box->title());
    // Items are read from the combo box itself because its popup list is normally closed and would
    // not pass the visibility check.
    if (const auto *combo = qobject_cast<const QComboBox *>(widget)) {
        for (int i = 0; i < combo->count(); ++i)
            addText(out, combo->itemText(i));
    }
    if (const auto *tabs = qobject_cast<const QTabBar *>(widget)) {
        for (int i = 0; i < tabs->count(); ++i)
            addText(out, tabs->tabText(i));
    }
    addActions(out, widget->actions());
}

// Expects a token whose outer punctuation is already gone; otherwise the full stop after a plain
// word would make it code. "v1.2" and "camelCase" count as code, "Save" and "URL" do not.
bool isCode(const QString &token)
{
    static const QRegularExpression codeLike(QStringLiteral("[0-9._@/#+:=<>{}\\[\\]\\\\$%&*~|]"));
    static const QRegularExpression innerCapital(QStringLiteral("[a-z][A-Z]"));
    return token.contains(codeLike) || token.contains(innerCapital);
}

} // namespace

QStringList visibleTexts(const QWidget *root)
{
    QStringList out;
    addWidget(out, root);
    for (const QWidget *child : root->findChildren<QWidget *>()) {
        // isVisibleTo() asks whether the child would show if `root` were shown, so `root` itself
        // need not be on screen. Menus are let through because a closed one counts as hidden,
        // though a user can open it.
        if (!child->isVisibleTo(root) && !qobject_cast<const QMenu *>(child))
            continue;
        addWidget(out, child);
    }
    return out;
}

QStringList latinWordsIn(const QStringList &texts, const QSet<QString> &names)
{
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    static const QRegularExpression edges(QStringLiteral("^[\\p{P}\\p{S}]+|[\\p{P}\\p{S}]+$"));
    QSet<QString> allowed;
    // Names are compared with one hyphen-free part at a time, so a name containing a space or
    // hyphen has to be passed as its separate parts.
    for (const QString &name : names)
        allowed.insert(name.toLower());
    QStringList found;
    for (const QString &text : texts) {
        for (QString token : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
            // Stripping comes before the code check: "Save." becomes "Save" and is reported, while
            // the inner dot of "v1.2" survives and marks it as code.
            token.remove(edges);
            if (!token.contains(latin) || isCode(token))
                continue;
            // "HMAC-подпись", "deploy-bot": each part on its own.
            for (const QString &part : token.split(QLatin1Char('-'), Qt::SkipEmptyParts)) {
                const QString lower = part.toLower();
                if (!part.contains(latin) || acceptedTerms().contains(lower) || allowed.contains(lower))
                    continue;
                // The whole text goes along to show where the word stands: "Нажмите Save." gives
                // "Save in «Нажмите Save.»". The same word in two different texts is therefore
                // reported twice.
                found << part + QStringLiteral(" in «") + text + QStringLiteral("»");
            }
        }
    }
    found.removeDuplicates();
    return found;
}
