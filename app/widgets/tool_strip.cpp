#include "widgets/tool_strip.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QStyle>

ToolStrip::ToolStrip(QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("toolStrip"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _row = new QWidget(this);
    _row->setObjectName(QStringLiteral("toolRow"));
    _layout = new QHBoxLayout(_row);
    _layout->setContentsMargins(4, 2, 4, 2);
    _layout->setSpacing(4);
    setWidget(_row);
    viewport()->setAutoFillBackground(false);
    // Has to follow setWidget, which turns the row's background fill on.
    _row->setAutoFillBackground(false);
}

QToolButton* ToolStrip::addButton(const QString& objectName, const QIcon& icon, const QString& text)
{
    auto* button = new QToolButton(_row);
    button->setObjectName(objectName);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIcon(icon);
    button->setIconSize(QSize(22, 22));
    button->setAutoRaise(true);
    button->setMinimumWidth(64);
    // A click leaves the keyboard focus where it was, for instance in a text field.
    button->setFocusPolicy(Qt::NoFocus);
    setButtonText(button, text);
    _layout->addWidget(button);
    _fitHeight();
    return button;
}

void ToolStrip::addWidget(QWidget* widget)
{
    widget->setParent(_row);
    _layout->addWidget(widget);
    _fitHeight();
}

void ToolStrip::addStretch()
{
    _layout->addStretch(1);
}

bool ToolStrip::viewportEvent(QEvent* event)
{
    // Posted when a child's size hint changes, as after a longer label, so the height follows
    // without a call from outside.
    if (event->type() == QEvent::LayoutRequest)
        _fitHeight();
    return QScrollArea::viewportEvent(event);
}

void ToolStrip::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    _fitHeight();
}

void ToolStrip::_fitHeight()
{
    // The row never gets narrower than its buttons want, so no label is cut off: it scrolls.
    const QSize wanted = _layout->sizeHint();
    if (_row->minimumWidth() != wanted.width())
        _row->setMinimumWidth(wanted.width());
    // Room for the buttons plus the scroll bar when it shows, so it never covers them; a style
    // whose scroll bars float over the content gets the same room kept free below the row.
    const int rowHeight = _row->sizeHint().height();
    // A row wanting 500 in a strip 400 wide scrolls: with a row height of 60 and a bar of 12 the
    // strip becomes 72 high.
    const bool scrolls = wanted.width() > width() && width() > 0;
    const int bar = scrolls ? horizontalScrollBar()->sizeHint().height() : 0;
    const bool floating = style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, horizontalScrollBar());
    setViewportMargins(0, 0, 0, floating ? bar : 0);
    const int height = rowHeight + bar;
    // A new height causes a resize event, which calls this method again; the comparison ends that
    // loop.
    if (this->height() != height)
        setFixedHeight(height);
}

void setButtonText(QAbstractButton* button, const QString& text)
{
    // Labels are plain text: a "&" in one ("Users & Security") is shown, not taken as a shortcut mark.
    button->setText(QString(text).replace(u'&', QStringLiteral("&&")));
    button->setAccessibleName(text);
}

void setIconButtonTip(QAbstractButton* button, const QString& tip)
{
    button->setToolTip(tip);
    button->setAccessibleName(tip);
}
