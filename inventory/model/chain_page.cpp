// A chain's members shown a page at a time, and the row choice.
#include "inventory/model/chain_page.h"

#include <initializer_list>

#include "runtime/frame/errors.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/msg.h"

namespace {

enum : int { W_CHOICE = 40, W_EMPTY = 41 };
enum : int { M_NONE = 130 };

// A size of 0, or one outside 1 to 13, gives the full 14 rows, so a loop up to this count stays
// inside rows[].
int rows_of(const ChainPage* p) { return p->size > 0 && p->size < INV_PAGE_ROWS ? p->size : INV_PAGE_ROWS; }

// Empty rows hold 0, so the test for 0 keeps a rec of 0 from matching one of them.
bool shows(const ChainPage* p, int32_t rec) {
    for (int32_t r : p->rows)
        if (r != 0 && r == rec) return true;
    return false;
}

}  // namespace

// Each filled row hands its successor to the next through r. Once r is 0 or show_row fails, r
// stays 0 and the remaining rows are blanked. With 14 rows and a chain of 3 filled from row 0,
// rows 0 to 2 are set, 3 to 13 are blank and after is 0.
void inv_page_fill(ChainPage* p, int from, int32_t start) {
    int32_t r = start;
    for (int i = from; i < rows_of(p); ++i) {
        p->rows[i] = 0;
        int32_t next = 0;
        if (r != 0 && p->show_row(i + 1, r, &next) == 0) {
            p->rows[i] = r;
            r = next;
        } else {
            form_blank_fields(p->screen, i + 1);
            r = 0;
        }
    }
    p->after = r;
}

void inv_page_clear(ChainPage* p) {
    for (int i = 0; i < rows_of(p); ++i) {
        p->rows[i] = 0;
        form_blank_fields(p->screen, i + 1);
    }
    p->after = 0;
}

void inv_page_around(ChainPage* p, int32_t rec, int32_t first) {
    // The page from its first row (unless that is rec, which may have moved),
    // else the first page, else the page from rec.
    for (int32_t start : {p->rows[0] != rec ? p->rows[0] : 0, first}) {
        // A start of 0 means there is no such candidate; filling from it would only blank the
        // page.
        if (start == 0) continue;
        inv_page_fill(p, 0, start);
        if (shows(p, rec)) return;
    }
    inv_page_fill(p, 0, rec);
}

void inv_page_removed(ChainPage* p, int i, int32_t next, int32_t first) {
    inv_page_fill(p, i, next);
    // Row 0 is empty here when the removed member stood alone on the page and had no next member;
    // rows above i are otherwise left as they were.
    if (p->rows[0] == 0) inv_page_fill(p, 0, first);
}

bool inv_page_first(ChainPage* p, int32_t first) {
    inv_page_fill(p, 0, first);
    if (p->rows[0] != 0) return true;
    msg_show(W_EMPTY, M_NONE, "");
    return false;
}

PageChoice inv_page_choose(ChainPage* p, int32_t first, int screen, char* text, bool rows_offered,
                           bool all_offered, int* row) {
    for (;;) {
        text[0] = '\0';
        form_show_fields(screen, 0);
        int16_t state = 0;
        const int r = entry_run(screen, 0, &state);
        if (r == E_BACK) {
            form_blank_fields(screen, 0);
            return PAGE_BACK;
        }
        if (r != 0) continue;
        if (text[0] == 'R' || (text[0] && text[1] == 'R')) {
            // The next page; after the last one the first again.
            inv_page_fill(p, 0, p->after != 0 ? p->after : first);
            continue;
        }
        if (all_offered && (text[0] == 'A' || (text[0] && text[1] == 'A'))) return PAGE_ALL;
        // Spaces are skipped, so " 7" and "7 " both give 7. The digit count tells an empty entry
        // from a number, and any other character rules the entry out as a row.
        int n = 0, digits = 0;
        bool other = false;
        for (const char* c = text; *c; ++c) {
            if (*c >= '0' && *c <= '9') {
                n = n * 10 + (*c - '0');
                ++digits;
            } else if (*c != ' ') {
                other = true;
            }
        }
        // The range of n is tested before rows[n - 1] is read, and a blank row within the range is
        // refused as well.
        if (rows_offered && !other && digits > 0 && n >= 1 && n <= rows_of(p) && p->rows[n - 1] != 0) {
            *row = n - 1;
            return PAGE_ROW;
        }
        msg_show(W_CHOICE, E_INVALID, "");
    }
}
