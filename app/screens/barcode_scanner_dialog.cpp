/*
 * Shows a camera picture and a typed field in one modal dialog and closes with the first code that
 * either delivers. Detections arrive in _onDetect and typed text in _submitManual; both end in
 * _closeWith, which keeps the code and accepts. The camera is started at the first show and
 * released in done or, at the latest, in the destructor. A reported camera error swaps the picture
 * for an error view while the typed field goes on working. Torch and camera switching fail
 * silently.
 */
#include "screens/barcode_scanner_dialog.h"
#include "widgets/tool_strip.h"

#include "services/app_translations.h"
#include "widgets/pos_icons.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The one factory shared by all dialogs, created empty at first use. As a local static it does not
// depend on the order in which other globals are set up.
BarcodeScannerDialog::ScannerFactory& scannerFactory()
{
    static BarcodeScannerDialog::ScannerFactory factory;
    return factory;
}

// The guide frame and the hint over the camera picture; it takes no clicks.
class CameraOverlay : public QWidget
{
public:
    explicit CameraOverlay(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->addStretch(1);
        auto* hint = new QLabel(tr_(QStringLiteral("scan_barcode_hint")), this);
        hint->setObjectName(QStringLiteral("scanHint"));
        hint->setStyleSheet(QStringLiteral("color: white; font-size: 12px; background: rgba(0, 0, 0, 140);"
                                           " border-radius: 6px; padding: 4px 10px;"));
        layout->addWidget(hint, 0, Qt::AlignHCenter | Qt::AlignBottom);
    }

protected:
    // The frame is 250 by 160, or smaller so that 4 pixels stay free on each side, and it is
    // centred. In an area of 440 by 320 its corner lies at (95, 80); in one only 200 wide it
    // shrinks to 192 and starts at x = 4.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(QColor(0x4C, 0xAF, 0x50), 2.5);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const QSizeF frame(std::min(250.0, width() - 8.0), std::min(160.0, height() - 8.0));
        painter.drawRoundedRect(
            QRectF(QPointF(width() - frame.width(), height() - frame.height()) / 2, frame), 12, 12);
    }
};

