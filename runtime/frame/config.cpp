// The station and system configuration tables under KUSER: the station's
// record of "UTCONFIG.DAT", the station's company per module in
// "UTAPPLTB.DAT" and the numbered directories of "UTPATHTB.DAT".
#include "runtime/frame/config.h"

#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/dispatch.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/startup.h"
#include "runtime/frame/ui.h"
#include "runtime/platform/platform.h"

#include <cstring>

namespace {

const char CONFIG_FILE[] = "UTCONFIG.DAT";
const char APPL_FILE[] = "UTAPPLTB.DAT";
const char PATH_FILE[] = "UTPATHTB.DAT";
constexpr int NAME_CAP = 256;
// Record 0 of the application and path tables starts with four big-endian 32-bit counters; the
// last one, at byte 12, is the highest record in use.
constexpr int HEADER_SIZE = 16;
constexpr int STATION_COMPANY = 5;   // offset of station 0's company in an AppTableRecord
constexpr int POLL_MS = 100;         // pause between retries of a locked table

void console_text(const char* s) {
    pl_console_write(s, std::strlen(s));
    pl_console_flush();
}

int station_number() { return sys_get_station(); }

// Text of a fixed field: up to the NUL or the field's end.
void field_text(char* out, const uint8_t* field, size_t width) {
    // The bounded length lets a field that fills its whole width do without a NUL. The output
    // therefore needs width + 1 bytes.
    size_t n = strnlen(reinterpret_cast<const char*>(field), width);
    std::memcpy(out, field, n);
    out[n] = 0;
}

// Trailing blanks are trimmed first, so a blank-filled name counts as empty and a padded
// "UNDEFINED" still matches.
bool station_not_set_up(const uint8_t* rec) {
    char name[26];
    field_text(name, rec + ST_NAME, 25);
    size_t n = std::strlen(name);
    while (n > 0 && name[n - 1] == ' ') name[--n] = 0;
    return n == 0 || std::strcmp(name, "UNDEFINED") == 0;
}

// An empty string is blank too; cfg_set_station_company takes either as all modules.
bool blank_module(const char* module) {
    for (const char* p = module; *p; ++p)
        if (*p != ' ') return false;
    return true;
}

bool same_module(const uint8_t* rec, const char* module) {
    char code[6];
    field_text(code, rec, 5);
    return std::strcmp(code, module) == 0;
}

// Record 0 of a new table: the header {1, 0, 0, 0}, the rest zero.
int write_new_header(int slot, int reclen) {
    // The buffer has the size of an application record, so reclen must not exceed that, also when
    // the path table is made.
    uint8_t rec[CFG_APPL_RECORD] = {};
    // Lowest free 1 with highest 0 describes an empty table: loops from 1 to highest do nothing
    // and the first append goes to record 1.
    be_put32(rec, 1);
    return db_write(rec, 0, reclen, slot);
}

// The output is set only on success. Record 0 starts at offset 0 whatever size is given, so 16
// bytes suffice for tables of differing record length.
int read_highest(int slot, int32_t* highest) {
    uint8_t h[HEADER_SIZE];
    int rc = db_read(h, 0, HEADER_SIZE, slot);
    if (rc == 0) *highest = static_cast<int32_t>(be_get32(h + 12));
    return rc;
}

}  // namespace

// The directory is put before the name with no separator added, so KUSER must end in one: "/data/"
// gives "/data/UTPATHTB.DAT". Without KUSER the name is relative to the current directory.
void cfg_table_name(const char* file, char* out, int cap) {
    const char* dir = pl_getenv("KUSER");
    text_sprintf(out, static_cast<size_t>(cap), "%s%s", dir ? dir : "", file);
}

