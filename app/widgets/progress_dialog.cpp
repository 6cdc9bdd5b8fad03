/*
 * Opens a dialog when a piece of work starts and mirrors its signals until it ends. follow only
 * connects, so it has to be called before the work emits started. From then on the dialog is
 * driven by the work's advanced, finished and destroyed signals, and it deletes itself on closing.
 */
#include "widgets/progress_dialog.h"

#include "services/app_translations.h"
#include "services/work_progress.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

void ProgressDialog::follow(QWidget* context, WorkProgress* progress, const QString& title)
{
    QPointer<QWidget> owner(context);
    connect(progress, &WorkProgress::started, context, [owner, progress, title](qint64 total) {
        // The limit itself counts as short: 300 steps open no dialog, 301 do.
        if (!owner || total <= threshold)
            return;
        auto* dialog = new ProgressDialog(owner->window(), progress, title);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
}

ProgressDialog::ProgressDialog(QWidget* parent, WorkProgress* progress, const QString& title)
    : ModalDialog(parent), _progress(progress)
{
    setObjectName(QStringLiteral("progressDialog"));
    // Only the work ends it; Cancel asks the work to stop.
    setDismissible(false);
    setBoxWidth(360);
    setTitle(title);
    _bar = new QProgressBar(box());
    _bar->setObjectName(QStringLiteral("progressBar"));
    _bar->setAccessibleName(title);
    _bar->setTextVisible(false);
    boxLayout()->addWidget(_bar);
    _count = new QLabel(box());
    _count->setObjectName(QStringLiteral("progressCount"));
    _count->setTextFormat(Qt::PlainText);
    boxLayout()->addWidget(_count);
    _cancel = addAction(tr_(QStringLiteral("cancel")));
    _cancel->setObjectName(QStringLiteral("progressCancel"));
    // The button goes grey at once so that the request is made a single time; the dialog stays
    // open until the work reports its end or is destroyed.
    connect(_cancel, &QPushButton::clicked, this, [this] {
        _cancel->setEnabled(false);
        if (_progress)
            _progress->cancel();
    });

    _show(progress->done(), progress->total());
    connect(progress, &WorkProgress::advanced, this, &ProgressDialog::_show);
    connect(progress, &WorkProgress::finished, this, &QDialog::accept);
    connect(progress, &QObject::destroyed, this, &QDialog::reject);
}

// A total of 0 still gets the range 0 to 1, because 0 to 0 would turn the bar into a busy
// indicator. The bar's value is capped at the total, while the label shows both numbers as they
// come.
void ProgressDialog::_show(qint64 done, qint64 total)
{
    // QProgressBar counts in int; a sheet has at most about a million rows.
    _bar->setRange(0, int(std::max<qint64>(total, 1)));
    _bar->setValue(int(std::min(done, total)));
    _count->setText(QStringLiteral("%1 / %2").arg(done).arg(total));
}
