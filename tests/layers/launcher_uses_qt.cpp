// The program that begins the first cycle must not load Qt: it cannot see the Qt views.
#include "ui/qt/qt_platform.h"
