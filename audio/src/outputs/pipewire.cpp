// PipeWire output (not written yet: offers no device and opens nothing).
#include "outputs/output.h"

namespace vbass {

namespace {

std::vector<OutputDevice> listPipewire() { return {}; }

std::unique_ptr<Output> openPipewire(const std::string&, OutputFormat&, const OutputParams&, int* error) {
    *error = BASS_ERROR_DRIVER;
    return nullptr;
}

} // namespace

const OutputDriver kPipewireDriver{"pipewire", &listPipewire, &openPipewire};

} // namespace vbass
