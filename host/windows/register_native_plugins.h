#pragma once

#include "tavlo_engine.h"

// Loads each native plug-in from the data folder and hands it the registrar the engine gives for
// its name.
void RegisterNativePlugins(TavloEngineRef engine);
