// The general-ledger update: the selection of the journal sides and the
// posting stage.
#include "payables/model/ledger.h"

#include <cstring>
#include <initializer_list>

#include "payables/model/summary.h"
#include "payables/model/workfile.h"
#include "runtime/data/btree.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/startup.h"
#include "runtime/screen/msg.h"

namespace {

// Call sites shown with the messages.
enum : int { W_ROOM = 2, W_GONE = 3 };

// Messages of the update.
enum : int { M_WORK_GONE = 222 };

// The 7 characters of an account, blank-padded as the files store it.
void account_text(char* out, const char* account) { text_sprintf(out, AW_ACCOUNT + 1, "%-7.7s", account); }

int get_text(int slot, int element, char* out, int width) {
    int e = fld_get_data(element, out, slot);
    out[width] = '\0';
    return e;
}

// ---- the control record's note of the posting in flight

int note_read(int journal, LedgerInFlight* m) {
    *m = LedgerInFlight{};
    int32_t zero = 0;
    int e = db_access_record(AP_HEADER, &zero, journal, 'G');
    char flag[AW_FLAG + 1] = {};
    if (!e) e = fld_get(AP_HEADER, AE_GL_RUNNING, flag, journal);
    if (!e) e = fld_get(AP_HEADER, AE_GL_STATION, &m->station, journal);
    if (!e) e = fld_get(AP_HEADER, AE_GL_ACCOUNT, m->account, journal);
    if (!e) e = fld_get(AP_HEADER, AE_GL_NET, &m->net, journal);
    if (!e) e = fld_get(AP_HEADER, AE_GL_RECORD, &m->record, journal);
    if (!e) e = fld_get(AP_HEADER, AE_GL_TOTAL_BEFORE, &m->total_before, journal);
    m->running = flag[0] == 'Y';
    m->account[AW_ACCOUNT] = '\0';
    // A control record never written holds zero bytes: no account.
    if (m->account[0] == '\0') account_text(m->account, "");
    return e;
}

int note_write(int journal, const LedgerInFlight& m) {
    int32_t zero = 0;
    int e = db_access_record(AP_HEADER, &zero, journal, 'G');
    if (!e) e = fld_put(AP_HEADER, AE_GL_RUNNING, m.running ? "Y" : " ", journal);
    if (!e) e = fld_put(AP_HEADER, AE_GL_STATION, &m.station, journal);
    if (!e) e = fld_put(AP_HEADER, AE_GL_ACCOUNT, m.account, journal);
    if (!e) e = fld_put(AP_HEADER, AE_GL_NET, &m.net, journal);
    if (!e) e = fld_put(AP_HEADER, AE_GL_RECORD, &m.record, journal);
    if (!e) e = fld_put(AP_HEADER, AE_GL_TOTAL_BEFORE, &m.total_before, journal);
    if (!e) e = db_access_record(AP_HEADER, &zero, journal, 'P');
    return e;
}

// ---- one posting run

struct Run {
    int journal;
    LedgerFiles f;
    int work;
    int16_t station;   // whose work file it is
    LedgerWorkHeader head;
    LedgerInFlight note;
    LedgerMissing missing;
    LedgerPostResult* result;
};

int read_side(const Run& r, int32_t i, LedgerSide* s) {
    uint8_t rec[GL_WORK_RECLEN];
    int e = db_read(rec, i, GL_WORK_RECLEN, r.work);
    if (e) return db_work_error(3, e);
    ap_ledger_side_unpack(rec, s);
    return 0;
}

// The journal entry of a side, read when the side is still to be posted: in
// use, its account the side's, its state without the side. The amount as the
// side posts it (a credit negated); *state the entry's state.
bool side_open(const Run& r, const LedgerSide& s, double* amount, char* state) {
    if (db_get_in_use(s.entry, r.journal) != 0) return false;
    char account[AW_ACCOUNT + 1], st[AW_FLAG + 1];
    get_text(r.journal, s.side == 'D' ? AE_DEBIT_ACCOUNT : AE_CREDIT_ACCOUNT, account, AW_ACCOUNT);
    get_text(r.journal, AE_LEDGER_STATE, st, AW_FLAG);
    if (std::memcmp(account, s.account, AW_ACCOUNT) != 0) return false;
    if (st[0] == 'Y' || st[0] == s.side) return false;
    double a = 0;
    fld_get_data(AE_AMOUNT, &a, r.journal);
    *amount = ap_round(s.side == 'C' ? -a : a);
    *state = st[0];
    return true;
}

// The sides of work records first to last-1 that are still to be posted get
// their mark: 'Y' when the other side had it already, else the side.
int mark_sides(const Run& r, int32_t first, int32_t end) {
    for (int32_t i = first; i < end; ++i) {
        LedgerSide s{};
        if (int e = read_side(r, i, &s)) return e;
        double amount = 0;
        char state = 0;
        if (!side_open(r, s, &amount, &state)) continue;
        const char mark[2] = {state == 'C' || state == 'D' ? 'Y' : s.side, '\0'};
        int e = fld_put_data(AE_LEDGER_STATE, mark, r.journal);
        if (!e) e = db_put_data(r.journal, s.entry);
        if (e) return e;
    }
    return 0;
}

// The work records of one account: from first to *end (exclusive), with the
// sum of the sides still to be posted and whether there is any.
int group_of(const Run& r, int32_t first, const char* account, int32_t* end, double* sum, bool* any) {
    *sum = 0;
    *any = false;
    int32_t i = first;
    for (; i <= r.head.count; ++i) {
        LedgerSide s{};
        if (int e = read_side(r, i, &s)) return e;
        if (std::memcmp(s.account, account, AW_ACCOUNT) != 0) break;
        double amount = 0;
        char state = 0;
        if (!side_open(r, s, &amount, &state)) continue;
        *sum = ap_round(*sum + amount);
        *any = true;
    }
    *end = i;
    return 0;
}

int account_type(const LedgerFiles& f) {
    uint8_t type = 0;
    fld_get_data(GE_ACCOUNT_TYPE, &type, f.accounts);
    return type;
}

int read_totals(const LedgerFiles& f, double* posted) {
    int32_t zero = 0;
    *posted = 0;
    int e = db_access_record(AP_HEADER, &zero, f.transactions, 'G');
    if (!e) e = fld_get(AP_HEADER, GE_POSTED_TOTAL, posted, f.transactions);
    return e;
}

// Whether the transaction the note names is on file: that record in use,
// a 'J' of the account and net.
bool transaction_landed(const Run& r) {
    const LedgerInFlight& m = r.note;
    if (m.record <= 0 || db_get_in_use(m.record, r.f.transactions) != 0) return false;
    char source[AW_FLAG + 1], account[AW_ACCOUNT + 1];
    double amount = 0;
    get_text(r.f.transactions, GE_SOURCE, source, AW_FLAG);
    get_text(r.f.transactions, GE_ACCOUNT, account, AW_ACCOUNT);
    fld_get_data(GE_AMOUNT, &amount, r.f.transactions);
    return source[0] == 'J' && std::memcmp(account, m.account, AW_ACCOUNT) == 0 && ap_round(amount) == m.net;
}

// The account whose transaction a stopped run had added: the totals moved
// unless they had, then the sides marked.
int finish_account(Run& r, int32_t first, int32_t end) {
    if (r.note.record > 0) {
        double posted = 0;
        if (int e = read_totals(r.f, &posted)) return e;
        if (posted == r.note.total_before) {
            const int type = ap_ledger_find_account(r.f, r.note.account) ? account_type(r.f) : 0;
            if (int e = ap_ledger_add_totals(r.f, r.note.net, type)) return e;
        }
    }
    return mark_sides(r, first, end);
}

// One account of the work file, posted whole: 0, or the error (1 for a
// clean stop before the account's first write: no room).
constexpr int STOP_CLEAN = -1;

int post_account(Run& r, const char* account, int32_t first, int32_t end, double sum) {
    const LedgerFiles& f = r.f;
    const int type = account_type(f);
    if (sum != 0 && !ap_ledger_room_check(f, r.head.company)) return STOP_CLEAN;

    LedgerInFlight& m = r.note;
    m.running = true;
    m.station = r.station;
    account_text(m.account, account);
    m.net = sum;
    m.record = 0;
    m.total_before = 0;
    if (sum != 0) {
        DataFileHeader h{};
        int e = db_read_header(&h, f.transactions);
        if (!e) {
            // The record the add will take: the file is held here alone.
            const int32_t n = db_find_free_record(&h, f.transactions);
            if (n < 0) return STOP_CLEAN;
            lock_release(n, f.transactions);
            m.record = n;
            e = read_totals(f, &m.total_before);
        }
        if (e) return e;
    }
    if (int e = note_write(r.journal, m)) return e;
    if (sum != 0) {
        int32_t n = 0;
        int e = ap_ledger_write_transaction(f, r.head, account, sum);
        if (!e) e = db_data_op(&n, f.transactions, 'A');
        if (!e && n != m.record) {
            m.record = n;
            e = note_write(r.journal, m);
        }
        if (!e) e = ap_ledger_add_totals(f, sum, type);
        if (e) return e;
        ++r.result->transactions;
    }
    return mark_sides(r, first, end);
}

int walk(Run& r) {
    for (int32_t i = 1; i <= r.head.count;) {
        LedgerSide s{};
        if (read_side(r, i, &s) != 0) return STOP_CLEAN;
        int32_t end = i;
        double sum = 0;
        bool any = false;
        if (group_of(r, i, s.account, &end, &sum, &any) != 0) return STOP_CLEAN;
        if (r.result->resumed && std::memcmp(r.note.account, s.account, AW_ACCOUNT) == 0) {
            // The account the stopped run had in flight: taken up where it
            // stopped, unless nothing of it had been written.
            if (r.note.record == 0 || transaction_landed(r)) {
                if (int e = finish_account(r, i, end)) return e;
                i = end;
                continue;
            }
        }
        if (!ap_ledger_find_account(r.f, s.account)) {
            ++r.result->missing;
            if (r.missing) r.missing(s.account);
        } else if (any) {
            if (int e = post_account(r, s.account, i, end, sum)) return e;
        }
        i = end;
    }
    return 0;
}

// The work file of the run: 0 with it open and its header read; 1 when it
// is not there or belongs to another program (nothing to post).
int open_work(Run& r, const char* name) {
    int e = db_open(name, 1, &r.work);
    uint8_t rec[GL_WORK_RECLEN] = {};
    if (!e) e = db_read(rec, 0, GL_WORK_RECLEN, r.work);
    if (e) {
        db_work_error(3, e);
        return 1;
    }
    ap_ledger_header_unpack(rec, &r.head);
    return r.head.program == GL_WORK_PROGRAM ? 0 : 1;
}

void drop_work(Run& r, char* name) {
    if (r.work >= 0) db_close(r.work);
    r.work = -1;
    db_delete_file(name);
}

int open_ledger(Run& r) {
    // Opened quietly: a refusal (the files held elsewhere) is shown naming
    // the file, and the program goes on to end the update itself.
    r.f = LedgerFiles{-1, -1, -1};
    FileRequest list[] = {
        {-GL_FILE_ACCOUNTS, 1, 1, &r.f.accounts},
        {-GL_FILE_BY_ACCOUNT, 1, 1, &r.f.by_account},
        {-GL_FILE_TRANSACTIONS, 1, 1, &r.f.transactions},
        {0, 0, 0, nullptr},
    };
    return db_open_files("KSGL", r.head.company, list) == 0 ? 0 : E_FILE_LOCKED;
}

}  // namespace

