#pragma once
#include <string>
#include <vector>

// The books checker of the payables tests: what every posting must keep
// whole in a payables company, read through the run-time library from the
// files of the installation that KUSER names.
//   - each chain (invoices 30/31/54, checks 28/29/87 and budget invoices
//     36/37/73 of a vendor, lines 58/59/64 of a check) walks members in use
//     that name their owner, each once, without a cycle, and ends at the
//     owner's last; every member in use is in exactly one chain;
//   - per vendor, balance 35 = the sum of (50 - 51) over its invoice parts;
//   - invoice header 74 = the sum of (50 - 51) over all invoice parts;
//   - per check, total 57 = the sum of its lines' (50 - 63);
//   - with the journal: per vendor, the "P" amounts minus the "D" amounts of
//     the journal = its balance 35 (while the journal has not been cleared).
struct ApBooks {
    std::vector<std::string> faults;   // one line per fault found
    bool sound() const { return faults.empty(); }
    std::string text() const {
        std::string all;
        for (const std::string& f : faults) all += f + "\n";
        return all;
    }
};

// Checks the payables files of the company; the files are opened for the
// check and closed again.
ApBooks ap_books_check(const std::string& company = "01", bool journal = true);