// Loads the station's record once; later calls return at the flag, which is set only when the
// whole load has succeeded. A missing file, a failed read or an undefined station does not come
// back to the caller but leaves for the station set-up program.
int cfg_load_station() {
    if (cfg_station_set_up) return 0;
    char name[NAME_CAP];
    cfg_table_name(CONFIG_FILE, name, sizeof name);
    int slot = -1;
    bool told = false;
    int rc;
    // Error 7 is the library's number for a refused open. It is retried without limit, and the
    // notice is printed on the first refusal only.
    while ((rc = db_open(name, 0, &slot)) == 7) {
        if (!told) {
            char line[NAME_CAP + 64];
            text_sprintf(line, "\n\aThe %s file is locked. Another station may be", name);
            console_text(line);
            console_text("\nusing Utility Program 2, Specify Station. Processing");
            console_text("\nwill continue as soon as the file is unlocked.");
            console_text("\n         Press 'Q' to Quit\n");
            told = true;
        }
        // A key is fetched only when one is waiting, so the loop goes on polling the file instead
        // of stopping for input.
        if (pl_console_status()) {
            int key = pl_console_get();
            if (key == 'Q' || key == 'q') prog_exit(0);
        }
        pl_sleep_ms(POLL_MS);
    }
    if (rc == 1) cfg_goto_station_setup(0);
    if (rc != 0) return msg_show(50, rc, name);

    uint8_t sys_rec[CFG_RECORD_SIZE];
    uint8_t rec[CFG_RECORD_SIZE];
    rc = db_read(sys_rec, 0, CFG_RECORD_SIZE, slot);
    // Record 0 holds the system-wide settings, so station n has record n + 1: station 0 reads
    // record 1.
    if (rc == 0) rc = db_read(rec, station_number() + 1, CFG_RECORD_SIZE, slot);
    if (rc != 0) {
        // The slot is closed here because the next call does not return.
        db_close(slot);
        cfg_goto_station_setup(rc);
    }
    if (station_not_set_up(rec)) {
        db_close(slot);
        cfg_goto_station_setup(0);
    }
    // The shared copy is filled only after both reads and the name test, so a failed load leaves
    // it untouched.
    std::memcpy(cfg_station, rec, CFG_RECORD_SIZE);

    // Order values above 2 fall back to 0.
    dt_system_order = sys_rec[50] > 2 ? 0 : sys_rec[50];
    dt_station_date_text();

    // Video memory of both kinds is always present here: monochrome first and
    // colour first keep their number, the BIOS modes become 3.
    uint8_t& mode = cfg_station[ST_VIDEO_MODE];
    if (mode > 3) mode = 3;
    // The hook is optional and runs with the station record in place but the set-up flag not yet
    // set.
    if (ui_hooks.station_ready) ui_hooks.station_ready();
    cfg_station_set_up = 1;
    db_close(slot);
    return 0;
}

// Puts the set-up program's name in prog_next_text and leaves the running program. Code 0 goes
// there without a message. With a build code of 7 the name is UTIL0207.OVR under a KSTRM product
// menu, otherwise KLUT0207.OVR.
[[noreturn]] void cfg_goto_station_setup(int code) {
    if (code != 0) msg_show(50, code, CONFIG_FILE);
    char text[NEXT_TEXT_SIZE];
    if (std::strncmp(PROG_PRODUCT_MENU, "KSTRM", 5) == 0)
        text_sprintf(text, "UTIL02%02d.OVR", BUILD_CODE);
    else
        text_sprintf(text, "KLUT02%02d.OVR", BUILD_CODE);
    std::memcpy(prog_next_text, text, sizeof text);
    prog_leave();
}

int cfg_stamp_station_date(int force) {
    char today[9], clock[6];
    dt_now_text(today, clock);
    // dt_complete works through prog_line_buffer: today's date goes in and the first 8 characters
    // are taken back as the stamp. What the buffer held before is lost.
    std::memcpy(prog_line_buffer, today, sizeof today);
    dt_complete();
    char stamp[9];
    field_text(stamp, reinterpret_cast<const uint8_t*>(prog_line_buffer), 8);
    char old[9];
    field_text(old, cfg_station + ST_DATE_STAMP, 8);
    // Unless forced, a station already stamped with this date does not touch the file.
    if (!force && std::strcmp(stamp, old) == 0) return 0;

    char name[NAME_CAP];
    cfg_table_name(CONFIG_FILE, name, sizeof name);
    int slot = -1;
    // The exclusive mode covers the read and the write-back of the record. A refused open is
    // reported at once here, not waited for as in cfg_load_station.
    int rc = db_open(name, 1, &slot);
    if (rc != 0) return msg_show(136, rc, CONFIG_FILE);
    uint8_t rec[CFG_RECORD_SIZE];
    int32_t recno = station_number() + 1;
    rc = db_read(rec, recno, CFG_RECORD_SIZE, slot);
    if (rc == 0) {
        // Both fields are cleared over 9 bytes, so a stamp shorter than 8 characters leaves no old
        // digits behind and a NUL always follows.
        std::memset(rec + ST_WORK_DATE, 0, 9);
        std::memset(rec + ST_DATE_STAMP, 0, 9);
        std::memcpy(rec + ST_WORK_DATE, stamp, std::strlen(stamp));
        std::memcpy(rec + ST_DATE_STAMP, stamp, std::strlen(stamp));
        rc = db_write(rec, recno, CFG_RECORD_SIZE, slot);
    }
    db_close(slot);
    // Leaving before the copies below keeps the record in memory unchanged when the file could not
    // be updated.
    if (rc != 0) return msg_show(136, rc, CONFIG_FILE);
    // The record in memory takes the new dates; the rest stays as loaded.
    std::memcpy(cfg_station + ST_WORK_DATE, rec + ST_WORK_DATE, 9);
    std::memcpy(cfg_station + ST_DATE_STAMP, rec + ST_DATE_STAMP, 9);
    dt_station_date_text();  // the today text follows the new working date
    return 0;
}

