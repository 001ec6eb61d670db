#pragma once

// The Print run of the inventory items report without its dialogue, as the
// items report benchmark runs it: the running program's company (prog_ctx,
// program number 14), print layout `layout`, sort 1 to 3, every item and
// group, warehouse lines printed, to the existing file `path`. 0, or the
// error of the layout's loading.
int ksin14_print_file(const char* path, int layout, int sort);
