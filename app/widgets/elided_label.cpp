/*
 * Shows as much of a stored text as fits the label's width. The whole string stays in `_full`, and
 * `_fit` works out the visible text from it on each new text and each resize, so a wider label
 * gets its words back.
 */
#include "widgets/elided_label.h"

#include <QFontMetrics>
#include <QResizeEvent>
#include <QTextLayout>

#include <algorithm>

ElidedLabel::ElidedLabel(QString text, QWidget* parent, int maxLines)
    : QLabel(parent), _maxLines(std::max(1, maxLines))
{
    setTextFormat(Qt::PlainText);
    // The ignored width hint keeps a long text from widening its layout.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumWidth(40);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text)
{
    if (text == _full && !this->text().isEmpty())
        return;
    _full = text;
    setToolTip(text);
    setAccessibleName(text);
    setText(text);
    _fit();
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    _fit();
}

// With two lines, the first is wrapped normally and the second takes the whole remainder, white
// space collapsed, before eliding. Setting only a changed text avoids needless layout work during
// a resize.
void ElidedLabel::_fit()
{
    const int room = contentsRect().width();
    if (room <= 1)
        return;
    const QFontMetrics metrics(font());
    QString shown;
    if (_maxLines == 1) {
        shown = metrics.elidedText(_full, Qt::ElideRight, room);
    } else {
        QTextLayout layout(_full, font());
        QStringList lines;
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(room);
            if (lines.size() == _maxLines - 1) {
                lines << metrics.elidedText(_full.mid(line.textStart()).simplified(), Qt::ElideRight, room);
                break;
            }
            lines << _full.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        shown = lines.join(QLatin1Char('\n'));
    }
    if (shown != text())
        setText(shown);
}
