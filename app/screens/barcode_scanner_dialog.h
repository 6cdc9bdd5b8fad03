#pragma once

#include "widgets/camera_scanner.h"
#include "widgets/modal_dialog.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QStackedLayout;
class QToolButton;

// Yields one barcode or QR code, read by the camera or typed into the dialog's field. The callers
// decide what the code means; the dialog only trims it.
class BarcodeScannerDialog : public ModalDialog
{
    Q_OBJECT
public:
    // Shows the dialog over `context`'s window and ends it with `context`. Yields the trimmed,
    // non-empty code, or none when the dialog is closed without one (×, a click outside, Escape).
    static QCoro::Task<std::optional<QString>> scan(QWidget* context);
    // What the dialog closes with when accepted.
    std::optional<QString> answer() const { return _code; }

    using ScannerFactory = std::function<std::unique_ptr<CameraScanner>()>;
    // Which camera reader new dialogs use; an empty factory restores the platform's own.
    static void setScannerFactory(ScannerFactory factory);

    explicit BarcodeScannerDialog(QWidget* parent);
    ~BarcodeScannerDialog() override;

    void done(int code) override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _onDetect(const QList<std::optional<QString>>& codes);
    void _submitManual();
    void _closeWith(const QString& code);
    void _showCameraError(const QString& errorCode);
    void _releaseScanner();
    QCoro::Task<> _startCamera();
    QCoro::Task<> _toggleTorch();
    QCoro::Task<> _switchCamera();
    void _paintTorch();

    std::unique_ptr<CameraScanner> _scanner;
    QWidget* _cameraArea;
    QStackedLayout* _cameraStack;
    QPointer<QWidget> _cameraView;
    QWidget* _errorView = nullptr;
    QToolButton* _torchButton;
    QLineEdit* _codeField;
    bool _handled = false;
    bool _torchOn = false;
    bool _started = false;
    std::optional<QString> _code;
};
