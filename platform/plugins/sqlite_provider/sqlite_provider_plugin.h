/*
 * Declares the entry point that sets the "tavlo/sqlite" channel handler through a registrar.
 */
#pragma once

#include "tavlo_engine.h"

extern "C" void TavloSqliteProviderPluginRegister(TavloPluginRegistrarRef registrar);
