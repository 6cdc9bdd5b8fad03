#include "widgets/modal_dialog.h"

#include "widgets/double_click_tail.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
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

// The dialogs open now, oldest first.
QList<ModalDialog*>& openDialogs()
{
    static QList<ModalDialog*> dialogs;
    return dialogs;
}

bool isUnder(const QObject* object, const QObject* ancestor)
{
    for (; object; object = object->parent())
        if (object == ancestor)
            return true;
    return false;
}

// The widget a dialog for `anchor` goes into: the newest dialog open over its window, else the
// window itself.
QWidget* hostFor(QWidget* anchor)
{
    QWidget* window = anchor->window();
    if (ModalDialog* top = ModalDialog::openOver(window))
        return top;
    return window;
}

} // namespace

ModalDialog::ModalDialog(QWidget* parent)
    : QDialog(parent ? hostFor(parent) : nullptr, Qt::Dialog | Qt::FramelessWindowHint), _anchor(parent),
      _overlay(parent != nullptr)
{
    if (_overlay) {
        // A QDialog makes itself a window whatever type it is given: it becomes a plain child here.
        setWindowFlags(Qt::Widget);
        connect(parent, &QObject::destroyed, this, &ModalDialog::_anchorDestroyed);
        // Before the dialog's own controls are made: one that takes the focus as it is made takes
        // it from the window at once.
        _previousFocus = parentWidget()->window()->focusWidget();
    } else {
        setAttribute(Qt::WA_TranslucentBackground);
    }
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
    if (!_title) {
        _title = new QLabel(_box);
        _title->setObjectName(QStringLiteral("dialogTitle"));
        _title->setProperty("role", QStringLiteral("title"));
        _title->setTextFormat(Qt::PlainText);
        _title->setWordWrap(true);
        _boxLayout->insertWidget(0, _title);
    }
    _title->setText(text);
    // A dialog inside the window is named by its title for screen readers, as a window would be.
    setWindowTitle(text);
    setAccessibleName(text);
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

void ModalDialog::reject()
{
    if (!writing())
        QDialog::reject();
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

ModalDialog* ModalDialog::openOver(const QWidget* window)
{
    const QList<ModalDialog*>& open = openDialogs();
    for (auto it = open.crbegin(); it != open.crend(); ++it)
        if ((*it)->window() == window)
            return *it;
    return nullptr;
}

ModalDialog::~ModalDialog()
{
    _release(!_hostGoing);
}

void ModalDialog::setVisible(bool visible)
{
    if (visible && _overlay && !isVisible())
        _attach();
    QDialog::setVisible(visible);
}

void ModalDialog::_attach()
{
    // Over whatever dialog is open over the window now, which may have opened since this one was made.
    if (!_anchor)
        return;
    QWidget* host = hostFor(_anchor);
    if (host != this && host != parentWidget())
        setParent(host, Qt::Widget);
}

void ModalDialog::showEvent(QShowEvent* event)
{
    if (!_overlay) {
        resize(sizeHint());
        QDialog::showEvent(event);
        return;
    }
    // Not QDialog's: it would move the layer to centre it over the window.
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        // Opened by a click (a button behind it, say): the rest of a double click is no press on
        // the background, so it closes nothing.
        ignoreRestOfDoubleClick(this);
        _take();
    }
}

void ModalDialog::hideEvent(QHideEvent* event)
{
    // Before Qt moves a focus left in the hidden dialog on to the next control of the window.
    if (!event->spontaneous()) {
        if (_overlay && _taken)
            ignoreRestOfDoubleClick(this);
        _release(true);
    }
    QDialog::hideEvent(event);
}

void ModalDialog::_take()
{
    if (_taken || !parentWidget())
        return;
    _taken = true;
    _hostGoing = false;
    openDialogs().append(this);
    QWidget* host = parentWidget();
    host->installEventFilter(this);
    _hostWatch = connect(host, &QObject::destroyed, this, [this] { _hostGoing = true; });
    _cover();
    raise();
    QWidget* focused = window()->focusWidget();
    if (focused && focused != this && !isAncestorOf(focused))
        _previousFocus = focused;
    // The focus stays inside while the dialog is on top: a control behind that takes it (a screen
    // that has loaded, say) hands it back at once.
    _focusGuard = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && now != this && !isAncestorOf(now) && now->window() == window() &&
            openOver(window()) == this)
            _focusInside();
    });
    _focusInside();
}

