#pragma once

#include <QList>
#include <QString>

// A small highlighter for fenced code: keywords, strings, comments and
// numbers of the common languages. Unknown languages get no tokens.
enum class CodeTokenKind { Keyword, String, Comment, Number };

struct CodeToken
{
    qsizetype start = 0;
    qsizetype length = 0;
    CodeTokenKind kind = CodeTokenKind::Keyword;

    bool operator==(const CodeToken &) const = default;
};

class CodeTokenizer
{
public:
    // Language names as written after the fence ("cpp", "js", "Python", ...).
    static bool knowsLanguage(const QString &language);
    // Tokens in text order, never overlapping; text between them is plain.
    static QList<CodeToken> tokenize(const QString &code, const QString &language);
};
