// The installation's system tables and company files.
#include "tools/setup/lib/tables.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "runtime/frame/config.h"
#include "runtime/frame/errors.h"
#include "runtime/platform/platform.h"
#include "tools/setup/lib/terminals.h"

namespace {

// Numbers in these files are stored with the high byte first, whatever the machine's own order:
// 258 is written as the bytes 1, 2.
void put16(uint8_t* p, unsigned v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
void put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

int fail(std::string* error, int code, const std::string& text) {
    if (error) *error = text;
    return code;
}

// A NUL-terminated text in a field of width bytes; longer texts are refused.
int put_text(uint8_t* field, size_t width, const std::string& text, const char* what, std::string* error) {
    if (text.size() >= width)
        return fail(error, E_INVALID, std::string(what) + " \"" + text + "\" is longer than " +
                                          std::to_string(width - 1) + " characters");
    // Clearing the whole field supplies the NUL and removes what an earlier text left behind the
    // new one.
    std::memset(field, 0, width);
    std::memcpy(field, text.data(), text.size());
    return 0;
}

// The 16-byte header of the tables that carry one: {lowest free, in use,
// capacity, highest} for n records in use.
void put_header(uint8_t* p, uint32_t n) {
    put32(p, n + 1);
    put32(p + 4, n);
    put32(p + 8, n);
    put32(p + 12, n);
}

// The month must be 1 to 12, as it indexes the table. 2000 is a leap year, 1900 is not.
int days_in_month(int y, int m) {
    static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : d[m - 1];
}

// Reads exactly n digits and refuses signs, blanks and a text that ends too early. *out is set
// only on success.
bool digits(const std::string& s, size_t at, size_t n, int* out) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    *out = v;
    return true;
}

// Opens the configuration file under its exclusive sharing mode, as the
// station set-up does: a program reading it, or stamping its working date,
// finishes first. Waits while another station holds it, up to a bound.
// 0 with *fd open, 1 (E_NOT_FOUND) when there is no such file, or an error.
int hold_config(const std::string& path, int* fd, std::string* error) {
    // 100 tries of 100 ms each bound the wait to about 10 seconds, the figure the message below
    // works out.
    constexpr int POLL_MS = 100, TRIES = 100;
    int e = 0;
    for (int i = 0; i < TRIES; ++i) {
        e = pl_open(path.c_str(), 1, fd);
        // 13 means that another station holds the file, the one case worth waiting for. Success
        // and every other error end the loop at once.
        if (e != 13) break;
        pl_sleep_ms(POLL_MS);
    }
    if (e == 0) return 0;
    if (e == 2) return fail(error, E_NOT_FOUND, "cannot open " + path + ": no such file");
    if (e == 13)
        return fail(error, E_FILE_LOCKED, path + " is in use by another station (held for more than " +
                                              std::to_string(POLL_MS * TRIES / 1000) + " seconds)");
    return fail(error, E_PATH, "cannot open " + path + ": " + std::strerror(e));
}

}  // namespace

// Brings each accepted form to the eight characters the records hold, where the separator tells
// the century: '/' for 19xx and '.' for 20xx. "2024-02-29" becomes "02.29.24", and "12/31/99"
// stays as it is and means 1999. An empty text stands for today. out is written only once the date
// has proved valid.
int tbl_date_text(const std::string& given, char out[9], std::string* error) {
    int y = 0, m = 0, d = 0;
    if (given.empty()) {
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        y = tm.tm_year + 1900;
        m = tm.tm_mon + 1;
        d = tm.tm_mday;
    } else if (given.size() == 10 && given[4] == '-' && given[7] == '-' && digits(given, 0, 4, &y) &&
               digits(given, 5, 2, &m) && digits(given, 8, 2, &d)) {
    } else if (given.size() == 8 && (given[2] == '/' || given[2] == '.') && given[5] == given[2] &&
               digits(given, 0, 2, &m) && digits(given, 3, 2, &d) && digits(given, 6, 2, &y)) {
        // Both separators must be the same, so the one at position 2 settles the century: 24 after
        // dots is 2024, after slashes 1924.
        y += given[2] == '/' ? 1900 : 2000;
    } else {
        return fail(error, E_INVALID, "date \"" + given + "\" is not MM/DD/YY, MM.DD.YY or YYYY-MM-DD");
    }
    // The month is tested before days_in_month is called, which would otherwise read outside its
    // table.
    if (y < 1900 || y > 2099 || m < 1 || m > 12 || d < 1 || d > days_in_month(y, m))
        return fail(error, E_INVALID, "date \"" + given + "\" is not a date between 1900 and 2099");
    char sep = y < 2000 ? '/' : '.';
    int yy = y % 100;
    out[0] = char('0' + m / 10); out[1] = char('0' + m % 10); out[2] = sep;
    out[3] = char('0' + d / 10); out[4] = char('0' + d % 10); out[5] = sep;
    out[6] = char('0' + yy / 10); out[7] = char('0' + yy % 10); out[8] = 0;
    return 0;
}

