#pragma once
// The pop-up calculator of Ctrl-C in a field: the operator's figure is left in
// result (at most width characters and a NUL; result holds width + 1), or an
// empty text when the operator quits. Returns 0.
int calc_run(int width, char* result);
