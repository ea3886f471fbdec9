#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class ChipFlowLayout;

// The tag icons as small labelled options ("Нет" first), the selected one in
// the tag's colour. Tapping an option reports its key, the selected one too.
class TagIconSelector : public QWidget
{
    Q_OBJECT
public:
    using SelectAction = std::function<void(const QString &)>;

    struct Option
    {
        QString key;
        QString label;
    };

    TagIconSelector(QString selectedKey, QString colorText, SelectAction onSelect, QWidget *parent = nullptr);

    static const QList<Option> &options();
    // The tag colour leniently, or the accent "#5865F2" without a colour.
    static QColor accentFor(const QString &colorText);

    void setSelection(const QString &selectedKey, const QString &colorText);
    // The option widget of a key, or null.
    QWidget *optionFor(const QString &key) const;

private:
    void rebuild();

    QString _selectedKey;
    QString _colorText;
    SelectAction _onSelect;
    ChipFlowLayout *_flow = nullptr;
    QList<QWidget *> _options;
};
