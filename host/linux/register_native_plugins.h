/*
 * Declares the call that registers the native plug-ins with an engine.
 */
#pragma once

#include "tavlo_engine.h"

void RegisterNativePlugins(TavloEngineRef engine);
