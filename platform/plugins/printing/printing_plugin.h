#pragma once

#include "tavlo_engine.h"

#ifdef __cplusplus
#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>

namespace tavlo::platform::printing {
// The answers of the channel "tavlo/printing", for tests that install it without an engine.
QCoro::Task<QVariant> handle(QString method, QVariantMap args);
} // namespace tavlo::platform::printing

extern "C" {
#endif

void TavloPrintingPluginRegister(TavloPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
