#pragma once
// Where kept captures lie: the program's folder in the user's data folder
// ($XDG_DATA_HOME, by default ~/.local/share), datalogger/captures/. The one
// place that says so, for whatever keeps captures and whatever reads them.
#include <QString>

QString CaptureHistoryFolder();