// Fills one station's record in memory from the terminal type's entry and the given settings. On
// an error rec may be partly filled, so callers drop it and write nothing.
int tbl_station_record(const StationSetup& st, int station, uint8_t rec[CFG_RECORD_SIZE], std::string* error) {
    // Bytes that no field below sets are zero in the file, whatever the caller's buffer held.
    std::memset(rec, 0, CFG_RECORD_SIZE);
    const TerminalType* t = term_find(st.terminal.c_str());
    if (!t) return fail(error, E_INVALID, "unknown terminal type \"" + st.terminal + "\"");
    // The mode is stored in a single byte at the end of the record.
    if (st.video_mode < 0 || st.video_mode > 255)
        return fail(error, E_INVALID, "video mode " + std::to_string(st.video_mode) + " is not 0 to 255");
    char name[32];
    std::snprintf(name, sizeof name, "STATION %02d", station);
    // An empty name takes the station's own number, so one StationSetup can serve all the stations
    // of a new installation: station 5 becomes "STATION 05".
    std::string given = st.name.empty() ? name : st.name;
    // "UNDEFINED" is what config_image writes into the records of stations not set up, so a real
    // station must not bear it.
    if (given.find_first_not_of(' ') == std::string::npos || given == "UNDEFINED")
        return fail(error, E_INVALID, "a station name must not be blank or UNDEFINED");
    int rc = put_text(rec + ST_NAME, 25, given, "station name", error);
    if (rc) return rc;
    put_text(rec + ST_CLEAR, 25, t->clear, "", nullptr);
    // Seven fields, the last five of them 25 bytes apart. Their order must match that of
    // term_video_attr and of the terminal entry's attr, as one index runs through all three.
    static const int attr_at[7] = {ST_NORMAL, ST_REVERSE, 100, 125, 150, 175, 200};
    for (int i = 0; i < 7; ++i) {
        // Any mode but 0 selects the video values instead of the terminal's control texts. The
        // same choice is made for the fill byte and the line characters below, and the three must
        // agree.
        if (st.video_mode != 0) {
            rec[attr_at[i]] = term_video_attr[i];   // video: the first byte is the attribute byte
        } else {
            put_text(rec + attr_at[i], 25, t->attr[i], "", nullptr);
        }
    }
    put_text(rec + ST_AUX_ON, 25, t->aux_on, "", nullptr);
    put_text(rec + ST_AUX_OFF, 25, t->aux_off, "", nullptr);
    put_text(rec + ST_REPORT_INIT, 25, t->report_init, "", nullptr);
    for (int k = 0; k < 16; ++k) put_text(rec + ST_KEYS + 25 * k, 25, t->keys[k], "", nullptr);
    rec[ST_FILL] = uint8_t(st.video_mode != 0 ? term_video_fill : t->fill);
    // Six plain bytes without a NUL, hence the copy by count.
    std::memcpy(rec + ST_LINES, st.video_mode != 0 ? term_video_lines : t->lines, 6);
    put_text(rec + ST_CUR_PREFIX, 25, t->cur_prefix, "", nullptr);
    put_text(rec + ST_CUR_MIDDLE, 25, t->cur_middle, "", nullptr);
    put_text(rec + ST_CUR_SUFFIX, 25, t->cur_suffix, "", nullptr);
    rec[ST_ROW_OFFSET] = t->row_offset;
    rec[ST_COL_OFFSET] = t->col_offset;
    rec[ST_ROW_FIRST] = uint8_t(t->row_first);
    rec[ST_ENCODING] = t->encoding;
    char date[9];
    rc = tbl_date_text(st.work_date, date, error);
    if (rc) return rc;
    std::memcpy(rec + ST_WORK_DATE, date, 9);
    // Stamped with today, so the working date stands until the date changes.
    char today[9];
    tbl_date_text("", today, nullptr);
    std::memcpy(rec + ST_DATE_STAMP, today, 9);
    rec[ST_VIDEO_MODE] = uint8_t(st.video_mode);
    return 0;
}

