// A display plug-in under the X plug-in's own name that Qt finds first (its folder ahead in QT_PLUGIN_PATH) and cannot
// load, as an X plug-in whose libraries are missing: Qt has nothing to make the platform from, while the X display
// itself answers.
#include <QObject>
#include <QtPlugin>

class BrokenXcb : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE "brokenxcb.json")
};

#include "brokenxcb.moc"