QToolButton* headerButton(PosIcons::Glyph glyph, const QString& tooltip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(PosIcons::icon(glyph, QColor(0xE0, 0xE0, 0xE0)));
    button->setIconSize(QSize(22, 22));
    setIconButtonTip(button, tooltip);
    button->setAutoRaise(true);
    // A click on a header button leaves the focus where it was, for instance in the field the user
    // is typing into.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

// The factory is read in the dialog's constructor, so a change reaches only dialogs created
// afterwards. An empty factory brings back the camera scanner.
void BarcodeScannerDialog::setScannerFactory(ScannerFactory factory)
{
    scannerFactory() = std::move(factory);
}

QCoro::Task<std::optional<QString>> BarcodeScannerDialog::scan(QWidget* context)
{
    co_return co_await ModalDialog::ask(new BarcodeScannerDialog(context));
}

BarcodeScannerDialog::BarcodeScannerDialog(QWidget* parent) : ModalDialog(parent)
{
    setObjectName(QStringLiteral("barcodeScannerDialog"));
    // The first brackets fetch the stored function, the second call it. The scanner has to exist
    // before the view is created and the signals are connected below.
    _scanner = scannerFactory() ? scannerFactory()() : createCameraScanner();
    setBoxRadius(16);
    setBoxWidth(440);
    box()->setMaximumHeight(560);
    boxLayout()->setContentsMargins(0, 0, 0, 0);
    boxLayout()->setSpacing(0);

    // Header.
    auto* header = new QFrame(box());
    header->setObjectName(QStringLiteral("scannerHeader"));
    // The selector names this one frame, so the background and the round corners are not passed on
    // to the labels and buttons inside it.
    header->setStyleSheet(
        QStringLiteral("QFrame#scannerHeader { background: #1F2329; border-top-left-radius: 16px;"
                       " border-top-right-radius: 16px; }"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 8, 8, 8);
    auto* scannerIcon = new QLabel(header);
    scannerIcon->setPixmap(PosIcons::icon(PosIcons::Glyph::Scanner, Qt::white).pixmap(22, 22));
    auto* title = new QLabel(tr_(QStringLiteral("barcode_or_qr_scanner")), header);
    title->setObjectName(QStringLiteral("scannerTitle"));
    setAccessibleName(title->text());
    title->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    _torchButton = headerButton(PosIcons::Glyph::TorchOff, tr_(QStringLiteral("flash_light")), header);
    _torchButton->setObjectName(QStringLiteral("torchButton"));
    auto* switchButton =
        headerButton(PosIcons::Glyph::SwitchCamera, tr_(QStringLiteral("switch_camera")), header);
    switchButton->setObjectName(QStringLiteral("switchCameraButton"));
    auto* closeButton = headerButton(PosIcons::Glyph::Close, QString(), header);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    headerRow->addWidget(scannerIcon);
    headerRow->addWidget(title, 1);
    headerRow->addWidget(_torchButton);
    headerRow->addWidget(switchButton);
    headerRow->addWidget(closeButton);
    boxLayout()->addWidget(header);

    // Camera area: the picture (or the error view) under the guide frame.
    auto* camera = new QWidget(box());
    camera->setObjectName(QStringLiteral("cameraArea"));
    camera->setAttribute(Qt::WA_StyledBackground);
    camera->setStyleSheet(QStringLiteral("QWidget#cameraArea { background: black; }"));
    camera->setFixedHeight(320);
    _cameraArea = camera;
    _cameraStack = new QStackedLayout(camera);
    // All layers are visible at once; the default mode would show only the current one and hide
    // either the picture or the guide frame.
    _cameraStack->setStackingMode(QStackedLayout::StackAll);
    auto* overlay = new CameraOverlay(camera);
    _cameraStack->addWidget(overlay);
    _cameraView = _scanner->createView(camera);
    _cameraStack->addWidget(_cameraView);
    // Puts the guide frame above the camera view, which was created after it.
    overlay->raise();
    boxLayout()->addWidget(camera, 1);

    // Typed entry.
    auto* entry = new QWidget(box());
    auto* entryRow = new QHBoxLayout(entry);
    entryRow->setContentsMargins(12, 12, 12, 12);
    _codeField = new QLineEdit(entry);
    _codeField->setObjectName(QStringLiteral("codeField"));
    _codeField->setPlaceholderText(tr_(QStringLiteral("or_type_barcode")));
    _codeField->setAccessibleName(_codeField->placeholderText());
    _codeField->setMinimumHeight(40);
    auto* ok = new QPushButton(QStringLiteral("OK"), entry);
    ok->setObjectName(QStringLiteral("okButton"));
    // Enter in the field is already connected to _submitManual, so OK must not react to the same
    // key as the default button.
    ok->setAutoDefault(false);
    ok->setMinimumHeight(40);
    ok->setStyleSheet(QStringLiteral("QPushButton { background: #2D6CDF; color: white; font-weight: bold;"
                                     " border: none; border-radius: 6px; padding: 0 18px; }"));
    entryRow->addWidget(_codeField, 1);
    entryRow->addWidget(ok);
    boxLayout()->addWidget(entry);

    connect(closeButton, &QToolButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &BarcodeScannerDialog::_submitManual);
    connect(_codeField, &QLineEdit::returnPressed, this, &BarcodeScannerDialog::_submitManual);
    // The lambdas drop the returned tasks. Nobody awaits them, so both coroutines catch failures
    // themselves.
    connect(_torchButton, &QToolButton::clicked, this, [this] { _toggleTorch(); });
    connect(switchButton, &QToolButton::clicked, this, [this] { _switchCamera(); });
    connect(_scanner.get(), &CameraScanner::detected, this, &BarcodeScannerDialog::_onDetect);
    connect(_scanner.get(), &CameraScanner::failed, this, &BarcodeScannerDialog::_showCameraError);

    // The dialog holds the focus itself, so no on-screen keyboard comes up for the field unasked.
    setFocusPolicy(Qt::StrongFocus);
}

BarcodeScannerDialog::~BarcodeScannerDialog()
{
    // Covers a dialog that is destroyed without being closed. After a normal close this is the
    // second release() on the same scanner, so a scanner has to accept being released twice.
    _releaseScanner();
    // The view may use the reader: it goes first.
    delete _cameraView;
}

void BarcodeScannerDialog::showEvent(QShowEvent* event)
{
    ModalDialog::showEvent(event);
    setFocus();
    // A dialog can be shown more than once, but the camera is to be started a single time.
    if (!_started) {
        _started = true;
        _startCamera();
    }
}

void BarcodeScannerDialog::resizeEvent(QResizeEvent* event)
{
    // 320 high, less when the window is too low for the whole box.
    const int rest = box()->sizeHint().height() - _cameraArea->height();
    _cameraArea->setFixedHeight(std::clamp(height() - 32 - rest, 120, 320));
    ModalDialog::resizeEvent(event);
}

// Both accept and reject of a QDialog come through here, so the camera is let go on each of these
// ways out, before the dialog closes.
void BarcodeScannerDialog::done(int code)
{
    _releaseScanner();
    ModalDialog::done(code);
}

void BarcodeScannerDialog::_releaseScanner()
{
    if (!_scanner)
        return;
    // Disconnecting comes first, so nothing the scanner emits while it is being released reaches a
    // closing dialog. The scanner object itself is kept, because the view may still use it.
    disconnect(_scanner.get(), nullptr, this, nullptr);
    _scanner->release();
}

// No member is touched after the await, so there is no need to test whether the dialog still
// exists.
QCoro::Task<> BarcodeScannerDialog::_startCamera()
{
    try {
        co_await _scanner->start();
    } catch (const std::exception& e) {
        // Nothing for the user: the typed field still works.
        qWarning().noquote() << "SCANNER START ERROR:" << e.what();
    }
}

void BarcodeScannerDialog::_onDetect(const QList<std::optional<QString>>& codes)
{
    // The camera may report the same code again before the dialog is gone; only the first usable
    // one counts.
    if (_handled)
        return;
    // The first entry that has text after trimming wins. From a list of nothing, "  " and " 4711 "
    // the result is "4711". If no entry is usable, _handled stays false and scanning goes on.
    for (const auto& value : codes) {
        if (!value)
            continue;
        const QString code = value->trimmed();
        if (!code.isEmpty()) {
            _handled = true;
            _closeWith(code);
            return;
        }
    }
}

void BarcodeScannerDialog::_submitManual()
{
    const QString code = _codeField->text().trimmed();
    // Blank input is ignored and the dialog stays open. _handled is not needed here, since accept
    // leads to done, which cuts off further detections.
    if (!code.isEmpty())
        _closeWith(code);
}

void BarcodeScannerDialog::_closeWith(const QString& code)
{
    _code = code;
    accept();
}

void BarcodeScannerDialog::_showCameraError(const QString& errorCode)
{
    // Only the first error is shown; later ones neither stack a second view nor change the text.
    if (_errorView)
        return;
    // Created without a parent: adding it to the camera stack below makes it a child of the camera
    // area, which then owns it.
    _errorView = new QWidget;
    _errorView->setObjectName(QStringLiteral("cameraErrorView"));
    auto* column = new QVBoxLayout(_errorView);
    column->setAlignment(Qt::AlignCenter);
    auto* icon = new QLabel(_errorView);
    icon->setPixmap(PosIcons::icon(PosIcons::Glyph::CameraOff, QColor(0xE5, 0x39, 0x35)).pixmap(48, 48));
    auto* message =
        new QLabel(tr_(QStringLiteral("camera_error")) + QStringLiteral(": ") + errorCode, _errorView);
    message->setObjectName(QStringLiteral("cameraErrorText"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignCenter);
    message->setStyleSheet(QStringLiteral("color: #D0D0D0;"));
    auto* hint = new QLabel(tr_(QStringLiteral("enter_barcode_hint")), _errorView);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(QStringLiteral("color: #9A9A9A; font-size: 11px;"));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addWidget(message);
    column->addWidget(hint);
    // In place of the camera picture, under nothing: the guide frame belongs to a working camera.
    for (int i = _cameraStack->count() - 1; i >= 0; --i)
        _cameraStack->widget(i)->hide();
    _cameraStack->addWidget(_errorView);
    _errorView->show();
    _errorView->raise();
}

QCoro::Task<> BarcodeScannerDialog::_toggleTorch()
{
    QPointer self(this);
    try {
        co_await _scanner->toggleTorch();
    } catch (const std::exception&) {
        co_return; // no camera running: the button stays as it is
    }
    if (!self)
        co_return;
    // The state is not read back from the camera. It starts as off and flips after each toggle
    // that succeeded, so a failed one must not get this far.
    _torchOn = !_torchOn;
    _paintTorch();
}

// Nothing in the dialog depends on the outcome and nothing is touched after the await, so a
// failure can be dropped and no guard for a destroyed dialog is needed.
QCoro::Task<> BarcodeScannerDialog::_switchCamera()
{
    try {
        co_await _scanner->switchCamera();
    } catch (const std::exception&) {
    }
}

void BarcodeScannerDialog::_paintTorch()
{
    // The grey for off is the one headerButton uses, so the button returns to its first look when
    // the torch goes out.
    _torchButton->setIcon(_torchOn ? PosIcons::icon(PosIcons::Glyph::TorchOn, QColor(0xFF, 0xC1, 0x07))
                                   : PosIcons::icon(PosIcons::Glyph::TorchOff, QColor(0xE0, 0xE0, 0xE0)));
    _torchButton->setProperty("torchOn", _torchOn);
}
