/*
 * Declares the C-linkage entry that registers a channel refusing every call.
 */
#pragma once

#include "tavlo_engine.h"

extern "C" void TavloBluetoothPrinterPluginRegister(TavloPluginRegistrarRef registrar);
