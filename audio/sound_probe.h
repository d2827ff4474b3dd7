// Whether SDL can open a sound device with the driver it would use now.
#pragma once

#include <string>

namespace corvina {

// Opens and closes an SDL audio device. False, with SDL's reason in `reason`, when none opens.
bool SoundDeviceAvailable(std::string* reason);

}  // namespace corvina
