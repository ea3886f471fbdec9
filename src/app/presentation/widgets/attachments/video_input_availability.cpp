#include "presentation/widgets/attachments/video_input_availability.h"

#include <QCameraDevice>
#include <QMediaDevices>

namespace {

class SystemVideoInputAvailability final : public VideoInputAvailability
{
public:
    bool hasVideoInput() const override { return !QMediaDevices::videoInputs().isEmpty(); }
};

} // namespace

std::shared_ptr<VideoInputAvailability> VideoInputAvailability::system()
{
    return std::make_shared<SystemVideoInputAvailability>();
}
