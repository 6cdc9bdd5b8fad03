/*
 * Builds a frameless window that covers its parent's window, dims it and centres a rounded box for
 * the content. Showing it picks the host window and installs an event filter there, so later moves
 * and resizes of the host are followed. Each new geometry reaches resizeEvent, which refits the
 * box. Clicks on the dimmed area and Escape end in reject(), whose finished signal showModal turns
 * into the awaited code.
 */
#include "widgets/modal_dialog.h"

#include <QCoro/QCoroSignal>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// Carries the outcome of one dialog to its awaiting opener; owned by the opener's coroutine so it
// outlives the dialog.
class DialogOutcome : public QObject
{
    Q_OBJECT
signals:
    void done(int code);
};

} // namespace

ModalDialog::ModalDialog(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    // Without a translucent window the half-transparent fill in paintEvent could not let the
    // parent show through.
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    auto* outer = new QGridLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    _box = new QFrame(this);
    _box->setObjectName(QStringLiteral("modalBox"));
    _box->setAttribute(Qt::WA_StyledBackground);
    setBoxRadius(12);
    auto* shadow = new QGraphicsDropShadowEffect(_box);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 6);
    shadow->setColor(QColor(0, 0, 0, 90));
    _box->setGraphicsEffect(shadow);
    _boxLayout = new QVBoxLayout(_box);
    _boxLayout->setContentsMargins(24, 20, 24, 16);
    _boxLayout->setSpacing(12);
    outer->addWidget(_box, 0, 0, Qt::AlignCenter);
}

QCoro::Task<int> ModalDialog::showModal(ModalDialog* dialog)
{
    auto outcome = std::make_unique<DialogOutcome>();
    DialogOutcome* target = outcome.get();
    connect(dialog, &QDialog::finished, target, &DialogOutcome::done);
    // destroyed carries no result code, so the lambda supplies Rejected; with target as context,
    // the connection ends along with the outcome.
    connect(dialog, &QObject::destroyed, target, [target] { emit target->done(QDialog::Rejected); });
    dialog->open();
    const int code = co_await qCoro(target, &DialogOutcome::done);
    co_return code;
}

QLabel* ModalDialog::setTitle(const QString& text)
{
    // Created on first use and inserted at index 0, so the title stays on top even when content
    // was added earlier; later calls only change its text.
    if (!_title) {
        _title = new QLabel(_box);
        _title->setObjectName(QStringLiteral("dialogTitle"));
        _title->setProperty("role", QStringLiteral("title"));
        _title->setTextFormat(Qt::PlainText);
        _title->setWordWrap(true);
        _boxLayout->insertWidget(0, _title);
    }
    _title->setText(text);
    return _title;
}

QPushButton* ModalDialog::addAction(const QString& text, bool primary)
{
    // The row joins the column at the first call, so content added to the box layout after that
    // lands below the buttons. The leading stretch pushes them to the right.
    if (!_actions) {
        _actions = new QHBoxLayout;
        _actions->setSpacing(8);
        _actions->addStretch(1);
        _boxLayout->addLayout(_actions);
    }
    auto* button = new QPushButton(text, _box);
    // A focused auto-default button would press itself on Enter before the key reached
    // keyPressEvent.
    button->setAutoDefault(false);
    button->setMinimumHeight(36);
    if (primary)
        button->setProperty("role", QStringLiteral("primary"));
    _actions->addWidget(button);
    return button;
}

void ModalDialog::setBoxRadius(int radius)
{
    // Replaces the box's whole style sheet; the selector relies on the object name set in the
    // constructor.
    _box->setStyleSheet(
        QStringLiteral("QFrame#modalBox { background: palette(window); border-radius: %1px; }").arg(radius));
}

void ModalDialog::setBoxWidth(int width)
{
    _boxWidth = width;
    _box->setFixedWidth(width);
}

void ModalDialog::resizeEvent(QResizeEvent* event)
{
    // 32 is the outer layout's two 16-pixel margins. With a wanted width of 400, a 360-pixel
    // window gives 328 and a 600-pixel one gives 400 again.
    if (_boxWidth > 0)
        _box->setFixedWidth(std::max(0, std::min(_boxWidth, width() - 32)));
    QDialog::resizeEvent(event);
}

void ModalDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 138));
}

bool ModalDialog::onBackground(const QPoint& position) const
{
    // The box is a direct child, so its geometry and the mouse position share the dialog's
    // coordinates.
    return !_box->geometry().contains(position);
}

void ModalDialog::mousePressEvent(QMouseEvent* event)
{
    _pressOnBackground = event->button() == Qt::LeftButton && onBackground(event->position().toPoint());
    QDialog::mousePressEvent(event);
}

void ModalDialog::mouseReleaseEvent(QMouseEvent* event)
{
    // Press and release both on the background: a drag that starts in the box closes nothing.
    const bool close =
        _pressOnBackground && event->button() == Qt::LeftButton && onBackground(event->position().toPoint());
    _pressOnBackground = false;
    if (close && _dismissible) {
        reject();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}

void ModalDialog::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        // Handled here because QDialog would reject on Escape whatever _dismissible says.
        if (_dismissible)
            reject();
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void ModalDialog::showEvent(QShowEvent* event)
{
    QWidget* host = parentWidget() ? parentWidget()->window() : nullptr;
    // A repeated show keeps the existing filter; a changed host moves it.
    if (host != _watched) {
        if (_watched)
            _watched->removeEventFilter(this);
        _watched = host;
        if (_watched)
            _watched->installEventFilter(this);
    }
    coverParentWindow();
    QDialog::showEvent(event);
}

bool ModalDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _watched && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        coverParentWindow();
    return QDialog::eventFilter(watched, event);
}

void ModalDialog::coverParentWindow()
{
    if (!_watched) {
        resize(sizeHint());
        return;
    }
    // mapToGlobal yields the host's content origin, without its title bar, in the screen
    // coordinates a top-level window needs.
    setGeometry(QRect(_watched->mapToGlobal(QPoint(0, 0)), _watched->size()));
}

#include "modal_dialog.moc"
