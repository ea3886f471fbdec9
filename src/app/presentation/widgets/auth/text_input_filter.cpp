/*
 * Builds filters that drop unwanted characters, and a validator that runs a chain of them over the
 * text of an edit, each filter taking the previous one's output. The validator corrects the text
 * in place and always answers Acceptable.
 */
#include "presentation/widgets/auth/text_input_filter.h"

TextInputFilter allowOnlyCharacters(const QRegularExpression &character)
{
    // Anchoring makes the pattern cover the whole one-character string; the options are copied
    // because the pattern text alone loses flags such as case insensitivity.
    const QRegularExpression whole(
        QRegularExpression::anchoredPattern(character.pattern()), character.patternOptions());
    return [whole](const QString &text) {
        QString kept;
        kept.reserve(text.size());
        for (const QChar ch : text) {
            if (whole.match(QString(ch)).hasMatch())
                kept.append(ch);
        }
        return kept;
    };
}

TextInputFilter digitsOnly()
{
    return [](const QString &text) {
        QString kept;
        for (const QChar ch : text) {
            if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9'))
                kept.append(ch);
        }
        return kept;
    };
}

TextInputFilterValidator::TextInputFilterValidator(QList<TextInputFilter> filters, QObject *parent)
    : QValidator(parent)
    , _filters(std::move(filters))
{
}

QString TextInputFilterValidator::apply(const QString &text) const
{
    QString result = text;
    for (const TextInputFilter &filter : _filters)
        result = filter(result);
    return result;
}

QValidator::State TextInputFilterValidator::validate(QString &input, int &pos) const
{
    const QString filtered = apply(input);
    if (filtered != input) {
        // The cursor lands after the kept part of its prefix: "1a2" with the cursor at 2 becomes
        // "12" with it at 1.
        pos = static_cast<int>(qMin(apply(input.left(pos)).size(), filtered.size()));
        input = filtered;
    }
    return Acceptable;
}

#include "moc_text_input_filter.cpp"
