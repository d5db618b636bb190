// A static Qt finds its plugins only when they are linked in and named: the
// choosers need the Windows platform plugin to open at all.
#include <QtPlugin>

Q_IMPORT_PLUGIN(QWindowsIntegrationPlugin)
