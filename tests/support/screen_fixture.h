#pragma once

// ScreenTest: the one screen fixture, a StoreTest (fresh database file, preferences, admin
// session) with an offscreen top-level navigator, shown at 900 x 700 and set as the root
// navigator (navigatorKey), for screens to be shown in and dialogs to open over.
//
//   show(new SalesListScreen(shop), 1000);       the page becomes the navigator's only page
//   root()                                       the navigator: the parent for dialogs
//   openDialog<PaymentDialog>()                  the visible dialog of that type, once open
//   openDialog<AddCustomerDialog>(dialog)        ... opened over another dialog
//   child<QLineEdit>(widget, "searchField")      a descendant by object name
//   snackBarText()                               the text of the newest snack bar, or empty
//   waitUntil([&] { return ...; })               (await.h) spins the event loop, never sleeps
//
// Widget look-ups wait through waitUntil(); nothing here sleeps the thread.

#include "store_fixture.h"
#include "widgets/navigator.h"

#include <QObject>
#include <QString>
#include <QTest>
#include <QWidget>

#include <memory>

class ScreenTest : public StoreTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    Navigator* root() const { return _root.get(); }
    // Makes `page` the navigator's only page at that size and waits until the window is shown.
    void show(Page* page, int width = 900, int height = 700);

    // The visible dialog (or any widget) of that type inside `within` (the root unless given), once
    // it has opened; null after the time-out.
    template <typename D>
    D* openDialog(const QWidget* within = nullptr, int timeoutMs = 5000) const
    {
        const QWidget* host = within ? within : _root.get();
        D* found = nullptr;
        waitUntil(
            [&] {
                for (auto* candidate : host->findChildren<D*>())
                    if (candidate->isVisible())
                        found = candidate;
                return found != nullptr;
            },
            timeoutMs);
        return found;
    }

    template <typename W>
    static W* child(const QObject* parent, const char* name)
    {
        return parent->findChild<W*>(QString::fromLatin1(name));
    }

    // The text of the newest snack bar in the window of `widget` (the root unless given), or empty.
    QString snackBarText(QWidget* widget = nullptr) const;

private:
    bool shown() const;
    std::unique_ptr<Navigator> _root;
};
