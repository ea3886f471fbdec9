#include "presentation/widgets/attachments/video_input_availability.h"

#include "media/media_module.h"

#include <exception>

namespace {

class SystemVideoInputAvailability final : public VideoInputAvailability
{
public:
    // Asked when the attach menu opens; Qt Multimedia comes with the media module.
    bool hasVideoInput() const override
    {
        try {
            return media_module::functions().hasVideoInput();
        } catch (const std::exception &) {
            return false;
        }
    }
};

} // namespace

std::shared_ptr<VideoInputAvailability> VideoInputAvailability::system()
{
    return std::make_shared<SystemVideoInputAvailability>();
}
