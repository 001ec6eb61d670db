// Paying invoices: the payment routines of the disbursement programs.
#include "payables/model/payments.h"

#include <cstring>

#include "payables/model/chains.h"
#include "payables/model/checks.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/ui.h"

namespace {

enum : int { W_NEGATIVE = 40 };
enum : int { M_BELOW_ZERO = 442 };

char get_flag(int slot, int element) {
    char t[AW_FLAG + 1] = {};
    fld_get_data(element, t, slot);
    return t[0];
}

int read_rec(int slot, int32_t rec) { return db_get_data(slot, rec); }
int write_rec(int slot, int32_t rec) { return db_put_data(slot, rec); }
void delete_rec(int slot, int32_t rec) {
    int32_t n = rec;
    db_data_op(&n, slot, 'D');
}

// A record lock for a read-modify-write, unless the files are exclusive.
struct Hold {
    const ApPayment* p;
    int slot;
    int32_t rec;
    bool taken = false;
    Hold(const ApPayment* pay, int s, int32_t r) : p(pay), slot(s), rec(r) {}
    int take() { return p->rules.exclusive ? 0 : ap_lock_wait(slot, rec, &taken); }
    void release() {
        if (taken) lock_release(rec, slot);
        taken = false;
    }
    ~Hold() { release(); }
};

// Amounts of opposite sign (zero agrees with either).
bool opposite(double a, double b) { return (a > 0 && b < 0) || (a < 0 && b > 0); }

bool same_parts(const ApPart& a, const ApPart& b) {
    if (std::strcmp(a.number, b.number) || a.date != b.date || a.due != b.due || a.discount_date != b.discount_date ||
        a.percent != b.percent || std::strcmp(a.credit, b.credit))
        return false;
    return a.on_hold != 'Y' && b.on_hold != 'Y' && !opposite(a.amount, b.amount);
}

// The share of r a part with this amount and open amount takes: all of r
// when it fits the open amount, else the open amount.
double share_of(double amount, double open, double r) {
    if (amount > 0) return r <= open ? r : open;
    if (amount < 0) return r >= open ? r : open;
    return open;
}

// The share of the rest r part rec takes; *next the part after it in the
// spread (0 none). 0 or the error.
int spread_step(const ApPayment* p, int32_t rec, double r, double* share, int32_t* next) {
    ApPart part{};
    int e = ap_part_read(p, rec, &part);
    if (e) return e;
    *share = ap_round(share_of(part.amount, ap_part_open(part), r));
    *next = 0;
    if (ap_round(r - *share) == 0) return 0;
    int32_t found = 0;
    e = ap_invoice_next_part(p, rec, &found);
    *next = found;
    return e;
}

// Part rec's 51 grows by x, under its lock.
int settle_part(const ApPayment* p, int32_t rec, double x) {
    Hold hold(p, p->f.invoices, rec);
    int e = hold.take();
    if (!e) e = read_rec(p->f.invoices, rec);
    const double settled = ap_round(ap_get_amount(p->f.invoices, AE_SETTLED) + x);
    if (!e) e = fld_put_data(AE_SETTLED, &settled, p->f.invoices);
    if (!e) e = write_rec(p->f.invoices, rec);
    return e;
}

int put_text(int slot, int element, const char* text) { return fld_put_data(element, text, slot); }

}  // namespace

ApPayRules ap_hand_rules() {
    return ApPayRules{.exclusive = false, .take_discounts = true, .exact_discount = false, .sign_merge = false,
                      .limit_credits = false};
}

double ap_part_open(const ApPart& part) { return ap_round(part.amount - part.settled); }