// Gives 0 with the company, 25 when the table or the module's record does not exist, or the
// library error. The output needs 3 bytes and is empty on failure.
int cfg_station_company(const char* module, char* company_out) {
    company_out[0] = 0;
    char name[NAME_CAP];
    cfg_table_name(APPL_FILE, name, sizeof name);
    int slot = -1;
    int rc = db_open(name, 0, &slot);
    if (rc == 1) return cfg_appltb_error(-1, -1, 91);
    if (rc != 0) return cfg_appltb_error(rc, -1, 91);

    int32_t highest = 0;
    if ((rc = read_highest(slot, &highest)) != 0) return cfg_appltb_error(rc, slot, 91);
    uint8_t rec[CFG_APPL_RECORD];
    for (int32_t r = 1; r <= highest; ++r) {
        if ((rc = db_read(rec, r, CFG_APPL_RECORD, slot)) != 0) return cfg_appltb_error(rc, slot, 91);
        if (!same_module(rec, module)) continue;
        // Each station has 3 bytes, two characters and a NUL: station 2 reads bytes 11 to 13.
        std::memcpy(company_out, rec + STATION_COMPANY + 3 * station_number(), 3);
        company_out[2] = 0;
        db_close(slot);
        return 0;
    }
    return cfg_appltb_error(-1, slot, 91);
}

// Common failure exit of the application table functions: it turns -1 into 25, shows at most one
// message and closes the slot if there is one (-1 means none). A missing company stays silent in
// program 0 of modules whose code does not begin with KSTR, while real errors are shown there too.
int cfg_appltb_error(int code, int slot, int where) {
    // "No company" is 25 whether or not a message is already showing.
    int result = code == -1 ? 25 : code;
    if (!msg_up) {
        bool module_menu = prog_ctx.program == 0 && std::strncmp(prog_ctx.module, "KSTR", 4) != 0;
        if (code != -1 || !module_menu) msg_show(where, result, APPL_FILE);
    }
    if (slot >= 0) db_close(slot);
    return result;
}

// Sets this station's company in the module's record, or in all records for a blank module. An
// unknown module gets a new record at the end.
int cfg_set_station_company(const char* module, const char* company) {
    char name[NAME_CAP];
    cfg_table_name(APPL_FILE, name, sizeof name);
    int slot = -1;
    int rc;
    for (;;) {
        rc = db_open(name, 1, &slot);
        if (rc == 7) {
            pl_sleep_ms(POLL_MS / 2);
            continue;
        }
        if (rc == 1) {
            // A table just created stays open in exclusive mode, as after a successful open, so
            // both ways go on alike below.
            rc = cfg_create_appltb(&slot);
            if (rc == 2) continue;  // another station made it first: open that one
        }
        break;
    }
    if (rc != 0) return cfg_appltb_error(rc, slot, 92);

    int32_t highest = 0;
    if ((rc = read_highest(slot, &highest)) != 0) return cfg_appltb_error(rc, slot, 92);
    const int place = STATION_COMPANY + 3 * station_number();
    uint8_t rec[CFG_APPL_RECORD];
    bool every = blank_module(module);
    for (int32_t r = 1; r <= highest; ++r) {
        if ((rc = db_read(rec, r, CFG_APPL_RECORD, slot)) != 0) return cfg_appltb_error(rc, slot, 92);
        if (!every && !same_module(rec, module)) continue;
        // Clearing all 3 bytes and copying at most 2 keeps the closing NUL and removes the rest of
        // a longer old company.
        std::memset(rec + place, 0, 3);
        std::memcpy(rec + place, company, strnlen(company, 2));
        if ((rc = db_write(rec, r, CFG_APPL_RECORD, slot)) != 0) return cfg_appltb_error(rc, slot, 92);
        if (!every) {
            db_close(slot);
            return 0;
        }
    }
    // A blank module never appends: with an empty table the call succeeds and changes nothing.
    if (every) {
        db_close(slot);
        return 0;
    }

    std::memset(rec, 0, sizeof rec);
    // At most 4 characters are copied, so byte 4 stays NUL and ends the code.
    std::memcpy(rec, module, strnlen(module, 4));
    // A new module starts with this company for all stations 0 to 31, not just the calling one.
    // The last copy starts at byte 5 + 3 * 31 = 98.
    for (int s = 0; s < 32; ++s) std::memcpy(rec + STATION_COMPANY + 3 * s, company, strnlen(company, 2));
    // The record goes out before the header. If the header write then fails, the old counters do
    // not include the record and the next append uses the same place.
    if ((rc = db_write(rec, highest + 1, CFG_APPL_RECORD, slot)) != 0) return cfg_appltb_error(rc, slot, 92);
    uint8_t h[HEADER_SIZE];
    // With highest 3 the new record is 4 and the header becomes lowest free 5, in use 4, capacity
    // 4, highest 4.
    be_put32(h, static_cast<uint32_t>(highest + 2));
    be_put32(h + 4, static_cast<uint32_t>(highest + 1));
    be_put32(h + 8, static_cast<uint32_t>(highest + 1));
    be_put32(h + 12, static_cast<uint32_t>(highest + 1));
    if ((rc = db_write(h, 0, HEADER_SIZE, slot)) != 0) return cfg_appltb_error(rc, slot, 92);
    db_close(slot);
    return 0;
}

