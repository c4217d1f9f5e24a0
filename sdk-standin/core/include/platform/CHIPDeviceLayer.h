// Umbrella header of the device layer, as the SDK offers it.
#pragma once

#include <platform/ConnectivityManager.h>
#include <platform/PlatformManager.h>
#include <system/SystemLayer.h>
