/*
 * Starts the program: sets up the application, its translations and its logging, then runs one
 * Synchronizer inside the event loop and returns the loop's code as the process exit code.
 */
#include "engine/synchronizer.h"

#include <QCoreApplication>
#include <QLocale>
#include <QLoggingCategory>
#include <QTimer>
#include <QTranslator>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qvSynchronizer"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.9.12"));
    Q_INIT_RESOURCE(i18n);
    Q_INIT_RESOURCE(schemas);

    QTranslator programTranslator;
    // A failed load only leaves the texts untranslated; the run goes on.
    if (programTranslator.load(QLocale::system(), QStringLiteral("qvSynchronizer"), QStringLiteral("_"),
                               QStringLiteral(":/i18n")))
        QCoreApplication::installTranslator(&programTranslator);
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale::system(), QStringLiteral("qt"), QStringLiteral("_"),
                          QCoreApplication::applicationDirPath() + QStringLiteral("/translations")))
        QCoreApplication::installTranslator(&qtTranslator);

    // Debug output of every category is switched off, while info lines and warnings still show.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n"));

    int code = 0;
    {
        // The synchronizer is destroyed at the end of this block, before the translators and the
        // application.
        Synchronizer synchronizer(&application);
        // Queued, so startSynchronization runs only once exec() has started the loop that exit()
        // later ends.
        QTimer::singleShot(1, &synchronizer, &Synchronizer::startSynchronization);
        code = application.exec();
        // What the last network replies scheduled for deletion: the loop that would have deleted it has ended.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return code;
}
