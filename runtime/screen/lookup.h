#pragma once
#include "runtime/screen/form.h"

// The look-up window of F6 on a field with a look-up link (item kind 6 at the
// field's screen, row and column).
//
// field: the field item being edited (memory order, form.h); text: the
// field's edit text, at least the field's width + 1 bytes. Mode 0 tests
// without showing anything: 0 when the field has a usable link, 45
// otherwise. Mode 1 opens the window: 0 when an entry was chosen (its key is
// then in text), 45 otherwise.
int lookup_run(FormItem* field, char* text, int mode);
