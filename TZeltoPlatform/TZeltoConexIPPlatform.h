// The system side of an IP endpoint and of the server's stop event, chosen once for the build so
// that TZeltoConexIP and TZeltoConexIPServer stay portable.
#pragma once

#include "Linux/TZeltoConexIP_Linux.h"
#include "Linux/TZeltoStopEvent_Linux.h"

using TZeltoConexIPPlatform = TZeltoConexIP_Linux;
using TZeltoStopEvent = TZeltoStopEvent_Linux;
