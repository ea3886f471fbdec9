#pragma once

#include "domain/entities/bot_account.h"
#include "presentation/widgets/common/app_bar_page.h"

#include <QList>
#include <QString>

#include <optional>

class AppButton;
class IntegrationWebhooksProvider;
class QCheckBox;
class QLabel;
class QToolButton;
class QVBoxLayout;

// A credential the server hands out once, shown on a page that cannot be left
// by accident: masked by default and whenever the application is not in the
// foreground, copied only on request, kept in memory only while shown.
class SecretRevealPage : public AppBarPage
{
    Q_OBJECT
public:
    static constexpr int kBullets = 32;

    struct Field
    {
        QString label;
        QString value;
        bool hasToggle = true;
        bool wideBullets = false;
        QString copiedNotice;
        bool revealed = false;
        bool copied = false;
        QLabel *valueLabel = nullptr;
        QToolButton *eye = nullptr;
        QToolButton *copy = nullptr;
    };

    ~SecretRevealPage() override;

    bool isObscured() const { return _obscured; }
    // What the field shows now: the value or 32 bullets.
    QString shownValue(int field) const;
    bool isRevealed(int field) const { return _fields.at(field).revealed; }
    bool isCopied(int field) const { return _fields.at(field).copied; }
    int fieldCount() const { return int(_fields.size()); }
    const QString &fieldLabel(int field) const { return _fields.at(field).label; }
    QToolButton *eyeButton(int field) const { return _fields.at(field).eye; }
    QToolButton *copyButton(int field) const { return _fields.at(field).copy; }
    void toggleReveal(int field);
    void copyField(int field);
    QCheckBox *savedBox() const { return _saved; }
    AppButton *doneButton() const { return _done; }
    QLabel *headline() const { return _headline; }

    // Every attempt to leave (back key, back gesture) comes here: closes when
    // the saved box is ticked, otherwise asks first.
    void requestLeave();

protected:
    SecretRevealPage(const QString &title, QWidget *parent);
    QVBoxLayout *column() const { return _column; }
    void addHeadline(const QString &text);
    void addBox(const QString &text, const QColor &color, const QString &iconName, bool monospace = false);
    int addField(Field field);
    void addControls(const QString &savedText, const QString &leaveTitle, const QString &leaveText);
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setObscured(bool obscured);
    void refreshField(int field);
    void close();

    QVBoxLayout *_column = nullptr;
    QLabel *_headline = nullptr;
    QList<Field> _fields;
    QCheckBox *_saved = nullptr;
    AppButton *_done = nullptr;
    QString _leaveTitle;
    QString _leaveText;
    bool _obscured = false;
    bool _asking = false;
};

// A bot's API token, and for a new webhook bot its signing secret.
class BotTokenRevealScreen : public SecretRevealPage
{
    Q_OBJECT
public:
    BotTokenRevealScreen(QString botName, QString token, std::optional<QString> webhookSigningSecret,
        std::optional<BotEventDeliveryMode> mode, bool isRotation, QWidget *parent = nullptr);
    bool hasMissingSecretHint() const { return _missingHint; }

private:
    bool _missingHint = false;
};

// An incoming webhook's address and signing secret, with a test send.
class SecretRevealScreen : public SecretRevealPage
{
    Q_OBJECT
public:
    struct Values
    {
        QString webhookName;
        QString webhookUrl;
        QString signingSecret;
        QString webhookId;
        QString spaceId;
        QString channelName; // empty after a rotation
        bool isRotation = false;
        bool requireSignature = true;
    };
    SecretRevealScreen(Values values, IntegrationWebhooksProvider *webhooks, QWidget *parent = nullptr);
    AppButton *testButton() const { return _test; }
    bool isTesting() const { return _testing; }

private:
    void handleTest();

    IntegrationWebhooksProvider *_webhooks = nullptr;
    QString _webhookId;
    QString _spaceId;
    QString _channelName;
    AppButton *_test = nullptr;
    bool _testing = false;
};

// An outgoing webhook's signing secret.
class OutgoingSecretRevealScreen : public SecretRevealPage
{
    Q_OBJECT
public:
    OutgoingSecretRevealScreen(
        const QString &webhookName, const QString &signingSecret, bool isRotation, QWidget *parent = nullptr);
};
