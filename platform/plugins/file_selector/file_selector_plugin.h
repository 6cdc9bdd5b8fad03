#pragma once

#include "tavlo_engine.h"

#ifdef __cplusplus
#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>

namespace tavlo::platform::file_selector {
// The answers of the channel "tavlo/file_selector", for tests that install it without an engine.
QCoro::Task<QVariant> handle(QString method, QVariantMap args);
} // namespace tavlo::platform::file_selector

extern "C" {
#endif

void TavloFileSelectorPluginRegister(TavloPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
