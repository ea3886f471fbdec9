#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QValidator>

#include <functional>

// An input filter gets the text an edit would hold and returns what it may
// hold: typed and pasted characters it drops never appear.
using TextInputFilter = std::function<QString(const QString &text)>;

// Keeps only the characters that match `character` (one character each).
TextInputFilter allowOnlyCharacters(const QRegularExpression &character);
TextInputFilter digitsOnly();

// Applies filters to a line edit: install with QLineEdit::setValidator.
// The cursor stays behind the last kept character that was before it.
class TextInputFilterValidator : public QValidator
{
    Q_OBJECT
public:
    explicit TextInputFilterValidator(QList<TextInputFilter> filters, QObject *parent = nullptr);

    State validate(QString &input, int &pos) const override;

    QString apply(const QString &text) const;

private:
    QList<TextInputFilter> _filters;
};
