/*
 * Splits source code into coloured ranges in one pass from left to right, driven by a small rule
 * set per language family. A language name is trimmed and lowercased, then looked up in a table
 * that maps several names to one shared rule set. At each position the scanner tries comments,
 * strings, numbers and words in that order and takes the whole match, so a quote inside a comment
 * or a comment marker inside a string starts nothing new. It does not parse the language and keeps
 * no state between calls.
 */
#include "presentation/widgets/messages/markdown/code_tokenizer.h"

#include <QHash>
#include <QSet>

namespace {

// What the scanner needs to know about a language family. An empty member switches its feature
// off.
struct CodeLanguageRules
{
    // Matched against whole words, by exact case unless caseInsensitive is set.
    QSet<QString> keywords;
    // Each marker starts a comment that runs to the end of the line.
    QStringList lineComments;
    // Empty when the language has no block comments; blockClose is then not looked at.
    QString blockOpen;
    QString blockClose;
    QString quotes; // characters that open a string
    // The scanned word is lowercased before the lookup, so keywords of such a language must be
    // listed in lower case.
    bool caseInsensitive = false;
};

// Splits a space-separated list of Latin-1 words. The lists below are adjacent literals that the
// compiler joins, so each line but the last must end in a space, or its last word would merge with
// the next line's first one. Repeated words collapse in the set.
QSet<QString> codeWordSet(const char *words)
{
    QSet<QString> set;
    for (const QString &word : QString::fromLatin1(words).split(u' ', Qt::SkipEmptyParts))
        set.insert(word);
    return set;
}

// Built on the first call and kept for the rest of the program, so the pointers in the table stay
// valid. Keys must be lower case, since both callers lowercase the name before looking it up.
const QHash<QString, const CodeLanguageRules *> &codeLanguageTable()
{
    static const CodeLanguageRules cFamily {
        codeWordSet(
            "auto break case catch char class const constexpr continue default delete do double else enum explicit "
            "extern false float for friend goto if inline int long namespace new noexcept nullptr operator override "
            "private protected public return short signed sizeof static struct switch template this throw true try "
            "typedef typename union unsigned using virtual void volatile while bool final include define"),
        { QStringLiteral("//") }, QStringLiteral("/*"), QStringLiteral("*/"), QStringLiteral("\"'")
    };
    static const CodeLanguageRules javaLike {
        codeWordSet(
            "abstract boolean break byte case catch char class const continue default do double else enum extends "
            "final finally float for if implements import instanceof int interface long native new null package "
            "private "
            "protected public return short static super switch synchronized this throw throws true false try void "
            "volatile while var val fun when object override data sealed is in as internal companion lateinit suspend "
            "string bool using namespace readonly async await get set dynamic late required extension"),
        { QStringLiteral("//") }, QStringLiteral("/*"), QStringLiteral("*/"), QStringLiteral("\"'")
    };
    // The backtick opens a string here, and the scanner lets such a string run over several lines.
    static const CodeLanguageRules script {
        codeWordSet(
            "async await break case catch class const continue debugger default delete do else export extends false "
            "finally for from function if import in instanceof interface let new null of return static super switch "
            "this throw true try type typeof undefined var void while yield enum implements private public readonly "
            "as any number string boolean"),
        { QStringLiteral("//") }, QStringLiteral("/*"), QStringLiteral("*/"), QStringLiteral("\"'`")
    };
    // No block comments, so both block markers stay empty.
    static const CodeLanguageRules python {
        codeWordSet(
            "and as assert async await break class continue def del elif else except False finally for from global if "
            "import in is lambda None nonlocal not or pass raise return True try while with yield self print"),
        { QStringLiteral("#") }, {}, {}, QStringLiteral("\"'")
    };
    static const CodeLanguageRules go {
        codeWordSet(
            "break case chan const continue default defer else fallthrough for func go goto if import interface map "
            "package range return select struct switch type var true false nil string int error bool"),
        { QStringLiteral("//") }, QStringLiteral("/*"), QStringLiteral("*/"), QStringLiteral("\"'`")
    };
    // Only the double quote opens a string. A lifetime such as 'a would otherwise colour the rest
    // of its line as an unclosed string.
    static const CodeLanguageRules rust {
        codeWordSet(
            "as async await break const continue crate dyn else enum extern false fn for if impl in let loop match mod "
            "move mut pub ref return self Self static struct super trait true type unsafe use where while Some None Ok "
            "Err"),
        { QStringLiteral("//") }, QStringLiteral("/*"), QStringLiteral("*/"), QStringLiteral("\"")
    };
    static const CodeLanguageRules shell {
        codeWordSet(
            "if then else elif fi for while until do done case esac function in return exit export local echo cd set "
            "unset source"),
        { QStringLiteral("#") }, {}, {}, QStringLiteral("\"'")
    };
    // The only case-insensitive rules: "SELECT" and "select" both match the listed "select".
    static const CodeLanguageRules sql {
        codeWordSet(
            "select from where insert into values update set delete create table drop alter index join left right "
            "inner outer on and or not null is in as order by group having limit offset distinct union all primary key "
            "foreign references default exists between like case when then else end count"),
        { QStringLiteral("--") }, QStringLiteral("/*"), QStringLiteral("*/"), QStringLiteral("'\""), true
    };
    // No comments at all; object keys are coloured as strings just like values.
    static const CodeLanguageRules json { codeWordSet("true false null"), {}, {}, {}, QStringLiteral("\"") };
    static const CodeLanguageRules ruby {
        codeWordSet(
            "alias and begin break case class def defined do else elsif end ensure false for if in module next nil not "
            "or redo rescue retry return self super then true undef unless until when while yield require puts"),
        { QStringLiteral("#") }, {}, {}, QStringLiteral("\"'")
    };
    // Two line markers, and either one starts a comment.
    static const CodeLanguageRules php {
        codeWordSet(
            "abstract and array as break case catch class const continue default do echo else elseif extends false "
            "final finally for foreach function if implements interface namespace new null private protected public "
            "return static switch this throw true try use var while"),
        { QStringLiteral("//"), QStringLiteral("#") }, QStringLiteral("/*"), QStringLiteral("*/"), QStringLiteral("\"'")
    };

    // A new alias needs only an entry here. The yaml names share the shell rules, which gives them
    // # comments and quoted strings, but also colours shell keywords.
    static const QHash<QString, const CodeLanguageRules *> table {
        { "c", &cFamily },
        { "cpp", &cFamily },
        { "c++", &cFamily },
        { "h", &cFamily },
        { "hpp", &cFamily },
        { "cc", &cFamily },
        { "objc", &cFamily },
        { "java", &javaLike },
        { "kotlin", &javaLike },
        { "kt", &javaLike },
        { "swift", &javaLike },
        { "cs", &javaLike },
        { "csharp", &javaLike },
        { "c#", &javaLike },
        { "dart", &javaLike },
        { "scala", &javaLike },
        { "js", &script },
        { "javascript", &script },
        { "jsx", &script },
        { "ts", &script },
        { "typescript", &script },
        { "tsx", &script },
        { "py", &python },
        { "python", &python },
        { "go", &go },
        { "golang", &go },
        { "rs", &rust },
        { "rust", &rust },
        { "sh", &shell },
        { "bash", &shell },
        { "shell", &shell },
        { "zsh", &shell },
        { "sql", &sql },
        { "json", &json },
        { "rb", &ruby },
        { "ruby", &ruby },
        { "php", &php },
        { "yaml", &shell },
        { "yml", &shell },
    };
    return table;
}

// The dollar sign counts as part of a word, so "$this" is one word and does not match the keyword
// "this".
bool codeWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

} // namespace

