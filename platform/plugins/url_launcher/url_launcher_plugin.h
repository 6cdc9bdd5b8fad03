/*
 * Declares the entry point that sets the "tavlo/url_launcher" channel handler through a registrar.
 */
#pragma once

#include "tavlo_engine.h"

extern "C" void TavloUrlLauncherPluginRegister(TavloPluginRegistrarRef registrar);