void ap_ledger_header_pack(const LedgerWorkHeader& h, uint8_t out[GL_WORK_RECLEN]) {
    std::memset(out, 0, GL_WORK_RECLEN);
    std::memcpy(out, &h.count, 4);
    std::memcpy(out + 4, h.company, strnlen(h.company, 2));
    std::memcpy(out + 7, h.reference, strnlen(h.reference, 8));
    std::memcpy(out + 16, &h.posting_date, 4);
    std::memcpy(out + 20, h.description, strnlen(h.description, 21));
    std::memcpy(out + 42, &h.program, 2);
}

void ap_ledger_header_unpack(const uint8_t in[GL_WORK_RECLEN], LedgerWorkHeader* h) {
    *h = LedgerWorkHeader{};
    std::memcpy(&h->count, in, 4);
    std::memcpy(h->company, in + 4, 2);
    std::memcpy(h->reference, in + 7, 8);
    std::memcpy(&h->posting_date, in + 16, 4);
    std::memcpy(h->description, in + 20, 21);
    std::memcpy(&h->program, in + 42, 2);
}

void ap_ledger_side_pack(const LedgerSide& s, uint8_t out[GL_WORK_RECLEN]) {
    std::memset(out, 0, GL_WORK_RECLEN);
    std::memcpy(out, s.account, AW_ACCOUNT);
    be_put32(out + 8, static_cast<uint32_t>(s.entry));
    out[12] = static_cast<uint8_t>(s.side);
}

