#pragma once

#include "presentation/screens/calls/soundboard_management/editor/soundboard_requirements.h"

#include <QFrame>

class QLabel;

// "Требования к звуку": one chip per limit, marked when the picked file or
// the fragment breaks it. Takes no space without limits or items.
class SoundboardRequirementsPanel : public QFrame
{
    Q_OBJECT
public:
    explicit SoundboardRequirementsPanel(QWidget *parent = nullptr);

    void setInputs(const SoundRequirementInputs &inputs);
    const QList<SoundRequirementItem> &items() const { return _items; }
    // The chips' object names: "sound_requirement_<id>_ok" or "_error".
    QStringList chipNames() const;

private:
    QList<SoundRequirementItem> _items;
    QWidget *_chips = nullptr;
};
