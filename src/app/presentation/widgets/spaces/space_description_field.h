#pragma once

#include "core/utils/validators.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPlainTextEdit;

// The multi-line description input of the space forms: up to four visible
// lines, Enter breaks the line, and the validator's message under it with a
// red border while the text is invalid.
class SpaceDescriptionField : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kVisibleLines = 4;
    static inline const QString kHint = QStringLiteral("Описание пространства (необязательно)");

    explicit SpaceDescriptionField(Validators::Validator validator, QWidget *parent = nullptr);

    QPlainTextEdit *editor() const { return _edit; }
    QLabel *messageLabel() const { return _message; }
    QString text() const;
    void setText(const QString &text);
    void setInputEnabled(bool enabled);

    bool validate();
    std::optional<QString> errorText() const { return _error; }

signals:
    void textChanged();

private:
    void refreshBorder();

    QPlainTextEdit *_edit = nullptr;
    QLabel *_message = nullptr;
    Validators::Validator _validator;
    std::optional<QString> _error;
};
