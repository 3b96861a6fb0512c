#pragma once
// The window needs a display. Without one Qt would end the program with its own
// advice (to reinstall it); this says in one line what is missing instead.
#include <QApplication>
#include <memory>

// The line printed when there is no display to show the window on.
extern const char kNoDisplayMessage[];

// No display to reach: the platform is X11 or Wayland (Qt's default on Linux)
// and neither DISPLAY, WAYLAND_DISPLAY nor -display names one.
bool DisplayMissing(int argc, const char* const* argv);

// The application object, or, when the platform cannot be started (a display
// named but not there), kNoDisplayMessage on stderr and exit code 1. Qt's own
// complaints made while it tries are kept back then; on success they are
// passed on as usual.
std::unique_ptr<QApplication> StartGuiApplication(int& argc, char** argv);
