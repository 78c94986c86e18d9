#include "app/application.h"
#include "app/mainwindow.h"
#include "batch/batchprocessor.h"

int main(int argc, char *argv[])
{
    Application::tuneHeap();
    QCoreApplication::setOrganizationName(QStringLiteral("Orvan"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("orvan.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Quarn"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUARN_VERSION));
    Application::selectWindowlessPlatform(argc, argv);
    Application::quietenWindowlessRun(argc, argv);

    // Declared before the application object, which may read it while it is destroyed.
    int exitCode = 0;
    Application app(argc, argv);
    app.setProperty("FullApplicationName", app.organizationName() + QLatin1Char(' ') + app.applicationName());
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, &QCoreApplication::quit);

    {
        BatchProcessor processor;
        // Qt has taken its own options out of argc and argv, which now match arguments().
        const qint8 decision = processor.start(QCoreApplication::arguments(), argumentBytes(argc, argv));
        if (decision < 0) {
            exitCode = processor.exitCode();
            app.quit();
        } else if (decision == 0) {
            // The window's settings are written when it closes; its news check may leave a
            // host lookup behind that nothing can stop.
            app.endProcessAfterTeardown(&exitCode);
            MainWindow window;
            window.show();
            exitCode = app.exec();
        } else {
            exitCode = app.exec();
        }
    }
    return exitCode;
}