// Writes the image under a temporary name beside the target and then renames it over the target,
// so a reader finds either the old file or the complete new one. The process number keeps two
// programs writing the same file from sharing a temporary.
int tbl_write_file(const std::string& path, const std::vector<uint8_t>& image, std::string* error) {
    std::string tmp = path + ".tmp" + std::to_string(getpid());
    std::FILE* fp = std::fopen(tmp.c_str(), "wb");
    if (!fp) return fail(error, E_PATH, "cannot create " + path + ": " + std::strerror(errno));
    size_t put = std::fwrite(image.data(), 1, image.size(), fp);
    int closed = std::fclose(fp);
    // Buffered bytes may reach the disk only at the close, so a full disk can show there although
    // every fwrite succeeded.
    if (put != image.size() || closed != 0) {
        std::remove(tmp.c_str());
        return fail(error, E_DISK_FULL, "cannot write " + path);
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        // Saved first, because remove may change errno before the message is made.
        int e = errno;
        std::remove(tmp.c_str());
        return fail(error, E_PATH, "cannot replace " + path + ": " + std::strerror(e));
    }
    return 0;
}

namespace {

// Lays out the whole file as records of equal size: record 0 for the system, 1 to 32 for the
// stations and the printers from 33 on. *out is set only when every setting has passed.
int config_image(const InstallSetup& setup, std::vector<uint8_t>* out, std::string* error) {
    if (setup.date_order != 1 && setup.date_order != 2)
        return fail(error, E_INVALID, "date order is 1 (MM/DD/YY) or 2 (DD/MM/YY)");
    if (setup.stations < 0 || setup.stations > TBL_STATIONS)
        return fail(error, E_INVALID, "stations are 0 to 32");
    std::vector<uint8_t> img(size_t(CFG_RECORD_SIZE) * (33 + TBL_PRINTERS), 0);
    img[50] = uint8_t(setup.date_order);
    for (int s = 0; s < TBL_STATIONS; ++s) {
        // Record 0 comes before the stations, so station 0 is record 1 and station 31 is record
        // 32. tbl_set_station counts the same way.
        uint8_t* rec = &img[size_t(CFG_RECORD_SIZE) * (s + 1)];
        if (s < setup.stations) {
            int rc = tbl_station_record(setup.station, s, rec, error);
            if (rc) return rc;
        } else {
            // Copied without a NUL; the image starts out as zeros, which supply it.
            std::memcpy(rec + ST_NAME, "UNDEFINED", 9);
        }
    }
    for (int p = 0; p < TBL_PRINTERS; ++p) {
        uint8_t* rec = &img[size_t(CFG_RECORD_SIZE) * (33 + p)];
        std::snprintf(reinterpret_cast<char*>(rec), 25, "PRINTER %02d", p);
        rec[25] = 0x0F;    // mode 0, compressed: condensed print on, off again at its reset
        rec[175] = 0x12;
    }
    *out = std::move(img);
    return 0;
}

// Record 0 is the header, then one record for each module and company pair.
int appltb_image(const std::vector<ModuleCompany>& companies, std::vector<uint8_t>* out, std::string* error) {
    std::vector<uint8_t> img(size_t(CFG_APPL_RECORD) * (companies.size() + 1), 0);
    put_header(&img[0], uint32_t(companies.size()));
    for (size_t i = 0; i < companies.size(); ++i) {
        const ModuleCompany& mc = companies[i];
        if (mc.module.size() != 4) return fail(error, E_INVALID, "module code \"" + mc.module + "\" is not 4 characters");
        if (mc.company.size() != 2) return fail(error, E_INVALID, "company code \"" + mc.company + "\" is not 2 characters");
        uint8_t* rec = &img[CFG_APPL_RECORD * (i + 1)];
        std::memcpy(rec, mc.module.data(), 4);
        // Every station starts in the same company. Each entry takes 3 bytes, two for the code and
        // a zero behind it: station 0 lies at byte 5, station 2 at byte 11.
        for (int s = 0; s < TBL_STATIONS; ++s) std::memcpy(rec + 5 + 3 * s, mc.company.data(), 2);
    }
    *out = std::move(img);
    return 0;
}

int pathtb_image(const std::vector<std::string>& dirs, std::vector<uint8_t>* out, std::string* error) {
    // A path number is used as one byte and 0 stands for no directory, which leaves 1 to 255.
    if (dirs.size() > 255) return fail(error, E_INVALID, "at most 255 path numbers");
    std::vector<uint8_t> img(size_t(CFG_PATH_RECORD) * (dirs.size() + 1), 0);
    put_header(&img[0], uint32_t(dirs.size()));
    for (size_t i = 0; i < dirs.size(); ++i) {
        std::string d = dirs[i];
        if (d.empty()) return fail(error, E_INVALID, "path " + std::to_string(i + 1) + " is empty");
        // File names are joined straight onto the directory, so the slash has to be stored with
        // it.
        if (d.back() != '/') d += '/';
        // The first directory becomes path number 1 in record 1, behind the header.
        int rc = put_text(&img[CFG_PATH_RECORD * (i + 1)], CFG_PATH_RECORD, d, "directory", error);
        if (rc) return rc;
    }
    *out = std::move(img);
    return 0;
}

// Writes the configuration file's image. An existing file is held while the
// new one takes its name, so that no station is reading it or writing its
// record into it meanwhile; those that open it afterwards find the new one.
int write_config_image(const std::string& path, const std::vector<uint8_t>& img, std::string* error) {
    int fd = -1;
    int rc = hold_config(path, &fd, error);
    // A missing file is no error here, since the write below creates it. fd then stays -1 and
    // there is nothing to close.
    if (rc && rc != E_NOT_FOUND) return rc;
    rc = tbl_write_file(path, img, error);
    if (fd >= 0) pl_close(fd);
    return rc;
}

}  // namespace

