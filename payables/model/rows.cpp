// The row question of the invoice lists.
#include "payables/model/rows.h"

#include <cstdlib>

#include "runtime/frame/errors.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/msg.h"

// Repeats the entry until it yields a page request, a filled row or a back-out, clearing the old
// answer each time round.
int ap_ask_row(int screen, char* answer, int filled, int where) {
    for (;;) {
        answer[0] = '\0';
        int16_t state = 0;
        const int r = entry_run(screen, 0, &state);
        if (r == E_BACK) return -1;
        if (r != 0) continue;
        if (answer[0] == 'R' || answer[1] == 'R') return 0;
        char* end = nullptr;
        const long n = std::strtol(answer, &end, 10);
        while (end && *end == ' ') ++end;
        // Trailing blanks are accepted, other text is not: with 8 rows filled, "3 " gives 3, while
        // "9", "3x" and an empty answer are refused.
        if (end && *end == '\0' && n >= 1 && n <= filled) return static_cast<int>(n);
        msg_show(where, E_INVALID, "");
    }
}
