#pragma once

#include "presentation/widgets/common/app_bar_page.h"

#include <QAbstractButton>

class AppearanceProvider;
class ChatSettingsProvider;
class QLabel;

// One choice of the appearance page: icon, title, an optional second line;
// the selected one is tinted, drawn in the primary colour and ticked.
class AppearanceOptionTile : public QAbstractButton
{
    Q_OBJECT
public:
    AppearanceOptionTile(QString icon, QString title, QString subtitle, QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return _selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _icon;
    QString _subtitle;
    bool _selected = false;
};

// "Внешний вид": theme mode, chat text size with a live preview, and what
// Enter does in the message input. Every choice takes effect and is stored
// at once.
class AppearanceSettingsScreen : public AppBarPage
{
    Q_OBJECT
public:
    AppearanceSettingsScreen(AppearanceProvider &appearance, ChatSettingsProvider &chat, QWidget *parent = nullptr);

    // The tile titled `title`, or null.
    AppearanceOptionTile *tile(const QString &title) const;
    QList<QLabel *> previewTexts() const { return _previewTexts; }

private:
    void refresh();

    AppearanceProvider &_appearance;
    ChatSettingsProvider &_chat;
    QList<AppearanceOptionTile *> _tiles;
    QList<QLabel *> _previewTexts;
    QWidget *_preview = nullptr;
};
