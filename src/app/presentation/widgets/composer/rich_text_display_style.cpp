/*
 * Builds the character format of one display piece in layers: the base font, then the inline
 * flags, then the decoration of its block or link. A later layer overrides an earlier one where
 * both set the same property.
 */
#include "presentation/widgets/composer/rich_text_display_style.h"

#include "theme/color_scheme.h"

#include <QStringList>

namespace {

const QStringList &richTextMonoFamilies()
{
    // Qt tries the families in order, so the generic name comes last.
    static const QStringList families { QStringLiteral("SF Mono"), QStringLiteral("Consolas"),
        QStringLiteral("Courier New"), QStringLiteral("monospace") };
    return families;
}

void richTextSetPixelSize(QTextCharFormat &format, int pixels)
{
    // A point size taken from the base font would win over the pixel size.
    format.clearProperty(QTextFormat::FontPointSize);
    format.setProperty(QTextFormat::FontPixelSize, pixels);
}

void richTextSetMono(QTextCharFormat &format)
{
    format.setFontFamilies(richTextMonoFamilies());
    format.setFontStyleHint(QFont::Monospace);
    format.setFontFixedPitch(true);
}

} // namespace

QTextCharFormat richTextPieceFormat(
    const DisplayPiece &piece, const QFont &baseFont, const QColor &muted, const QColor &link)
{
    QTextCharFormat format;
    format.setFont(baseFont);

    // Code shows as code only: bold, italic and strike-out do not apply to it.
    if (piece.flags & FormatFlag::inlineCode) {
        richTextSetMono(format);
        richTextSetPixelSize(format, 13);
    } else {
        if (piece.flags & FormatFlag::bold)
            format.setFontWeight(QFont::Bold);
        if (piece.flags & FormatFlag::italic)
            format.setFontItalic(true);
        if (piece.flags & FormatFlag::strikethrough)
            format.setFontStrikeOut(true);
    }

    // Applied after the flags, so decorations also reach inline code: link syntax inside code ends
    // at 12 pixels instead of 13, and a quote body makes code italic.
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
    // Sets no size, so a fence without the inline code flag keeps that of the base font.
    case TextDecoration::codeFence:
        richTextSetMono(format);
        format.setForeground(muted);
        break;
    case TextDecoration::linkText:
        format.setForeground(link);
        format.setFontUnderline(true);
        break;
    case TextDecoration::linkSyntax:
        format.setForeground(muted);
        richTextSetPixelSize(format, 12);
        break;
    }
    return format;
}

QColor richTextMutedColor(const ColorScheme &scheme)
{
    // A default-constructed QColor is invalid, which is how an unset colour is told apart.
    return scheme.onSurfaceVariant.isValid() ? scheme.onSurfaceVariant : scheme.onSurface;
}
