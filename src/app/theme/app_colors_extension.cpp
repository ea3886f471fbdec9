/*
 * Supplies the light and dark values of the application's own colour roles, and interpolates and
 * compares them. Both lerp and operator== walk the table from roles(), so a colour left out of it
 * would come out of lerp invalid and go unnoticed in comparisons. The virtual lerpExtension and
 * clone wrap the same results for callers that hold only the base type.
 */
#include "theme/app_colors_extension.h"

#include "theme/color_scheme.h"

AppColorsExtension AppColorsExtension::light()
{
    AppColorsExtension e;
    e.inlineCodeBackground = QColor::fromRgba(0xFFF0F1F3);
    e.codeBlockBackground = QColor::fromRgba(0xFFF6F8FA);
    e.inlineCodeText = QColor::fromRgba(0xFFE83E8C);
    e.quoteBorder = QColor::fromRgba(0xFFDCDEE3);
    e.quoteBackground = QColor::fromRgba(0xFFFAFBFC);
    e.linkColor = QColor::fromRgba(0xFF17747C);
    e.accentBackground = QColor::fromRgba(0xFFE8F8FA);
    e.textSecondary = QColor::fromRgba(0xFF6D6F78);
    e.surfaceMuted = QColor::fromRgba(0xFFF2F3F5);
    e.controlBackground = QColor::fromRgba(0xFFE3E5E8);
    return e;
}

AppColorsExtension AppColorsExtension::dark()
{
    AppColorsExtension e;
    e.inlineCodeBackground = QColor::fromRgba(0xFF2F3136);
    e.codeBlockBackground = QColor::fromRgba(0xFF2F3136);
    e.inlineCodeText = QColor::fromRgba(0xFFFF7EB6);
    e.quoteBorder = QColor::fromRgba(0xFF4E5058);
    e.quoteBackground = QColor::fromRgba(0xFF2F3136);
    e.linkColor = QColor::fromRgba(0xFF5DC1CB);
    e.accentBackground = QColor::fromRgba(0xFF1A3A3D);
    e.textSecondary = QColor::fromRgba(0xFF949BA4);
    e.surfaceMuted = QColor::fromRgba(0xFF2B2D31);
    e.controlBackground = QColor::fromRgba(0xFF383A40);
    return e;
}

// Pointers to members let one loop serve every colour. The length is part of the type: with too
// few entries the rest would be null member pointers, which the loops would then dereference.
const std::array<QColor AppColorsExtension::*, 10> &AppColorsExtension::roles()
{
    static const std::array<QColor AppColorsExtension::*, 10> list = {
        &AppColorsExtension::inlineCodeBackground,
        &AppColorsExtension::codeBlockBackground,
        &AppColorsExtension::inlineCodeText,
        &AppColorsExtension::quoteBorder,
        &AppColorsExtension::quoteBackground,
        &AppColorsExtension::linkColor,
        &AppColorsExtension::accentBackground,
        &AppColorsExtension::textSecondary,
        &AppColorsExtension::surfaceMuted,
        &AppColorsExtension::controlBackground,
    };
    return list;
}

AppColorsExtension AppColorsExtension::lerp(const ThemeExtension &other, double t) const
{
    // Casting the address gives null for a foreign kind, where a reference cast would throw.
    const auto *target = dynamic_cast<const AppColorsExtension *>(&other);
    if (!target)
        return *this;
    AppColorsExtension result;
    for (auto role : roles())
        result.*role = lerpColor(this->*role, target->*role, t);
    return result;
}

std::unique_ptr<ThemeExtension> AppColorsExtension::clone() const
{
    return std::make_unique<AppColorsExtension>(*this);
}

std::unique_ptr<ThemeExtension> AppColorsExtension::lerpExtension(const ThemeExtension &other, double t) const
{
    return std::make_unique<AppColorsExtension>(lerp(other, t));
}

bool AppColorsExtension::operator==(const AppColorsExtension &other) const
{
    for (auto role : roles()) {
        // Compares 8-bit ARGB values, so colours stored in different specs, such as HSV and RGB,
        // match when they render the same.
        if ((this->*role).rgba() != (other.*role).rgba())
            return false;
    }
    return true;
}