void ap_part_take(int s, ApPart* out) {
    std::memset(out, 0, sizeof *out);
    fld_get_data(AE_VENDOR, out->vendor, s);
    fld_get_data(AE_INVOICE, out->number, s);
    fld_get_data(AE_INVOICE_TEXT, out->text, s);
    fld_get_data(AE_DESCRIPTION, out->description, s);
    fld_get_data(AE_DEBIT_ACCOUNT, out->debit, s);
    fld_get_data(AE_CREDIT_ACCOUNT, out->credit, s);
    fld_get_data(AE_INVOICE_DATE, &out->date, s);
    fld_get_data(AE_DUE_DATE, &out->due, s);
    fld_get_data(AE_DISCOUNT_DATE, &out->discount_date, s);
    fld_get_data(AE_PERCENT, &out->percent, s);
    out->amount = ap_get_amount(s, AE_AMOUNT);
    out->settled = ap_get_amount(s, AE_SETTLED);
    out->selected = get_flag(s, AE_SELECTED);
    out->on_hold = get_flag(s, AE_ON_HOLD);
    out->next = ap_get_link(s, AE_NEXT_INVOICE);
}

int ap_part_read(const ApPayment* p, int32_t recno, ApPart* out) {
    const int e = read_rec(p->f.invoices, recno);
    if (e) {
        std::memset(out, 0, sizeof *out);
        return e;
    }
    ap_part_take(p->f.invoices, out);
    out->recno = recno;
    return 0;
}

int ap_invoice_parts_match(const ApPayment* p, int32_t a, int32_t b) {
    ApPart pa{}, pb{};
    if (ap_part_read(p, a, &pa) != 0 || ap_part_read(p, b, &pb) != 0) return 0;
    return same_parts(pa, pb) ? 1 : 0;
}

int ap_invoice_next_part(const ApPayment* p, int32_t ref, int32_t* out) {
    ApPart r{};
    int e = ap_part_read(p, ref, &r);
    if (e) return e;
    const int32_t limit = ap_chain_limit(p->f.invoices);
    int32_t steps = 0;
    for (int32_t m = r.next; m > 0; ++steps) {
        if (steps >= limit) return db_report_error(E_DAMAGED, p->f.invoices);
        ApPart it{};
        if ((e = ap_part_read(p, m, &it)) != 0) return e;
        if (same_parts(r, it)) {
            *out = m;
            return 0;
        }
        m = it.next;
    }
    return 0;
}

int ap_room_check(ApPayment* p, int mode) {
    // A single check always makes a check of its own.
    int32_t checks = mode < 0 || !p->check ? 1 : 0, lines = 1, entries = 2, parts = mode < 0 ? 1 : 0;
    if (mode == 0) {
        // Paying all: what every open part not on hold adds.
        lines = entries = 0;
        const int32_t limit = ap_chain_limit(p->f.invoices);
        int32_t steps = 0;
        for (int32_t m = ap_get_link(p->f.vendors, AE_FIRST_INVOICE); m > 0; ++steps) {
            if (steps >= limit) return -db_report_error(E_DAMAGED, p->f.invoices);
            ApPart part{};
            const int e = ap_part_read(p, m, &part);
            if (e) return -e;
            if (part.on_hold != 'Y' && ap_part_open(part) != 0) {
                ++lines;
                ++entries;
                if (ap_pay_discount(p, part) != 0) ++entries;
            }
            m = part.next;
        }
    }
    const struct {
        int fileno, slot;
        int32_t needed;
    } need[] = {
        {AP_FILE_INVOICES, p->f.invoices, parts},
        {AP_FILE_CHECKS, p->f.checks, checks},
        {AP_FILE_CHECK_LINES, p->f.lines, lines},
        {AP_FILE_JOURNAL, p->f.journal, entries},
    };
    int result = 0;
    for (const auto& n : need) {
        if (n.needed == 0) continue;
        int32_t free_records = 0;
        const int e = db_free_count(&free_records, n.slot);
        if (e) return -e;
        if (free_records < n.needed) {
            result = n.fileno;
            break;
        }
    }
    if (mode > -1 && p->check) read_rec(p->f.checks, p->check);
    return result;
}