int tbl_write_config(const std::string& path, const InstallSetup& setup, std::string* error) {
    std::vector<uint8_t> img;
    int rc = config_image(setup, &img, error);
    return rc ? rc : write_config_image(path, img, error);
}

// Replaces one record in place and leaves all the others as they are, while tbl_write_config makes
// the whole file anew. The file must exist already.
int tbl_set_station(const std::string& path, int station, const StationSetup& st, std::string* error) {
    if (station < 0 || station >= TBL_STATIONS) return fail(error, E_INVALID, "stations are 0 to 31");
    uint8_t rec[CFG_RECORD_SIZE];
    // The record is finished before the file is held, so wrong settings neither keep other
    // stations waiting nor touch the file.
    int rc = tbl_station_record(st, station, rec, error);
    if (rc) return rc;
    int fd = -1;
    if ((rc = hold_config(path, &fd, error)) != 0) return rc;
    // One write of the whole record at its place.
    const int64_t at = int64_t(CFG_RECORD_SIZE) * (station + 1);
    uint8_t probe;
    size_t got = 0, put = 0;
    // Reading the last byte of the record proves that the file reaches that far. Without this test
    // the write would lengthen a file that is too short.
    if (pl_pread(fd, &probe, 1, at + CFG_RECORD_SIZE - 1, &got) != 0 || got != 1) {
        pl_close(fd);
        return fail(error, E_SHORT, path + " has no record for station " + std::to_string(station));
    }
    rc = pl_pwrite(fd, rec, sizeof rec, at, &put);
    // The close comes first in the condition, so the file is released whether or not the write
    // succeeded.
    if (pl_close(fd) != 0 || rc != 0 || put != sizeof rec) return fail(error, E_DISK_FULL, "cannot write " + path);
    return 0;
}

int tbl_write_appltb(const std::string& path, const std::vector<ModuleCompany>& companies, std::string* error) {
    std::vector<uint8_t> img;
    int rc = appltb_image(companies, &img, error);
    return rc ? rc : tbl_write_file(path, img, error);
}

