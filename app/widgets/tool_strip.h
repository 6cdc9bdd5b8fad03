#pragma once

#include <QIcon>
#include <QScrollArea>
#include <QToolButton>

class QHBoxLayout;

// One row of icon-over-label buttons that scrolls sideways when the area is too narrow. The
// scroll bar sits below the buttons, never over them.
class ToolStrip : public QScrollArea
{
    Q_OBJECT
public:
    explicit ToolStrip(QWidget* parent = nullptr);

    // A button whose label is also its accessible name.
    QToolButton* addButton(const QString& objectName, const QIcon& icon, const QString& text);
    // Any other widget (a busy button, a field) in the row.
    void addWidget(QWidget* widget);
    void addStretch();

protected:
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _fitHeight();

    QWidget* _row;
    QHBoxLayout* _layout;
};

// A button's label, shown as it stands (no shortcut marks), which is also its accessible name.
void setButtonText(QAbstractButton* button, const QString& text);
// An icon-only button's tooltip, which is also its accessible name.
void setIconButtonTip(QAbstractButton* button, const QString& tip);