bool CodeTokenizer::knowsLanguage(const QString &language)
{
    // Normalised the same way as in tokenize(), so " Python " is known to both.
    return codeLanguageTable().contains(language.trimmed().toLower());
}

QList<CodeToken> CodeTokenizer::tokenize(const QString &code, const QString &language)
{
    // An unlisted name yields a null pointer. The empty result then looks the same as code without
    // any tokens; knowsLanguage() tells the two apart.
    const CodeLanguageRules *rules = codeLanguageTable().value(language.trimmed().toLower());
    if (!rules)
        return {};
    QList<CodeToken> tokens;
    const qsizetype n = code.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = code.at(i);
        // Comments.
        if (!rules->blockOpen.isEmpty() && QStringView(code).mid(i).startsWith(rules->blockOpen)) {
            qsizetype end = code.indexOf(rules->blockClose, i + rules->blockOpen.size());
            end = end < 0 ? n : end + rules->blockClose.size();
            tokens.append({ i, end - i, CodeTokenKind::Comment });
            i = end;
            continue;
        }
        bool lineComment = false;
        for (const QString &marker : rules->lineComments)
            lineComment = lineComment || QStringView(code).mid(i).startsWith(marker);
        if (lineComment) {
            // The newline stays outside the token: in "a // b\nc" the comment starts at 2 and is 4
            // long.
            qsizetype end = code.indexOf(u'\n', i);
            end = end < 0 ? n : end;
            tokens.append({ i, end - i, CodeTokenKind::Comment });
            i = end;
            continue;
        }
        // Strings end at their closing quote or, unclosed, at the line end.
        if (rules->quotes.contains(c)) {
            // A backslash skips the character after it, so an escaped quote does not close the
            // string: "a\"b" with its quotes is one token of 6 characters. An escaped newline is
            // skipped too, which carries the string on to the next line.
            qsizetype j = i + 1;
            while (j < n && code.at(j) != c && (code.at(j) != u'\n' || c == u'`')) {
                if (code.at(j) == u'\\' && j + 1 < n)
                    ++j;
                ++j;
            }
            // The closing quote belongs to the token; a newline that ended an unclosed string does
            // not.
            const qsizetype end = j < n && code.at(j) == c ? j + 1 : j;
            tokens.append({ i, end - i, CodeTokenKind::String });
            i = end;
            continue;
        }
        // Tested before words, because a digit is a word character too and 42 would otherwise be
        // consumed as a word without a token.
        if (c.isDigit()) {
            qsizetype j = i + 1;
            // Letters, dots and underscores are included, so 0xFF, 1.5f and 1_000 are each one
            // number.
            while (j < n && (code.at(j).isLetterOrNumber() || code.at(j) == u'.' || code.at(j) == u'_'))
                ++j;
            tokens.append({ i, j - i, CodeTokenKind::Number });
            i = j;
            continue;
        }
        if (codeWordChar(c)) {
            qsizetype j = i + 1;
            while (j < n && codeWordChar(code.at(j)))
                ++j;
            // The whole word is consumed whether or not it is a keyword, so "format" does not
            // colour its "for", and the digit in "x1" does not become a number.
            const QString word = code.mid(i, j - i);
            if (rules->keywords.contains(rules->caseInsensitive ? word.toLower() : word))
                tokens.append({ i, j - i, CodeTokenKind::Keyword });
            i = j;
            continue;
        }
        // Everything else is plain. Each branch moves i forward, which is what ends the loop.
        ++i;
    }
    return tokens;
}
