// A display plug-in that Qt finds (its name among the platform plug-ins) and cannot load: its object is no platform
// integration plug-in, so Qt has nothing to make the platform from.
#include <QObject>
#include <QtPlugin>

class BrokenPlatform : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE "brokenplatform.json")
};

#include "brokenplatform.moc"