void ap_ledger_side_unpack(const uint8_t in[GL_WORK_RECLEN], LedgerSide* s) {
    std::memcpy(s->account, in, AW_ACCOUNT);
    s->account[AW_ACCOUNT] = '\0';
    s->entry = static_cast<int32_t>(be_get32(in + 8));
    s->side = static_cast<char>(in[12]);
}

int ap_work_name(char* out, int cap, int station) {
    int e = db_work_name(out, cap);
    const size_t n = std::strlen(out);
    if (n >= 8) {
        char digits[3];
        text_sprintf(digits, "%02d", station % 100);
        out[n - 8] = digits[0];
        out[n - 7] = digits[1];
    }
    return e;
}

int ap_ledger_select(int journal, int32_t from, int32_t to, LedgerWorkHeader* head) {
    head->count = 0;
    head->program = GL_WORK_PROGRAM;
    uint8_t rec[GL_WORK_RECLEN];
    ap_ledger_header_pack(*head, rec);
    int work = -1;
    if (int e = db_work_create(rec, GL_WORK_RECLEN, &work)) return e;
    DataFileHeader h{};
    DbScan scan{};
    static WorkStream out;
    ap_work_begin(&out, work, GL_WORK_RECLEN);
    int e = db_read_header(&h, journal);
    if (!e) e = db_scan_begin(&scan, journal, h.highest);
    for (int32_t n; !e && (n = db_scan_next(&scan)) != 0;) {
        if (n < 0) {
            e = -n;
            break;
        }
        int32_t date = 0;
        char state[AW_FLAG + 1];
        fld_get_data(AE_INVOICE_DATE, &date, journal);
        get_text(journal, AE_LEDGER_STATE, state, AW_FLAG);
        if (date < from || date > to || state[0] == 'Y') continue;
        for (char side : {'C', 'D'}) {
            if (state[0] == side) continue;
            LedgerSide s{};
            char account[AW_ACCOUNT + 1];
            get_text(journal, side == 'D' ? AE_DEBIT_ACCOUNT : AE_CREDIT_ACCOUNT, account, AW_ACCOUNT);
            account_text(s.account, account);
            s.entry = n;
            s.side = side;
            ap_ledger_side_pack(s, rec);
            if ((e = ap_work_put(&out, rec)) != 0) break;
        }
    }
    db_scan_end(&scan);
    if (!e) e = ap_work_flush(&out);
    head->count = out.records;
    if (!e) {
        ap_ledger_header_pack(*head, rec);
        e = db_write(rec, 0, GL_WORK_RECLEN, work);
    }
    db_close(work);
    if (e) {
        db_work_error(3, e);
        db_work_delete();
    }
    return e;
}

