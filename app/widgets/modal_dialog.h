#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>

class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// A modal dialog drawn as a box over a dimmed copy of its parent's window. While it is open the
// parent window takes no input and none of its shortcuts fire. A dismissible dialog (the default)
// closes as rejected on a click on the dimmed background and on Escape. Enter never presses a
// button by itself: dialogs bind it where they want it.
class ModalDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ModalDialog(QWidget* parent);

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

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void coverParentWindow();
    bool onBackground(const QPoint& position) const;

    QFrame* _box;
    QVBoxLayout* _boxLayout;
    QHBoxLayout* _actions = nullptr;
    QLabel* _title = nullptr;
    QWidget* _watched = nullptr;
    int _boxWidth = 0;
    bool _dismissible = true;
    bool _pressOnBackground = false;
};
