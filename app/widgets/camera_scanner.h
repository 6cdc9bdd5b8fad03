#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QWidget;

// A camera barcode reader. One report may carry several codes, each with a text value that may be
// missing. Start, torch and camera switch throw when the camera cannot do them.
class CameraScanner : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The camera picture, covering `parent`.
    virtual QWidget* createView(QWidget* parent) = 0;
    virtual QCoro::Task<> start() = 0;
    virtual QCoro::Task<> toggleTorch() = 0;
    virtual QCoro::Task<> switchCamera() = 0;
    // Stops the camera and the reports; nothing is reported afterwards.
    virtual void release() = 0;

signals:
    void detected(QList<std::optional<QString>> codes);
    // The camera reported a start error (no camera, no permission): shown in place of the picture.
    void failed(QString errorCode);
};

// This platform's camera reader. There is no camera component for the desktop build: its start
// fails before it reports anything, so the picture stays dark and codes are typed.
std::unique_ptr<CameraScanner> createCameraScanner();