int ap_ledger_in_flight(int journal, LedgerInFlight* out) { return note_read(journal, out); }

int ap_ledger_find_account(const LedgerFiles& f, const char* account) {
    uint8_t key[AW_ACCOUNT + 4] = {};
    char text[AW_ACCOUNT + 1];
    account_text(text, account);
    std::memcpy(key, text, AW_ACCOUNT);
    const int32_t found = key_find(key, AW_ACCOUNT, 0, f.by_account);
    if (found <= 0) return 0;
    return db_get_data(f.accounts, found) == 0 ? 1 : 0;
}

int ap_ledger_room_check(const LedgerFiles& f, const char* company) {
    int32_t room = 0;
    if (db_free_count(&room, f.transactions) == 0 && room > 0) return 1;
    char name[16];
    text_sprintf(name, "KSGL%2s05.DAT", company);
    msg_show(W_ROOM, E_FULL, name);
    return 0;
}

int ap_ledger_add_totals(const LedgerFiles& f, double amount, int type) {
    int32_t zero = 0;
    double posted = 0, income = 0;
    int e = db_access_record(AP_HEADER, &zero, f.transactions, 'G');
    if (!e) e = fld_get(AP_HEADER, GE_POSTED_TOTAL, &posted, f.transactions);
    if (!e) e = fld_get(AP_HEADER, GE_INCOME_TOTAL, &income, f.transactions);
    posted = ap_round(posted + amount);
    if (type > 3) income = ap_round(income + amount);
    if (!e) e = fld_put(AP_HEADER, GE_POSTED_TOTAL, &posted, f.transactions);
    if (!e) e = fld_put(AP_HEADER, GE_INCOME_TOTAL, &income, f.transactions);
    if (!e) e = db_access_record(AP_HEADER, &zero, f.transactions, 'P');
    return e;
}

