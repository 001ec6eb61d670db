#pragma once
#include <string>

// Loading the demonstration records of the payables module into a company
// whose files exist, together with those of the ledger and job-cost
// companies its control record links (their files must exist too): the
// control record (ledger and job-cost companies, discount, payables and cash
// accounts) and the aging limits, both only while the control record was
// never set; the vendors; their budget invoices; the ledger's chart of
// accounts; job-cost work orders, standard functions with their lists, code
// totals and the job-cost control record (only while never set); invoice
// entries, posted as Invoices posts them, with what is settled of them; the
// vendor history. Records whose number is on file already are passed over
// (the lines of a function on file with it). The list's form is described
// in the list that comes with the system (tools/setup/demo/ksap_records.txt).

std::string setup_demo_payables_list();

struct DemoPayablesResult {
    bool control_set = false;   // the control record and the aging limits were written
    int added = 0;              // vendors, budget invoices, invoices, accounts, work orders and functions added
    int present = 0;            // passed over because their number exists
};

// dir is the installation's KUSER directory; KUSER is set to it for the
// run-time library, whose slots must have been reset (db_reset_slots) once.
// 0, or a library error number with *error (a line that cannot be read names
// its line number).
int setup_load_demo_payables(const std::string& dir, const std::string& company, const std::string& list,
                             DemoPayablesResult* result, std::string* error);