int ap_journal_add_purchase(int j, const ApPart& part, const char* work_order, const char* function,
                            int32_t* rec) {
    *rec = 0;
    fld_clear_group(AP_DATA, j);
    int e = put_text(j, AE_KIND, "P");
    if (!e) e = put_text(j, AE_VENDOR, part.vendor);
    if (!e) e = put_text(j, AE_INVOICE, part.number);
    if (!e) e = fld_put_data(AE_INVOICE_DATE, &part.date, j);
    if (!e) e = fld_put_data(AE_DUE_DATE, &part.due, j);
    if (!e) e = put_text(j, AE_INVOICE_TEXT, part.text);
    if (!e) e = put_text(j, AE_DESCRIPTION, part.description);
    if (!e) e = put_text(j, AE_DEBIT_ACCOUNT, part.debit);
    if (!e) e = put_text(j, AE_CREDIT_ACCOUNT, part.credit);
    if (!e) e = fld_put_data(AE_AMOUNT, &part.amount, j);
    if (!e) e = fld_put_data(AE_DISCOUNT_DATE, &part.discount_date, j);
    if (!e) e = fld_put_data(AE_PERCENT, &part.percent, j);
    if (!e) e = put_text(j, AE_WORK_ORDER, work_order);
    if (!e) e = put_text(j, AE_FUNCTION, function);
    return e ? e : db_data_op(rec, j, 'A');
}

int ap_journal_add_disbursement(ApPayment* p, const ApPart& part, const char* account, double amount,
                                const char* description, int32_t* rec) {
    const int j = p->f.journal;
    const double a = ap_round(amount);
    *rec = 0;
    fld_clear_group(AP_DATA, j);
    int e = put_text(j, AE_KIND, "D");
    if (!e) e = put_text(j, AE_VENDOR, part.vendor);
    if (!e) e = put_text(j, AE_INVOICE, part.number);
    if (!e) e = fld_put_data(AE_INVOICE_DATE, &p->run_date, j);
    if (!e) e = put_text(j, AE_INVOICE_TEXT, part.text);
    if (!e) e = put_text(j, AE_DESCRIPTION, description);
    if (!e) e = put_text(j, AE_DEBIT_ACCOUNT, part.credit);
    if (!e) e = put_text(j, AE_CREDIT_ACCOUNT, account);
    if (!e) e = fld_put_data(AE_AMOUNT, &a, j);
    return e ? e : db_data_op(rec, j, 'A');
}

int ap_check_create(ApPayment* p, const ApPayee* payee) {
    const int c = p->f.checks, v = p->f.vendors;
    char vendor[AW_VENDOR + 1] = {};
    ApPayee from{};
    fld_get_data(AE_VENDOR, vendor, v);
    fld_get_data(AE_NAME, from.name, v);
    for (int i = 0; i < 4; ++i) fld_get_data(AE_ADDRESS_1 + i, from.address[i], v);
    // Typed by hand when it is not the vendor's own name and address.
    bool typed = false;
    if (payee) {
        typed = std::strcmp(payee->name, from.name) != 0;
        for (int i = 0; i < 4; ++i) typed = typed || std::strcmp(payee->address[i], from.address[i]) != 0;
    }
    const ApPayee& to = payee ? *payee : from;

    fld_clear_group(AP_DATA, c);
    int e = put_text(c, AE_VENDOR, vendor);
    if (!e) e = put_text(c, AE_CHECK_NUMBER, p->check_number);
    if (!e) e = put_text(c, AE_PRINTED, "N");
    if (!e) e = put_text(c, AE_PAYEE_TYPED, typed ? "Y" : "N");
    if (!e) e = put_text(c, AE_PAYEE_NAME, to.name);
    for (int i = 0; i < 4 && !e; ++i) e = put_text(c, AE_PAYEE_ADDRESS_1 + i, to.address[i]);
    int32_t rec = 0;
    if (!e) e = db_data_op(&rec, c, 'A');
    if (e) return e;

    ApChain chain{c, AE_NEXT_CHECK, ap_get_link(v, AE_FIRST_CHECK), ap_get_link(v, AE_LAST_CHECK), p->rules.exclusive};
    e = ap_chain_append(&chain, rec);
    if (e) {
        delete_rec(c, rec);
        return e;
    }
    fld_put_data(AE_FIRST_CHECK, &chain.first, v);
    fld_put_data(AE_LAST_CHECK, &chain.last, v);
    e = write_rec(v, p->vendor);
    p->check = rec;
    p->check_total = 0;
    return e;
}

