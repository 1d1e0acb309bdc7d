// Must not build: the service shares only the bottom library with the client.
#include "settings/settings_store.h"
