// Until the look-up window is built, no field offers F6.
#include "runtime/screen/lookup.h"

int lookup_run(FormItem*, char*, int) { return 45; }