int ap_check_add_line(ApPayment* p, const ApPart& part, double payment, double discount, bool merge,
                      int32_t* added) {
    const int c = p->f.checks, l = p->f.lines;
    const double applied = ap_round(payment + discount);
    *added = 0;
    int e = read_rec(c, p->check);
    if (e) return e;
    ApChain chain{l, AE_NEXT_LINE, ap_get_link(c, AE_FIRST_LINE), ap_get_link(c, AE_LAST_LINE), p->rules.exclusive};

    int32_t joined = 0;
    if (merge) {
        const int32_t limit = ap_chain_limit(l);
        int32_t steps = 0;
        for (int32_t m = chain.first; m > 0 && !joined; ++steps) {
            if (steps >= limit) return db_report_error(E_DAMAGED, l);
            if ((e = read_rec(l, m)) != 0) return e;
            char number[AW_INVOICE + 1] = {}, account[AW_ACCOUNT + 1] = {};
            int32_t date = 0;
            fld_get_data(AE_INVOICE, number, l);
            fld_get_data(AE_DEBIT_ACCOUNT, account, l);
            fld_get_data(AE_INVOICE_DATE, &date, l);
            const double amount = ap_get_amount(l, AE_AMOUNT);
            if (!std::strcmp(number, part.number) && !std::strcmp(account, part.credit) && date == part.date &&
                !(p->rules.sign_merge && opposite(amount, applied)))
                joined = m;
            else
                m = ap_get_link(l, AE_NEXT_LINE);
        }
    }
    if (joined) {
        const double amount = ap_round(ap_get_amount(l, AE_AMOUNT) + applied);
        const double taken = ap_round(ap_get_amount(l, AE_LINE_DISCOUNT) + discount);
        e = fld_put_data(AE_AMOUNT, &amount, l);
        if (!e) e = fld_put_data(AE_LINE_DISCOUNT, &taken, l);
        if (!e) e = write_rec(l, joined);
    } else {
        const double d = ap_round(discount);
        const int32_t none = 0;
        fld_clear_group(AP_DATA, l);
        e = fld_put_data(AE_LINE_CHECK, &p->check, l);
        if (!e) e = put_text(l, AE_INVOICE, part.number);
        if (!e) e = fld_put_data(AE_INVOICE_DATE, &part.date, l);
        if (!e) e = put_text(l, AE_INVOICE_TEXT, part.text);
        if (!e) e = put_text(l, AE_DESCRIPTION, part.description);
        if (!e) e = fld_put_data(AE_AMOUNT, &applied, l);
        if (!e) e = fld_put_data(AE_LINE_DISCOUNT, &d, l);
        if (!e) e = put_text(l, AE_DEBIT_ACCOUNT, part.credit);
        if (!e) e = put_text(l, AE_CREDIT_ACCOUNT, p->cash_account);
        if (!e) e = put_text(l, AE_DISCOUNT_ACCOUNT, p->discount_account);
        if (!e) e = fld_put_data(AE_NEXT_LINE, &none, l);
        int32_t rec = 0;
        if (!e) e = db_data_op(&rec, l, 'A');
        if (!e) {
            e = ap_chain_append(&chain, rec);
            if (e) delete_rec(l, rec);
            else *added = rec;
        }
    }
    if (e) return e;

    // The check: its line chain and its total.
    if ((e = read_rec(c, p->check)) != 0) return e;
    const double total = ap_round(ap_get_amount(c, AE_CHECK_TOTAL) + payment);
    e = fld_put_data(AE_CHECK_TOTAL, &total, c);
    if (!e) e = fld_put_data(AE_FIRST_LINE, &chain.first, c);
    if (!e) e = fld_put_data(AE_LAST_LINE, &chain.last, c);
    if (!e) e = write_rec(c, p->check);
    if (e) return e;
    p->check_total = total;
    if (total < 0 && !merge) msg_show(W_NEGATIVE, M_BELOW_ZERO, "");
    return 0;
}

