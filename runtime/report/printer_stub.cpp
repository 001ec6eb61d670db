// Until the printer layer is built, there is no printer to release.
#include "runtime/screen/screen_hooks.h"

void prn_release() {}
