/*
 * Shows a turning arc in place of the label while busy. setBusy() takes the text away and restores
 * it, and runs a timer whose ticks move the angle and request a repaint; paintEvent() then draws
 * the arc over the emptied button.
 */
#include "widgets/busy_button.h"

#include <QPainter>
#include <QTimer>

BusyButton::BusyButton(const QString& text, QWidget* parent) : QPushButton(text, parent), _spin(new QTimer(this))
{
    // The spinner hides the text; the accessible name keeps it.
    setAccessibleName(text);
    _spin->setInterval(50);
    connect(_spin, &QTimer::timeout, this, [this] {
        _angle = (_angle + 30) % 360;
        update();
    });
    connect(this, &QPushButton::clicked, this, [this] {
        if (!_busy)
            emit triggered();
    });
}

void BusyButton::setBusy(bool busy)
{
    // A repeated setBusy(true) must stop here, or the emptied label would overwrite the saved
    // text.
    if (busy == _busy)
        return;
    _busy = busy;
    setEnabled(!busy);
    if (busy) {
        _text = text();
        setText(QString());
        _spin->start();
    } else {
        _spin->stop();
        setText(_text);
    }
    update();
}

void BusyButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    if (!_busy)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = std::min(width(), height()) / 2;
    const QRect box((width() - side) / 2, (height() - side) / 2, side, side);
    QPen pen(palette().color(QPalette::Highlight), 2.5);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Qt counts sixteenths of a degree anticlockwise, so negating the angle turns the arc
    // clockwise.
    painter.drawArc(box, -_angle * 16, 270 * 16);
}
