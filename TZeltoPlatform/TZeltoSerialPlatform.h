// The system side of a serial port, chosen once for the build so that TZeltoSerial stays portable.
#pragma once

#include "Linux/TZeltoSerial_Linux.h"

using TZeltoSerialPlatform = TZeltoSerial_Linux;
