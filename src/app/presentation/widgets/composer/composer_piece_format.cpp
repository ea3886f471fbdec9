/*
 * Turns one displayed piece of composer text into a character format. The format starts empty and
 * receives only what differs from the base font: first the inline flags, then the block or link
 * decoration.
 */
#include "presentation/widgets/composer/composer_piece_format.h"

namespace {

// The top byte is the alpha, here fully opaque.
const QColor kComposerPieceLinkColor = QColor::fromRgba(0xFF17747CU);
constexpr qreal kComposerPieceCodePointSize = 13;
constexpr qreal kComposerPieceLinkSyntaxPointSize = 12;

void composerPieceSetMonospace(QTextCharFormat &format)
{
    // The families are tried in order; the style hint and fixed pitch steer the choice when none
    // is installed.
    format.setFontFamilies(QStringList { QStringLiteral("SF Mono"), QStringLiteral("Consolas"),
        QStringLiteral("Courier New"), QStringLiteral("monospace") });
    format.setFontStyleHint(QFont::Monospace);
    format.setFontFixedPitch(true);
    format.setFontPointSize(kComposerPieceCodePointSize);
}

} // namespace

QTextCharFormat composerPieceFormat(const DisplayPiece &piece, const QColor &muted)
{
    QTextCharFormat format;
    // Inline code shows alone: no bold, italic or line through on code.
    if (piece.flags & FormatFlag::inlineCode) {
        composerPieceSetMonospace(format);
    } else {
        if (piece.flags & FormatFlag::bold)
            format.setFontWeight(QFont::Bold);
        if (piece.flags & FormatFlag::italic)
            format.setFontItalic(true);
        if (piece.flags & FormatFlag::strikethrough)
            format.setFontStrikeOut(true);
    }
    // Applied after the flags, so a decoration wins where both set the same property: inline code
    // inside link syntax ends at 12 points, not 13. Properties it leaves alone stay, so bold link
    // text remains bold. There is no default branch, so a new enum value would keep just the
    // flags' format until handled here.
    switch (piece.decoration) {
    case TextDecoration::none:
        break;
    case TextDecoration::quotePrefix:
    case TextDecoration::bulletPrefix:
    case TextDecoration::numberPrefix:
        format.setForeground(muted);
        break;
    case TextDecoration::quoteBody:
        format.setFontItalic(true);
        break;
    case TextDecoration::codeFence:
        composerPieceSetMonospace(format);
        format.setForeground(muted);
        break;
    case TextDecoration::linkText:
        format.setForeground(kComposerPieceLinkColor);
        format.setFontUnderline(true);
        break;
    case TextDecoration::linkSyntax:
        format.setForeground(muted);
        format.setFontPointSize(kComposerPieceLinkSyntaxPointSize);
        break;
    }
    return format;
}
