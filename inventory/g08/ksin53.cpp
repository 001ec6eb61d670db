// KSIN53 "Change Process Sequence": chooses the item fields, in order, whose
// bytes make up the key of index 05 (the process sequence lists sort by).
// The choice is written into the company's data dictionary and index 05 is
// marked damaged: every program that opens the item file refuses it until the
// file set-up utility has rebuilt the index, which the program names on the
// screen. While it changes the sequence it holds the item file alone.
#include <cstring>

#include "inventory/model/items.h"
#include "inventory/model/program.h"
#include "inventory/model/programs.h"
#include "inventory/model/sequence.h"
#include "runtime/data/dict.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/platform/platform.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"

namespace {

// Screens of the program's screen format.
enum : int {
    S_CATALOGUE = 1,   // row n: segment n's caption (value 1) and length (value 2)
    S_SEQUENCE = 2,    // row n: position n's segment number (value 1) and caption (value 2)
    S_TOTAL = 3,       // the total length (value 1)
    S_NOTICE = 4,      // what the change leaves to the file set-up utility (values 1 to 3)
};

// Call sites shown with the messages.
enum : int { W_EDIT = 1, W_DONE = 2 };

// Messages of the program.
enum : int { M_TOO_LONG = 102, M_EXPLOSION_OFF = 136, M_FIRST_NEEDED = 296, M_TWICE = 306 };

constexpr int NOTICE_LINES = 3, NOTICE_WIDTH = 78;

// The sequence being shown and edited, and the explosion switch.
ProcessSequence seq;
bool explosion = false;

// Program values bound to the screens.
char row_caption[24], row_length[4], row_segment[4], total_text[4];
char notice[NOTICE_LINES][NOTICE_WIDTH + 1];

void show_catalogue() {
    for (int s = 1; s <= INV_SEGMENT_COUNT; ++s) {
        text_sprintf(row_caption, "%s", inv_sequence_segments[s - 1].caption);
        text_sprintf(row_length, "%2d", inv_sequence_segments[s - 1].length);
        form_show_fields(S_CATALOGUE, s);
    }
}

// Row r of the sequence as the state holds it.
void show_row(int r) {
    const int s = seq.segment[r - 1];
    if (s < 1 || s > INV_SEGMENT_COUNT) {
        form_blank_fields(S_SEQUENCE, r);
        return;
    }
    text_sprintf(row_segment, "%2d", s);
    text_sprintf(row_caption, "%s", inv_sequence_segments[s - 1].caption);
    form_show_fields(S_SEQUENCE, r);
}

void show_total() {
    seq.total = inv_sequence_total(seq);
    text_sprintf(total_text, "%2d", seq.total);
    form_show_fields(S_TOTAL, 0);
}

void show_sequence() {
    for (int r = 1; r <= INV_SEQUENCE_POSITIONS; ++r) show_row(r);
    show_total();
}

// Positions from + 1 on emptied.
void clear_from(int from) {
    for (int i = from; i < INV_SEQUENCE_POSITIONS; ++i) {
        seq.segment[i] = 0;
        form_blank_fields(S_SEQUENCE, i + 1);
    }
}

void clear_notice() {
    for (char* line : notice) line[0] = '\0';
    form_blank_fields(S_NOTICE, 0);
}

// The notice after a change that was written (or found unchanged): the
// rebuild that index 05 needs, with the utility's command for this
// installation and company, over two lines when it is long.
void show_notice(bool written) {
    clear_notice();
    if (!written) {
        text_sprintf(notice[0], "%s", "The sequence is unchanged: nothing was written, index 05 needs no rebuild.");
        form_show_fields(S_NOTICE, 0);
        return;
    }
    const char* dir = pl_getenv("KUSER");
    char command[2 * NOTICE_WIDTH + 1];
    text_sprintf(command, "ks-setup rebuild %s KSIN %s %d", dir && *dir ? dir : ".", prog_ctx.company,
                 INV_FILE_BY_SEQUENCE);
    if (std::strlen(command) <= NOTICE_WIDTH) {
        text_sprintf(notice[0], "%s", "Index 05 is marked damaged: no program can use the item file until it is");
        text_sprintf(notice[1], "%s", "rebuilt. With every station out of the item file, run:");
        text_sprintf(notice[2], "%s", command);
    } else {
        text_sprintf(notice[0], "%s", "Index 05 is marked damaged. With every station out of the item file, run:");
        text_sprintf(notice[1], "%.*s", NOTICE_WIDTH, command);
        text_sprintf(notice[2], "%s", command + NOTICE_WIDTH);
    }
    form_show_fields(S_NOTICE, 0);
}

// Message 32 naming index 05, and the notice.
void show_marked(bool written) {
    char name[16];
    inv_file_name(name, INV_FILE_BY_SEQUENCE);
    msg_show(W_DONE, E_DAMAGED, name);
    show_notice(written);
}

// The stored sequence read again and shown; false when it cannot be read.
bool show_stored() {
    bool usable = false;
    if (inv_read_process_sequence(&seq, &usable) != 0) return false;
    show_sequence();
    return true;
}

// The segment typed on a row: its number, QUIT for "Q" (as the first or
// second character), -1 when it is no number.
constexpr int QUIT = -2;
int typed_segment() {
    if (row_segment[0] == 'Q' || (row_segment[0] != '\0' && row_segment[1] == 'Q')) return QUIT;
    int n = 0;
    bool digits = false;
    for (const char* c = row_segment; *c; ++c) {
        if (*c == ' ') continue;
        if (*c < '0' || *c > '9') return -1;
        n = n * 10 + (*c - '0');
        digits = true;
    }
    return digits ? n : -1;
}

// The filled positions that lead; the first row at which the total passes
// the limit, 0 when none does.
int leading_count() {
    int n = 0;
    while (n < INV_SEQUENCE_POSITIONS && seq.segment[n] != 0) ++n;
    return n;
}
int row_past_limit() {
    int total = 0;
    for (int i = 0; i < INV_SEQUENCE_POSITIONS && seq.segment[i] != 0; ++i) {
        total += inv_sequence_segments[seq.segment[i] - 1].length;
        if (total > INV_SEQUENCE_MAX_LENGTH) return i + 1;
    }
    return 0;
}

// The rows, one position after the other: true when the operator has
// finished them, false when he left without a change.
bool edit_rows() {
    int r = 1;
    for (;;) {
        if (seq.segment[r - 1] != 0) text_sprintf(row_segment, "%2d", seq.segment[r - 1]);
        else row_segment[0] = '\0';
        int16_t state = 0;
        const int rc = entry_run(S_SEQUENCE, r, &state);
        if (rc == E_BACK) {
            show_row(r);
            if (r == 1) return false;
            --r;
            continue;
        }
        if (rc != 0) continue;
        if (state < 0) {
            // ";": the rows as they are shown end the sequence.
            show_row(r);
            if (const int past = row_past_limit()) {
                msg_show(W_EDIT, M_TOO_LONG, "");
                r = past;
                continue;
            }
            return true;
        }
        const int s = typed_segment();
        if (s == QUIT) {
            if (r == 1) {
                msg_show(W_EDIT, M_FIRST_NEEDED, "");
                show_row(r);
                continue;
            }
            clear_from(r - 1);
            show_total();
            return true;
        }
        if (s < 1 || s > INV_SEGMENT_COUNT) {
            msg_show(W_EDIT, E_INVALID, "");
            form_blank_fields(S_SEQUENCE, r);
            continue;
        }
        if ((s == INV_SEGMENT_EXPLOSION_LEVEL || s == INV_SEGMENT_AFFECT_CHILDREN) && !explosion) {
            msg_show(W_EDIT, M_EXPLOSION_OFF, "");
            show_row(r);
            continue;
        }
        bool twice = false;
        for (int i = 0; i < r - 1; ++i) twice = twice || seq.segment[i] == s;
        if (twice) {
            msg_show(W_EDIT, M_TWICE, "");
            show_row(r);
            continue;
        }
        if (s != seq.segment[r - 1]) {
            clear_from(r);
            seq.segment[r - 1] = static_cast<uint8_t>(s);
        }
        show_row(r);
        show_total();
        if (seq.total > INV_SEQUENCE_MAX_LENGTH) {
            msg_show(W_EDIT, M_TOO_LONG, "");
            continue;
        }
        if (++r > INV_SEQUENCE_POSITIONS) return true;
    }
}

// Edits the sequence shown, index 05 at target; after Yes it is written.
void edit(const SequenceTarget& target) {
    if (!edit_rows()) {
        show_stored();
        return;
    }
    seq.count = leading_count();
    show_total();
    if (!msg_ask_sure()) {
        show_stored();
        return;
    }
    bool written = false;
    if (inv_write_process_sequence(seq, target, &written) != 0) {
        show_stored();
        return;
    }
    show_marked(written);
    show_sequence();
}

// A stored sequence that cannot serve as a key is replaced by Location/Alt.
// No. alone, written at once, the item file held directly (the programs may
// refuse to open it through the dictionary as it stands).
void reset_stored() {
    SequenceTarget target{-1, -1};
    if (inv_hold_item_file(&target) == 0) {
        seq = inv_sequence_reset();
        show_sequence();
        bool written = false;
        if (inv_write_process_sequence(seq, target, &written) == 0) show_marked(written);
        else show_stored();
    }
    if (target.slot >= 0) db_close(target.slot);
}

void change() {
    if (!inv_allowed(ACC_CHANGE)) return;
    clear_notice();
    bool usable = false;
    if (inv_read_process_sequence(&seq, &usable) != 0) return;
    if (!usable) {
        reset_stored();
        return;
    }
    // The item file alone: no other station may use it while its index 05
    // changes; the key fields' old values are not needed.
    int items = -1;
    FileRequest files[] = {
        {-INV_FILE_ITEMS, 1, 1, &items},
        {0, 0, 0, nullptr},
    };
    if (db_open_files(prog_ctx.module, prog_ctx.company, files) != 0) return;
    ItemControlRecord ctl{};
    inv_control_read(items, &ctl);
    explosion = ctl.explosion != 0;
    const SequenceTarget target{db_find_slot(prog_ctx.module, prog_ctx.company, INV_FILE_BY_SEQUENCE), 0};
    show_sequence();
    edit(target);
    db_close_files(files);
}

}  // namespace

int ksin53_main() {
    inv_program_start("03.00", "Change Process Sequence", 53);
    form_bind('S', S_CATALOGUE, 1, row_caption);
    form_bind('S', S_CATALOGUE, 2, row_length);
    form_bind('S', S_SEQUENCE, 1, row_segment);
    form_bind('S', S_SEQUENCE, 2, row_caption);
    form_bind('S', S_TOTAL, 1, total_text);
    for (int i = 0; i < NOTICE_LINES; ++i) form_bind('S', S_NOTICE, i + 1, notice[i], sizeof notice[i]);
    show_catalogue();
    seq = ProcessSequence{};

    const char* entries[] = {"", "Change"};
    for (;;) {
        if (menu_select(entries, 1, MENU_QUIT_TO_MODULE) == 1) change();
    }
}