void ModalDialog::_release(bool restoreFocus)
{
    if (!_taken)
        return;
    _taken = false;
    // Dialogs open over this one go with it and give back nothing.
    const QList<ModalDialog*> open = openDialogs();
    for (ModalDialog* other : open)
        if (other != this && isAncestorOf(other))
            other->_release(false);
    openDialogs().removeAll(this);
    disconnect(_focusGuard);
    disconnect(_hostWatch);
    if (QWidget* host = parentWidget())
        host->removeEventFilter(this);
    QWidget* previous = _previousFocus;
    _previousFocus = nullptr;
    if (restoreFocus && previous && previous->isVisible() && previous->isEnabled())
        previous->setFocus(Qt::OtherFocusReason);
}

void ModalDialog::_anchorDestroyed(QObject* anchor)
{
    // The screen it was opened for has gone: so does the dialog, the focus going back only where
    // that screen did not hold it.
    const bool keepFocus =
        !_hostGoing && !isUnder(parentWidget(), anchor) && !isUnder(_previousFocus.data(), anchor);
    _release(keepFocus);
    delete this;
}

void ModalDialog::_focusInside()
{
    QWidget* target = focusWidget();
    const auto takes = [this](QWidget* widget) {
        return widget && (widget == this || isAncestorOf(widget)) && widget->isVisible() &&
               widget->isEnabled();
    };
    if (!takes(target) || target == this)
        target = nullptr;
    if (!target && focusProxy())
        target = this;
    for (QWidget* next = nextInFocusChain(); !target && next != this; next = next->nextInFocusChain())
        if (takes(next) && (next->focusPolicy() & Qt::TabFocus) && !next->focusProxy())
            target = next;
    (target ? target : this)->setFocus(Qt::OtherFocusReason);
}

bool ModalDialog::focusNextPrevChild(bool next)
{
    if (!_taken || !isVisible())
        return QDialog::focusNextPrevChild(next);
    // Round the dialog's own controls, as in a window of its own.
    QWidget* start = QApplication::focusWidget();
    if (!start || (start != this && !isAncestorOf(start)))
        start = this;
    for (QWidget* widget = start;;) {
        widget = next ? widget->nextInFocusChain() : widget->previousInFocusChain();
        if (widget == start)
            return true;
        if ((widget == this || isAncestorOf(widget)) && widget->isVisible() && widget->isEnabled() &&
            (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy()) {
            widget->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
}

bool ModalDialog::_ownsShortcut(const QKeyEvent* key) const
{
    const QKeyCombination pressed = key->keyCombination();
    const auto matches = [&](const QList<QKeySequence>& sequences) {
        for (const QKeySequence& sequence : sequences)
            if (!sequence.isEmpty() && sequence[0] == pressed)
                return true;
        return false;
    };
    for (const QShortcut* shortcut : findChildren<QShortcut*>())
        if (shortcut->isEnabled() && matches(shortcut->keys()))
            return true;
    for (const QAction* action : findChildren<QAction*>())
        if (action->isEnabled() && matches(action->shortcuts()))
            return true;
    for (const QAbstractButton* button : findChildren<QAbstractButton*>())
        if (button->isVisible() && button->isEnabled() && matches({button->shortcut()}))
            return true;
    return false;
}

bool ModalDialog::event(QEvent* event)
{
    if (!_overlay || !_taken)
        return QDialog::event(event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // A key no shortcut inside the dialog takes goes to the focused control as a key press, so
        // none of the window's shortcuts behind fires.
        if (!_ownsShortcut(static_cast<QKeyEvent*>(event))) {
            event->accept();
            return true;
        }
        return QDialog::event(event);
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
        // Input ends here, as at the edge of a window: nothing behind, and no dialog under this
        // one, takes what this dialog and its controls left.
        QDialog::event(event);
        event->accept();
        return true;
    default:
        return QDialog::event(event);
    }
}

bool ModalDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        _cover();
    return QDialog::eventFilter(watched, event);
}

void ModalDialog::_cover()
{
    if (QWidget* host = parentWidget())
        setGeometry(host->rect());
}

#include "modal_dialog.moc"