int ap_ledger_write_transaction(const LedgerFiles& f, const LedgerWorkHeader& head, const char* account,
                                double amount) {
    const int t = f.transactions;
    fld_clear_group(AP_DATA, t);
    int e = fld_put_data(GE_SOURCE, "J", t);
    if (!e) e = fld_put_data(GE_SECOND_REFERENCE, "", t);
    if (!e) e = fld_put_data(GE_REFERENCE, head.reference, t);
    if (!e) e = fld_put_data(GE_POSTING_DATE, &head.posting_date, t);
    if (!e) e = fld_put_data(GE_DESCRIPTION, head.description, t);
    if (!e) e = fld_put_data(GE_ACCOUNT, account, t);
    if (!e) e = fld_put_data(GE_AMOUNT, &amount, t);
    if (!e) e = fld_put_data(GE_CLOSED, "N", t);
    if (!e) e = fld_put_data(GE_RECONCILED, "N", t);
    return e;
}

int ap_ledger_post(int journal, LedgerMissing missing, LedgerPostResult* result) {
    *result = LedgerPostResult{};
    Run r{};
    r.journal = journal;
    r.work = -1;
    r.missing = missing;
    r.result = result;
    if (int e = note_read(journal, &r.note)) return e;
    result->resumed = r.note.running;
    if (result->resumed && !text_is_blank(r.note.account)) text_sprintf(result->in_flight, "%s", r.note.account);

    r.station = result->resumed ? r.note.station : sys_get_station();
    char name[160];
    ap_work_name(name, sizeof name, r.station);
    const LedgerInFlight none{false, 0, "       ", 0, 0, 0};
    if (open_work(r, name) != 0) {
        if (result->resumed) {
            // The stopped run cannot be taken up. Between two accounts that
            // loses nothing (the next update selects what is left); what of
            // an account in flight reached the ledger stays, and the
            // operator is told to check that account.
            if (result->in_flight[0]) {
                char text[32];
                text_sprintf(text, "account %s", result->in_flight);
                msg_show(W_GONE, M_WORK_GONE, text);
            }
            note_write(journal, none);
        }
        drop_work(r, name);
        return 0;
    }
    if (int e = open_ledger(r)) {
        // Held elsewhere (or missing): nothing posted. A stopped run keeps
        // its work file for the next try.
        if (result->resumed) {
            db_close(r.work);
            return e;
        }
        drop_work(r, name);
        return e;
    }
    int e = walk(r);
    if (e > 0) {
        // A write failed with an account in flight: the note and the work
        // file stay for the next run.
        db_close(r.work);
        return e;
    }
    if (r.note.running) note_write(journal, none);
    drop_work(r, name);
    return 0;
}
