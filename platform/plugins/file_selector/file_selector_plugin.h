#pragma once

#include "tavlo_engine.h"

extern "C" void TavloFileSelectorPluginRegister(TavloPluginRegistrarRef registrar);
