#pragma once

#include "tavlo_engine.h"

extern "C" void TavloPrintingPluginRegister(TavloPluginRegistrarRef registrar);
