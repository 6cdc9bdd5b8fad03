#pragma once

#include <QPushButton>

class QTimer;

// A button that shows a spinner while its operation runs and ignores presses meanwhile.
class BusyButton : public QPushButton
{
    Q_OBJECT
public:
    explicit BusyButton(const QString& text, QWidget* parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return _busy; }

signals:
    // Like clicked(), but never while busy.
    void triggered();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _busy = false;
    int _angle = 0;
    QTimer* _spin;
    QString _text;
};
