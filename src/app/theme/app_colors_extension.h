#pragma once

#include <QColor>

#include <array>
#include <memory>

// Base of the application's additions to a theme. Interpolation between two
// extensions only makes sense for the same kind; a foreign one is ignored.
class ThemeExtension
{
public:
    virtual ~ThemeExtension() = default;
    virtual std::unique_ptr<ThemeExtension> clone() const = 0;
    virtual std::unique_ptr<ThemeExtension> lerpExtension(const ThemeExtension &other, double t) const = 0;
};

// The application's own colour roles, read by every view through appColors().
class AppColorsExtension final : public ThemeExtension
{
public:
    QColor inlineCodeBackground;
    QColor codeBlockBackground;
    QColor inlineCodeText;
    QColor quoteBorder;
    QColor quoteBackground;
    QColor linkColor;
    QColor accentBackground;
    QColor textSecondary;
    QColor surfaceMuted;
    QColor controlBackground;

    static AppColorsExtension light();
    static AppColorsExtension dark();

    // The ten roles in their documented order.
    static const std::array<QColor AppColorsExtension::*, 10> &roles();

    // Colours moved from this extension's towards `other`'s by t; a different
    // kind of extension yields this one unchanged.
    AppColorsExtension lerp(const ThemeExtension &other, double t) const;

    std::unique_ptr<ThemeExtension> clone() const override;
    std::unique_ptr<ThemeExtension> lerpExtension(const ThemeExtension &other, double t) const override;

    bool operator==(const AppColorsExtension &other) const;
};