int ap_open_total_reduce(ApPayment* p, double x, int32_t current) {
    const int e = ap_open_total_add(p->f.invoices, -ap_round(x));
    if (current) read_rec(p->f.invoices, current);
    return e;
}

double ap_pay_discount(const ApPayment* p, const ApPart& part) {
    const double open = ap_part_open(part);
    if (!p->rules.take_discounts || open <= 0 || part.percent == 0 || part.discount_date < p->run_date) return 0;
    if (!p->rules.exact_discount) return ap_round(open * part.percent * 0.01);
    double x = open * part.percent;
    num_round(&x, 4, 'N');
    return ap_round(x * 0.01);
}

bool ap_pay_amounts(const ApPayment* p, const ApPart& part, double check_total, double* discount, double* payment) {
    const double open = ap_part_open(part);
    *discount = 0;
    *payment = 0;
    if (open == 0) return false;
    const double d = ap_pay_discount(p, part);
    double pay = ap_round(open - d);
    if (pay < 0 && p->rules.limit_credits) {
        // A credit memo reduces what the check pays, never below zero.
        if (check_total <= 0) return false;
        if (ap_round(check_total + pay) < 0) pay = -check_total;
    }
    *discount = d;
    *payment = ap_round(pay);
    return true;
}

void ap_undo_note(ApUndo* u, int slot, int32_t rec) {
    if (u->count < static_cast<int>(sizeof u->added / sizeof u->added[0])) u->added[u->count++] = {slot, rec};
}

void ap_undo(ApPayment* p, ApUndo* u) {
    if (u->check_created && p->check) {
        // The new check was the vendor's last: it leaves the chain again.
        const int v = p->f.vendors;
        ApChain chain{p->f.checks, AE_NEXT_CHECK, ap_get_link(v, AE_FIRST_CHECK), ap_get_link(v, AE_LAST_CHECK),
                      p->rules.exclusive};
        const int32_t prev = ap_chain_previous(&chain, p->check);
        if (prev >= 0 && ap_chain_unlink(&chain, p->check, prev) == 0) {
            fld_put_data(AE_FIRST_CHECK, &chain.first, v);
            fld_put_data(AE_LAST_CHECK, &chain.last, v);
            write_rec(v, p->vendor);
            delete_rec(p->f.checks, p->check);
        }
        p->check = 0;
        p->check_total = 0;
    }
    while (u->count > 0) {
        const ApUndo::Added& a = u->added[--u->count];
        delete_rec(a.slot, a.recno);
    }
    u->check_created = false;
}

int ap_journal_add_payment(ApPayment* p, const ApPart& part, double payment, double discount, ApUndo* undo) {
    int32_t rec = 0;
    int e = 0;
    if (ap_round(discount) != 0) {
        e = ap_journal_add_disbursement(p, part, p->discount_account, discount, "Discount", &rec);
        if (!e) ap_undo_note(undo, p->f.journal, rec);
    }
    if (!e) e = ap_journal_add_disbursement(p, part, p->cash_account, payment, part.description, &rec);
    if (!e) ap_undo_note(undo, p->f.journal, rec);
    if (e) ap_undo(p, undo);
    return e;
}

