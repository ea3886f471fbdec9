#pragma once

#include <QPushButton>

// Push button in one of the theme's looks. The look itself lives in the
// application style sheet; this class only selects it and keeps a themed icon.
class AppButton : public QPushButton
{
    Q_OBJECT
public:
    enum class Variant { filled, text, outlined };

    explicit AppButton(const QString &text = {}, Variant variant = Variant::filled, QWidget *parent = nullptr);

    Variant variant() const { return _variant; }
    void setVariant(Variant variant);

    // Error-coloured look for actions that delete or cannot be undone.
    bool isDestructive() const { return _destructive; }
    void setDestructive(bool destructive);

    // An icon of the theme assets before the label, in the label's colour.
    void setIconName(const QString &name);
    QString iconName() const { return _iconName; }

    // The colour of the label and icon for the current theme.
    QColor contentColor() const;

private:
    void refreshIcon();

    Variant _variant = Variant::filled;
    bool _destructive = false;
    QString _iconName;
};
