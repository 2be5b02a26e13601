#include "devio/platform/SettingsStore.h"
// Implementation in progress.
