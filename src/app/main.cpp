// Program entry: the application object, the program's own services, the data module and the
// main window, in that order; the message loop; then everything torn down in reverse.

#include "app/application.h"
#include "app/headless_render.h"
#include "app/main_form.h"
#include "app/services.h"
#include "app/termination.h"
#include "data/dm.h"
#include "support/message_box.h"

#include <QGuiApplication>
#include <QScreen>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

// A start-up failure is shown in a box when there is a screen to show it on; it always goes
// to standard error too, for scripts and for runs without a display.
void ReportStartupFailure(const QString& Message) {
    std::fprintf(stderr, "zudazu: %s\n", Message.toLocal8Bit().constData());
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        ShowMessage(Message);
}

} // namespace

int main(int argc, char** argv) {
    // The render draws without a window: no widget, no display server (the offscreen platform
    // brings the fonts).
    if (IsRenderCommandLine(argc, argv)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return RunHeadlessRender(QGuiApplication::arguments());
    }
    TApplication app(argc, argv);
    // At once: a request to end that comes during start-up is handled when the loop starts.
    InstallTerminationHandler();
    std::optional<TServices> services;
    try {
        services.emplace();
    } catch (const std::exception& e) {
        ReportStartupFailure(QString::fromUtf8(e.what()));
        return 1;
    }
    auto dm = std::make_unique<TfmDM>();
    auto form = std::make_unique<TfmMain>();
    // Without a window manager (a bare X server) maximising does nothing: fill the screen first.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        form->setGeometry(screen->availableGeometry());
    form->StartConnectOnShow = true;
    form->showMaximized();
    const int rc = TApplication::exec();
    // The services go first; the window and the data module after them.
    services.reset();
    form.reset();
    dm.reset();
    return rc;
}
