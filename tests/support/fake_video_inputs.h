#pragma once

#include "presentation/widgets/attachments/video_input_availability.h"

// The cameras plugged in, as the test says: none until it plugs one in.
class FakeVideoInputs : public VideoInputAvailability
{
public:
    explicit FakeVideoInputs(int plugged = 0)
        : count(plugged)
    {
    }

    bool hasVideoInput() const override { return count > 0; }

    int count = 0;
};
