// Linux launcher: makes the same engine calls, in the same order, as the desktop host on Windows,
// over a Qt top-level window.
#include "register_native_plugins.h"
#include "tavlo_engine.h"

#include <QApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Position and size are given for 96 DPI; openWindow multiplies them by the scale of the screen
// nearest to this point.
constexpr int kOriginX = 10;
constexpr int kOriginY = 10;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Returns the screen that holds the point or, failing that, the one whose edge is closest. Null is
// possible only when Qt knows no screen, since the search starts from primaryScreen.
QScreen* nearestScreen(QPoint point)
{
    if (QScreen* screen = QGuiApplication::screenAt(point))
        return screen;
    QScreen* nearest = QGuiApplication::primaryScreen();
    // Minus one means no distance has been measured yet, so the first screen is taken whatever its
    // distance.
    qint64 best = -1;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->geometry();
        // The distance along an axis is 0 when the point lies within the screen's span. For a
        // screen covering x 0 to 1919, a point at x 2000 gives max(-2000, 0, 81) = 81.
        const qint64 dx = std::max({area.left() - point.x(), 0, point.x() - area.right()});
        const qint64 dy = std::max({area.top() - point.y(), 0, point.y() - area.bottom()});
        // Squared distances order the same as real ones, so no root is needed. The strict
        // comparison keeps the earlier screen on a tie.
        if (best < 0 || dx * dx + dy * dy < best) {
            best = dx * dx + dy * dy;
            nearest = screen;
        }
    }
    return nearest;
}

// The top-level window; owns the view controller and frees it when it is closed.
class HostWindow : public QWidget
{
public:
    explicit HostWindow(const TavloEngineProperties& properties) : _properties(properties) {}
    // Runs before the QWidget destructor deletes the child widgets, so the controller goes first.
    // After a normal close the field is already null and nothing happens.
    ~HostWindow() override { beforeDestroy(); }

    bool openWindow(const QString& title)
    {
        setWindowTitle(title);
        // At 144 DPI the scale is 1.5, which gives position 15, 15 and size 1920 by 1080. The
        // casts drop fractions: at 120 DPI the origin 12.5 becomes 12.
        const double scale = TavloGetDpiForMonitor(nearestScreen(QPoint(kOriginX, kOriginY))) / 96.0;
        setGeometry(static_cast<int>(kOriginX * scale), static_cast<int>(kOriginY * scale),
                    static_cast<int>(kWidth * scale), static_cast<int>(kHeight * scale));
        // Must follow setGeometry, because afterCreate passes width() and height() to the engine.
        return afterCreate();
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        beforeDestroy();
        QWidget::closeEvent(event);
    }

private:
    bool afterCreate()
    {
        _controller = TavloViewControllerCreate(width(), height(), &_properties);
        if (!_controller)
            return false;
        TavloEngineRef engine = TavloViewControllerGetEngine(_controller);
        TavloViewRef view = TavloViewControllerGetView(_controller);
        // The controller stays in _controller on this failure; the destructor frees it.
        if (!engine || !view)
            return false;
        RegisterNativePlugins(engine);
        auto* layout = new QVBoxLayout(this);
        // Without margins the engine's view fills the whole window.
        layout->setContentsMargins(0, 0, 0, 0);
        auto* child = static_cast<QWidget*>(TavloViewGetNativeWindow(view));
        layout->addWidget(child);
        child->setFocus();
        // Shown only once the first frame exists, so the user never sees an empty window.
        TavloEngineSetNextFrameCallback(
            engine, [](void* window) { static_cast<HostWindow*>(window)->show(); }, this);
        // Asked for after the callback is set, so that the frame it produces can show the window.
        TavloViewControllerForceRedraw(_controller);
        return true;
    }

    void beforeDestroy()
    {
        // The field is cleared before the destroy call, so closeEvent and the destructor can both
        // come here and the controller is destroyed once.
        if (auto* controller = std::exchange(_controller, nullptr))
            TavloViewControllerDestroy(controller);
    }

    // A copy of the struct only: the strings and the argv array it points to belong to main and
    // must outlive the window.
    TavloEngineProperties _properties;
    TavloViewControllerRef _controller = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    // Qt needs the application object before any widget. It also removes the options it recognises
    // from argc and argv, so the loop below sees what is left.
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tavlopos"));
    QApplication::setOrganizationName(QStringLiteral("com.tavlopos"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0+1"));

    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    // Borrows the text of the strings in arguments; adding to that vector afterwards could move
    // them and leave these pointers dangling.
    std::vector<const char*> argvUtf8;
    for (const auto& a : arguments)
        argvUtf8.push_back(a.c_str());

    TavloEngineProperties properties{};
    properties.assets_path = "data/assets";
    properties.icu_data_path = "data/icudtl.dat";
    properties.app_library_path = "data/app.so";
    properties.entry_point = "";
    properties.argc = static_cast<int>(argvUtf8.size());
    properties.argv = argvUtf8.data();

    auto window = std::make_unique<HostWindow>(properties);
    if (!window->openWindow(QStringLiteral("tavlopos")))
        return 1;
    window->setAttribute(Qt::WA_QuitOnClose);
    const int code = QApplication::exec();
    // The window goes while application, arguments and argvUtf8 still exist.
    window.reset();
    return code;
}
