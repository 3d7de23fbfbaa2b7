// The table of output drivers. Device selection reads it; nothing else knows which drivers exist.
#include "outputs/output.h"

namespace vbass {

const std::vector<OutputDriver>& outputDrivers() {
    static const std::vector<OutputDriver> drivers{kPipewireDriver, kPulseDriver, kAlsaDriver};
    return drivers;
}

} // namespace vbass
