/*
 * Supplies a scanner without a camera: its view is an empty widget, release() has nothing to stop,
 * and the other operations fail with StateError.
 */
#include "widgets/camera_scanner.h"

#include "services/errors.h"

#include <QWidget>

namespace {

class UnavailableCameraScanner : public CameraScanner
{
public:
    QWidget* createView(QWidget* parent) override { return new QWidget(parent); }

    QCoro::Task<> start() override
    {
        // The co_return below is never reached, but makes this a coroutine, so the error surfaces
        // when the task is awaited.
        throw StateError(QStringLiteral("no camera barcode scanner on this platform"));
        co_return;
    }

    QCoro::Task<> toggleTorch() override
    {
        throw StateError(QStringLiteral("no camera running"));
        co_return;
    }

    QCoro::Task<> switchCamera() override
    {
        throw StateError(QStringLiteral("no camera running"));
        co_return;
    }

    void release() override {}
};

} // namespace

std::unique_ptr<CameraScanner> createCameraScanner()
{
    return std::make_unique<UnavailableCameraScanner>();
}
