#include "historyfolder.h"

#include <QStandardPaths>

// The generic data location is $XDG_DATA_HOME or ~/.local/share whatever the
// running program is called, so the window and the plot tool agree.
QString CaptureHistoryFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/datalogger/captures";
}
