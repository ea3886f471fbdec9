/*
 * Checks the code highlighter by turning each snippet's tokens into readable strings and comparing
 * them with a table. The helper cuts each token's text out of the source by its start and length,
 * so a wrong offset shows up as wrong text. Source that gets no token, such as the name x or the
 * equals sign, is simply missing from the expected list.
 */
#include "presentation/widgets/messages/markdown/code_tokenizer.h"

#include <gtest/gtest.h>

namespace {

// Each token as "kind:text", to compare against a readable table.
QStringList describeTokens(const QString &code, const QString &language)
{
    QStringList out;
    for (const CodeToken &token : CodeTokenizer::tokenize(code, language)) {
        // The last branch takes whatever the first three leave, so a new token kind would print as
        // num until it gets a branch here.
        const char *kind = token.kind == CodeTokenKind::Keyword ? "kw"
            : token.kind == CodeTokenKind::String               ? "str"
            : token.kind == CodeTokenKind::Comment              ? "com"
                                                                : "num";
        out.append(QString::fromLatin1(kind) + u':' + code.mid(token.start, token.length));
    }
    return out;
}

} // namespace

TEST(CodeTokenizerTest, CommonLanguages)
{
    struct Case
    {
        QString language;
        QString code;
        QStringList tokens;
    };
    const std::vector<Case> cases {
        { "cpp", "int x = 42; // answer\nreturn \"a\\\"b\";",
            { "kw:int", "num:42", "com:// answer", "kw:return", "str:\"a\\\"b\"" } },
        { "Python", "def f():\n    return 'x'  # done", { "kw:def", "kw:return", "str:'x'", "com:# done" } },
        { "js", "const s = `a\nb`; /* c */ let n = 3.5",
            { "kw:const", "str:`a\nb`", "com:/* c */", "kw:let", "num:3.5" } },
        { "sql", "SELECT id FROM t -- all", { "kw:SELECT", "kw:FROM", "com:-- all" } },
        { "go", "func main() { x := nil }", { "kw:func", "kw:nil" } },
        // An unclosed string stops at the line end.
        { "py", "s = 'open\nx = 1", { "str:'open", "num:1" } },
        // Identifiers that contain keywords or digits are not split.
        { "c", "int_value x2 iffy", {} },
        { "brainfuck", "int x = 1", {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language.toStdString());
        EXPECT_EQ(describeTokens(c.code, c.language), c.tokens);
    }
    EXPECT_TRUE(CodeTokenizer::knowsLanguage("TypeScript"));
    // An unknown language also yields no tokens at all, as the last table row shows with "int x =
    // 1".
    EXPECT_FALSE(CodeTokenizer::knowsLanguage("brainfuck"));
}
