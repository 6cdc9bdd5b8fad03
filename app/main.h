#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class Navigator;
class Page;

// The root view: theme, text direction and the navigator, rebuilt as a whole when the dark mode,
// the language or the currency symbol changes.
class TavloPosApp : public QWidget
{
    Q_OBJECT
public:
    explicit TavloPosApp(QWidget* parent = nullptr);
    ~TavloPosApp() override;

    Navigator* navigator() const { return _navigator; }

    static QString title() { return QStringLiteral("TavloPOS"); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    Navigator* _navigator;
};

// A new first page of the app (the sign-in page).
Page* createLoginPage();

namespace tavlo {
// The start-up sequence; completes when the root view is in `view`. Fails when the configuration
// is missing or a start-up step fails, before anything is shown.
QCoro::Task<> main(QWidget* view);
} // namespace tavlo
