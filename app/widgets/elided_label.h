#pragma once

#include <QLabel>
#include <QString>

// A plain-text label of at most `maxLines` lines that cuts what does not fit with an ellipsis; the
// whole text is its tooltip and its accessible name.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QString text = QString(), QWidget* parent = nullptr, int maxLines = 1);

    void setFullText(const QString& text);
    const QString& fullText() const { return _full; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _fit();

    QString _full;
    int _maxLines;
};
