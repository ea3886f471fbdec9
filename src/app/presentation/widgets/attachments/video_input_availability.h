#pragma once

#include <memory>

// Whether a camera is plugged in to take a photo with. Tests give their own
// answer; the machine's devices must not decide what a test sees.
class VideoInputAvailability
{
public:
    virtual ~VideoInputAvailability() = default;

    virtual bool hasVideoInput() const = 0;

    // The desktop's video inputs, asked afresh each time, so a camera plugged
    // in or out counts at the next question.
    static std::shared_ptr<VideoInputAvailability> system();
};
