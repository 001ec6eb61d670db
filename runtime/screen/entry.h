#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/screen/form.h"

// The entry loop: the operator fills in the input fields of one screen (or
// one row of its repeating group) in order, each typed text converted, checked
// against the field's type and rule, and stored into the open data record or
// the bound program variable.
//
// Input fields have entry mode 'I', 'M' (mandatory: cannot be skipped or left
// blank) or 'V'; other fields are display only and are passed over.
//
// The entry state belongs to the caller: 0 starts at the first input field,
// n > 0 skips n input fields from the first, -2 starts at the last one.

// The field item being edited; kept across calls.
extern FormItem* entry_current;

// 0 when the operator went past the last input field (or a skip reached the
// end); 45 when the operator backed out of the first input field (state -2);
// another error number from storing a field (shown, where 76); 42 when the
// screen has no fields (not loaded; shown, where 59). A negative
// screen number makes Enter cut the text at the cursor in every field.
int entry_run(int screen, int repetition, int16_t* state);
// Converts, checks and stores text for the current item. 0 stored; -1 not
// acceptable; another error from the data layer (12: the field's file is not
// open). A date text is replaced by its completed form, a key by the stored
// key; text holds cap bytes.
int entry_store(int screen, char* text, size_t cap);
// 0 valid, -1 invalid: the current item's rule, when it asks to be validated.
int entry_validate(int screen, char* text, size_t cap);
int entry_check_list(const FormItem* rule, const char* text);
int entry_check_file(const FormItem* rule, char* text, size_t cap);
int entry_check_range(const char* low, const char* text, const char* high);   // 0 within, 1 not
int entry_check_width(const char* text);
// 0 on the target input field; -1 past the end of the screen; -2 a value on
// the way failed validation (state 0, the current item is that field).
int entry_next_field(int screen, int16_t* state);
void entry_last_field(int screen);
int entry_is_display_only();