int ap_pay_onto_check(ApPayment* p, const ApPart& part, double payment, double discount, bool merge,
                      const ApPayee* payee, ApUndo* undo) {
    int e = 0;
    if (!p->check) {
        e = ap_check_create(p, payee);
        // A check whose vendor was not written stays current, to be taken back.
        if (p->check) undo->check_created = true;
    }
    int32_t line = 0;
    if (!e) e = ap_check_add_line(p, part, payment, discount, merge, &line);
    // A line of a new check goes with the check should a later write fail.
    if (!e && line && undo->check_created) ap_undo_note(undo, p->f.lines, line);
    if (e) ap_undo(p, undo);
    return e;
}

int ap_vendor_reduce(ApPayment* p, double payment, double discount) {
    const int v = p->f.vendors;
    const double balance =
        ap_round(ap_round(ap_get_amount(v, AE_BALANCE) - ap_round(payment)) - ap_round(discount));
    const int e = fld_put_data(AE_BALANCE, &balance, v);
    return e ? e : write_rec(v, p->vendor);
}

int ap_pay_part(ApPayment* p, int32_t recno, ApPaid* out) {
    *out = ApPaid{};
    Hold hold(p, p->f.invoices, recno);
    int e = hold.take();
    ApPart part{};
    if (!e) e = ap_part_read(p, recno, &part);
    if (e) return e;
    double discount = 0, payment = 0;
    if (part.on_hold == 'Y' || !ap_pay_amounts(p, part, p->check ? p->check_total : 0, &discount, &payment))
        return 0;
    const double applied = ap_round(payment + discount);

    ApUndo undo{};
    if ((e = ap_journal_add_payment(p, part, payment, discount, &undo)) != 0) return e;
    if ((e = ap_pay_onto_check(p, part, payment, discount, true, nullptr, &undo)) != 0) return e;

    // Settled: the part, the open total, the vendor.
    e = settle_part(p, recno, applied);
    hold.release();
    if (!e) e = ap_open_total_reduce(p, applied, 0);
    if (!e) e = ap_vendor_reduce(p, payment, discount);
    *out = ApPaid{true, payment, discount};
    return e;
}

int ap_pay_line(ApPayment* p, int32_t first, double payment, double discount) {
    const double applied = ap_round(payment + discount);
    // The parts must take the whole sum before anything is written.
    double r = applied;
    int e = 0;
    const int32_t limit = ap_chain_limit(p->f.invoices);
    int32_t steps = 0;
    for (int32_t m = first; m > 0 && r != 0; ++steps) {
        if (steps >= limit) return db_report_error(E_DAMAGED, p->f.invoices);
        double share = 0;
        int32_t next = 0;
        if ((e = spread_step(p, m, r, &share, &next)) != 0) return e;
        r = ap_round(r - share);
        m = next;
    }
    if (r != 0) return E_INVALID;

    ApPart part{};
    if ((e = ap_part_read(p, first, &part)) != 0) return e;
    ApUndo undo{};
    if ((e = ap_journal_add_payment(p, part, payment, discount, &undo)) != 0) return e;
    if ((e = ap_pay_onto_check(p, part, payment, discount, false, nullptr, &undo)) != 0) return e;

    // The sum spread over the parts, each locked while it is settled.
    r = applied;
    steps = 0;
    for (int32_t m = first; m > 0 && r != 0 && !e; ++steps) {
        if (steps >= limit) return db_report_error(E_DAMAGED, p->f.invoices);
        double share = 0;
        int32_t next = 0;
        if ((e = spread_step(p, m, r, &share, &next)) != 0) break;
        if (share != 0) e = settle_part(p, m, share);
        r = ap_round(r - share);
        m = next;
    }
    if (!e) e = ap_open_total_reduce(p, applied, 0);
    if (!e) e = ap_vendor_reduce(p, payment, discount);
    return e;
}