int tbl_write_pathtb(const std::string& path, const std::vector<std::string>& dirs, std::string* error) {
    std::vector<uint8_t> img;
    int rc = pathtb_image(dirs, &img, error);
    return rc ? rc : tbl_write_file(path, img, error);
}

int tbl_install(const std::string& dir, const InstallSetup& setup, std::string* error) {
    // Every table is made, and so every setting checked, before any is written.
    std::vector<uint8_t> config, appltb, pathtb;
    int rc = config_image(setup, &config, error);
    if (!rc) rc = appltb_image(setup.companies, &appltb, error);
    if (!rc) rc = pathtb_image(setup.paths, &pathtb, error);
    // The files are written one after the other and the first failure ends the run; those written
    // before it keep their new contents.
    if (!rc) rc = write_config_image(dir + "UTCONFIG.DAT", config, error);
    if (!rc) rc = tbl_write_file(dir + "UTAPPLTB.DAT", appltb, error);
    if (!rc) rc = tbl_write_file(dir + "UTPATHTB.DAT", pathtb, error);
    return rc;
}

std::string tbl_company_name(const std::string& dir, const std::string& module, const std::string& company) {
    return dir + module + company + "DS.DAT";
}

// Builds three records of equal size: code, name and title, then the program paths, then the
// access codes.
int tbl_write_company(const std::string& path, const CompanySetup& co, std::string* error) {
    if (co.module.size() != 4) return fail(error, E_INVALID, "module code \"" + co.module + "\" is not 4 characters");
    if (co.company.size() != 2) return fail(error, E_INVALID, "company code \"" + co.company + "\" is not 2 characters");
    std::vector<uint8_t> img(size_t(TBL_COMPANY_RECORD) * 3, 0);
    uint8_t* r0 = &img[0];
    std::memcpy(r0, co.company.data(), 2);
    // The code takes bytes 0 and 1 with a zero behind it. The name has bytes 3 to 188, so at most
    // 185 characters, and the title has the rest of the record.
    int rc = put_text(r0 + 3, 189 - 3, co.name, "company name", error);
    if (!rc) rc = put_text(r0 + 189, TBL_COMPANY_RECORD - 189, co.title, "title", error);
    if (rc) return rc;
    // Copied as it stands, so program_paths must supply a full record of bytes.
    std::memcpy(&img[TBL_COMPANY_RECORD], co.program_paths, TBL_COMPANY_RECORD);
    for (int k = 0; k < TBL_ACCESS_CODES; ++k) put16(&img[2 * TBL_COMPANY_RECORD + 2 * k], co.access_codes[k]);
    return tbl_write_file(path, img, error);
}

// Returns 0 with the directory in *out, -1 without a text when the number has no record, or an
// error number with its text. Callers must tell -1 from the errors, as directory_of does.
int tbl_path_get(const std::string& dir, int n, std::string* out, std::string* error) {
    // Only the low byte counts: 257 reads path 1, and 256 is the same as 0.
    n &= 0xFF;
    if (n == 0) return -1;
    std::string path = dir + "UTPATHTB.DAT";
    std::FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return fail(error, errno == ENOENT ? E_NOT_FOUND : E_PATH, "cannot open " + path + ": " + std::strerror(errno));
    uint8_t head[16];
    uint8_t rec[CFG_PATH_RECORD];
    int rc = 0;
    if (std::fread(head, 1, 16, fp) != 16) {
        rc = fail(error, E_SHORT, path + " has no header");
    } else if (uint32_t(n) > get32(head + 12)) {
        // The number lies past the highest record in the header: with two directories stored, path
        // 3 ends here.
        rc = -1;
    } else if (std::fseek(fp, long(CFG_PATH_RECORD) * n, SEEK_SET) != 0 ||
               std::fread(rec, 1, sizeof rec, fp) != sizeof rec) {
        rc = fail(error, E_SHORT, path + " has no record " + std::to_string(n));
    } else {
        // Ends the text inside the buffer even if the record in the file is filled to its last
        // byte.
        rec[CFG_PATH_RECORD - 1] = 0;
        *out = reinterpret_cast<const char*>(rec);
    }
    std::fclose(fp);
    return rc;
}
