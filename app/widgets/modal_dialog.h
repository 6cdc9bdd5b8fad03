#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>

class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// A modal dialog drawn as a box in the middle of a dimmed layer over its parent's window. The layer
// is a child widget of that window, not a window of its own, so it looks the same with and without
// a compositor. A dialog opened while another is open over the window is a child of that one.
// While it is open the window behind takes no clicks, the focus stays inside the dialog (Tab goes
// round its controls) and no shortcut outside it fires; on closing, the focus goes back where it
// was. It goes when its parent goes. A dismissible dialog (the default) closes as rejected on a
// click on the dimmed background and on Escape. Enter never presses a button by itself: dialogs
// bind it where they want it. The rest of a double click whose first click closed the dialog
// presses nothing behind it. Without a parent it is a window of its own.
class ModalDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ModalDialog(QWidget* parent);
    ~ModalDialog() override;

    // The newest dialog open over `window`, or null.
    static ModalDialog* openOver(const QWidget* window);

    // Opens the dialog and resumes with its result code once it has closed, or with Rejected when
    // it was destroyed first (its parent went away). The dialog is not deleted here.
    static QCoro::Task<int> showModal(ModalDialog* dialog);

    // The one way a dialog returns a value: opens it, waits until it closes and, when it was
    // accepted, resumes with its `answer()` (a std::optional); no value when it was cancelled,
    // dismissed or destroyed first. The dialog is deleted afterwards.
    template <class Dialog>
    static auto ask(Dialog* opened) -> QCoro::Task<decltype(opened->answer())>
    {
        using Answer = decltype(opened->answer());
        QPointer<Dialog> dialog(opened);
        const int code = co_await showModal(dialog);
        if (!dialog)
            co_return Answer{};
        Answer answer = code == QDialog::Accepted ? dialog->answer() : Answer{};
        dialog->deleteLater();
        co_return answer;
    }

    void setDismissible(bool dismissible) { _dismissible = dismissible; }
    bool isDismissible() const { return _dismissible; }

    // The box in the middle and the column inside it.
    QFrame* box() const { return _box; }
    QVBoxLayout* boxLayout() const { return _boxLayout; }
    // A title line at the top of the box.
    QLabel* setTitle(const QString& text);
    // A button at the end of the action row under the content.
    QPushButton* addAction(const QString& text, bool primary = false);
    // Rounded corners of the box.
    void setBoxRadius(int radius);
    // The box's width, narrowed to fit a smaller window.
    void setBoxWidth(int width);

    void setVisible(bool visible) override;
    // Closes as rejected, unless `writing()`: then Cancel, Escape and a click beside do nothing.
    void reject() override;

protected:
    // True while a write of the dialog runs; that write closes the dialog with what it made, so
    // the opener sees it once (a new row listed, a new balance shown).
    virtual bool writing() const { return false; }
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _cover();
    void _attach();
    void _take();
    void _release(bool restoreFocus);
    void _anchorDestroyed(QObject* anchor);
    void _focusInside();
    bool _ownsShortcut(const QKeyEvent* key) const;
    bool onBackground(const QPoint& position) const;

    // The widget the dialog was opened for; it is the parent widget only when it is the host.
    QPointer<QWidget> _anchor;
    // What had the focus in the window before the dialog opened.
    QPointer<QWidget> _previousFocus;
    QMetaObject::Connection _focusGuard;
    QMetaObject::Connection _hostWatch;
    bool _overlay = false;
    bool _taken = false;
    bool _hostGoing = false;
    QFrame* _box;
    QVBoxLayout* _boxLayout;
    QHBoxLayout* _actions = nullptr;
    QLabel* _title = nullptr;
    int _boxWidth = 0;
    bool _dismissible = true;
    bool _pressOnBackground = false;
};
