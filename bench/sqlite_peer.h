#pragma once
// The SQLite peer of the benchmarks: statements prepared once and run with
// their parameters bound; any failure ends the run with SQLite's message.
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void peer_fail(const char* what) {
    std::fprintf(stderr, "sqlite: %s\n", what);
    std::abort();
}

inline void peer_exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) peer_fail(err);
}

struct PeerStmt {
    sqlite3_stmt* s = nullptr;
    PeerStmt(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) peer_fail(sqlite3_errmsg(db));
    }
    ~PeerStmt() { sqlite3_finalize(s); }
    PeerStmt(const PeerStmt&) = delete;
    PeerStmt& operator=(const PeerStmt&) = delete;
    PeerStmt& bind(int i, double v) {
        sqlite3_bind_double(s, i, v);
        return *this;
    }
    PeerStmt& bind(int i, int64_t v) {
        sqlite3_bind_int64(s, i, v);
        return *this;
    }
    PeerStmt& bind(int i, int v) { return bind(i, static_cast<int64_t>(v)); }
    // The text must live until the statement has run.
    PeerStmt& bind(int i, const char* v) {
        sqlite3_bind_text(s, i, v, -1, SQLITE_STATIC);
        return *this;
    }
    // Steps through the rows, each handed to row.
    template <typename Row>
    void each(Row row) {
        while (sqlite3_step(s) == SQLITE_ROW) row(s);
        sqlite3_reset(s);
    }
    // Runs it to the end: the first column of its first row (0 none).
    int64_t run() {
        int64_t first = 0;
        bool got = false;
        while (sqlite3_step(s) == SQLITE_ROW)
            if (!got) {
                first = sqlite3_column_int64(s, 0);
                got = true;
            }
        sqlite3_reset(s);
        return first;
    }
};
