// Must not build: the window's rules know no toolkit.
#include "ui/qt/qt_main_form.h"
