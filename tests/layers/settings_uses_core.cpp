// Must not build: the settings layer sits below the core.
#include "core/update_cycle.h"
