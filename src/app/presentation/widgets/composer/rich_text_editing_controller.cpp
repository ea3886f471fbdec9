#include "presentation/widgets/composer/rich_text_editing_controller.h"

// Placeholder until the flag logic lands: plain text in, plain text out.

RichTextEditingController::RichTextEditingController(QObject *parent)
    : QObject(parent)
{
}

RichTextEditingController::~RichTextEditingController() = default;

void RichTextEditingController::setValue(EditorValue value)
{
    if (value == _value)
        return;
    if (value.text != _value.text)
        adjustFormatsForEdit(_value.text, value.text);
    _value = std::move(value);
    emit changed();
}

void RichTextEditingController::toggleFormat(int)
{
}

bool RichTextEditingController::isFormatActive(int) const
{
    return false;
}

QString RichTextEditingController::toMarkdown() const
{
    return _value.text;
}

void RichTextEditingController::loadFromMarkdown(const QString &markdown)
{
    _formats = QList<int>(markdown.size(), 0);
    _pendingFormats = 0;
    setValue({ markdown, EditorSelection::collapsed(static_cast<int>(markdown.size())), 0 });
}

void RichTextEditingController::clear()
{
    _formats.clear();
    _pendingFormats = 0;
    setValue({ QString(), EditorSelection::collapsed(0), 0 });
}

QList<DisplayPiece> RichTextEditingController::displayPieces() const
{
    if (_value.text.isEmpty())
        return {};
    return { DisplayPiece { 0, static_cast<int>(_value.text.size()) } };
}

void RichTextEditingController::adjustFormatsForEdit(const QString &, const QString &newText)
{
    _cachedMarkdown.reset();
    _formats = QList<int>(newText.size(), 0);
}

void RichTextEditingController::syncFormatsLength() const
{
    _formats.resize(_value.text.size());
}
