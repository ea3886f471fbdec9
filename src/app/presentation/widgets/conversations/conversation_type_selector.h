#pragma once

#include <QWidget>

#include <functional>

class QLabel;

// One of the two cards of the public-or-private choice.
class ConversationTypeCard : public QWidget
{
    Q_OBJECT
public:
    ConversationTypeCard(QString title, QString description, QString iconName, QWidget *parent = nullptr);

    QString title() const { return _title; }
    QString description() const { return _description; }
    void setSelected(bool selected);
    bool isSelected() const { return _selected; }
    QColor borderColor() const;
    int borderWidth() const { return _selected ? 2 : 1; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QFont titleFont() const;
    QFont descriptionFont() const;
    // The description on at most two lines, the second cut with an ellipsis.
    QStringList descriptionLines(int width) const;

    QString _title;
    QString _description;
    QString _iconName;
    bool _selected = false;
};

// The public-or-private choice of the conversation forms. It keeps no choice
// of its own: a tap reports the card's value (even the one already shown) and
// the form shows it back through setPublic.
class ConversationTypeSelector : public QWidget
{
    Q_OBJECT
public:
    static inline const QColor kAccent = QColor(0x2B, 0xA9, 0xB3);

    explicit ConversationTypeSelector(bool isPublic, std::function<void(bool)> onChanged, QWidget *parent = nullptr);

    void setPublic(bool isPublic);
    bool isPublicShown() const;

    QLabel *heading() const { return _heading; }
    ConversationTypeCard *publicCard() const { return _public; }
    ConversationTypeCard *privateCard() const { return _private; }

private:
    std::function<void(bool)> _onChanged;
    QLabel *_heading = nullptr;
    ConversationTypeCard *_public = nullptr;
    ConversationTypeCard *_private = nullptr;
};
