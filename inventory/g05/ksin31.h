#pragma once

// The Print run of the audit trail without its dialogue, as the audit trail
// benchmark runs it, in the running program's company (prog_ctx, program
// number 31): every audit record selected (the first options), print layout
// `layout`, the work file handed to the sort. Returns only when that failed:
// its error.
int ksin31_build_all(int layout);
// After the sort: the station's sorted work file listed to the existing
// file `path` and deleted. 0, 1 when there is no work file of this program,
// or the error of the layout's loading.
int ksin31_print_file(const char* path);
