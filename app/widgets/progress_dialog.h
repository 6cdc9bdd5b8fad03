#pragma once

#include "widgets/modal_dialog.h"

#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;
class WorkProgress;

// The progress of a long piece of work (a workbook import or export) over the window of its
// context, with a Cancel that asks the work to stop between two steps. It closes itself when the
// work finishes or goes away.
class ProgressDialog : public ModalDialog
{
    Q_OBJECT
public:
    // Work of at most this many steps is over too soon to be worth a dialog.
    static constexpr qint64 threshold = 300;

    // Shows a dialog titled `title` over `context`'s window once `progress` starts with more than
    // `threshold` steps.
    static void follow(QWidget* context, WorkProgress* progress, const QString& title);

    ProgressDialog(QWidget* parent, WorkProgress* progress, const QString& title);

private:
    void _show(qint64 done, qint64 total);

    QPointer<WorkProgress> _progress;
    QProgressBar* _bar;
    QLabel* _count;
    QPushButton* _cancel;

    friend class ProgressDialogTestAccess;
};
