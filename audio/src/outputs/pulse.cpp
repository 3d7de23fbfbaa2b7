// PulseAudio output (not written yet: offers no device and opens nothing).
#include "outputs/output.h"

namespace vbass {

namespace {

std::vector<OutputDevice> listPulse() { return {}; }

std::unique_ptr<Output> openPulse(const std::string&, OutputFormat&, const OutputParams&, int* error) {
    *error = BASS_ERROR_DRIVER;
    return nullptr;
}

} // namespace

const OutputDriver kPulseDriver{"pulse", &listPulse, &openPulse};

} // namespace vbass