// On success the caller owns the open slot. An existing file gives 2 and is left alone, which lets
// callers open the one another station made.
int cfg_create_appltb(int* slot_out) {
    char name[NAME_CAP];
    cfg_table_name(APPL_FILE, name, sizeof name);
    int rc = db_create_file(name, 0, slot_out);
    if (rc != 0) return rc;
    rc = write_new_header(*slot_out, CFG_APPL_RECORD);
    if (rc != 0) {
        db_close(*slot_out);
        *slot_out = -1;
    }
    return rc;
}

// Gives 0 with the directory, -1 without a message for a number not in the table, or an error that
// has already been shown. The output needs CFG_PATH_RECORD bytes.
int cfg_path_get(int number, char* dir_out) {
    dir_out[0] = 0;
    // Only the low byte counts, so 257 asks for path 1 and 256 for path 0, which is refused.
    const int n = number & 0xFF;
    char name[NAME_CAP];
    cfg_table_name(PATH_FILE, name, sizeof name);
    int slot = -1;
    int rc = db_open(name, 0, &slot);
    if (rc == 1) {
        // A table made here is empty, so the look-up then ends in -1 for whatever number was
        // asked.
        rc = cfg_path_create(&slot);
        if (rc == 2) rc = db_open(name, 0, &slot);  // made meanwhile by another station
    }
    if (rc != 0) return cfg_path_error(rc, slot);

    int32_t highest = 0;
    if ((rc = read_highest(slot, &highest)) != 0) return cfg_path_error(rc, slot);
    // Number 0 must be refused before the read, since record 0 is the header and not a directory.
    if (n == 0 || n > highest) {
        db_close(slot);
        return -1;
    }
    uint8_t rec[CFG_PATH_RECORD];
    if ((rc = db_read(rec, n, CFG_PATH_RECORD, slot)) != 0) return cfg_path_error(rc, slot);
    db_close(slot);
    field_text(dir_out, rec, CFG_PATH_RECORD - 1);
    return 0;
}

// Unlike cfg_appltb_error, this calls msg_show even when a message is already up, and returns the
// code unchanged.
int cfg_path_error(int code, int slot) {
    msg_show(87, code, PATH_FILE);
    if (slot >= 0) db_close(slot);
    return code;
}

// Keeps the same contract as cfg_create_appltb: 2 for an existing file, an open slot on success,
// and slot -1 after a failed header write.
int cfg_path_create(int* slot_out) {
    char name[NAME_CAP];
    cfg_table_name(PATH_FILE, name, sizeof name);
    int rc = db_create_file(name, 0, slot_out);
    if (rc != 0) return rc;
    rc = write_new_header(*slot_out, CFG_PATH_RECORD);
    if (rc != 0) {
        db_close(*slot_out);
        *slot_out = -1;
    }
    return rc;
}
