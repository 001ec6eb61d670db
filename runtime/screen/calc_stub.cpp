// Until the calculator is built, Ctrl-C in a field gives no figure.
#include "runtime/screen/calc.h"

int calc_run(int width, char* result) {
    if (result) result[0] = 0;
    return 0;
}
