#pragma once
// The SQLite side of the benchmarks: statements prepared once and stepped
// with their parameters bound, on the benchmark's open database.
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace sqlite_peer {

inline sqlite3* db = nullptr;

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "benchmark: %s\n", what);
    std::abort();
}

inline void exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) fail(err);
}

struct Stmt {
    sqlite3_stmt* s = nullptr;
    explicit Stmt(const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db));
    }
    ~Stmt() { sqlite3_finalize(s); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    Stmt& bind(int i, double v) {
        sqlite3_bind_double(s, i, v);
        return *this;
    }
    Stmt& bind(int i, int64_t v) {
        sqlite3_bind_int64(s, i, v);
        return *this;
    }
    Stmt& bind(int i, int v) { return bind(i, static_cast<int64_t>(v)); }
    Stmt& bind(int i, const std::string& v) {
        sqlite3_bind_text(s, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // Steps through every row and resets the statement.
    void run() {
        while (sqlite3_step(s) == SQLITE_ROW) {
        }
        sqlite3_reset(s);
    }
    // One step: true while a row is there (reset() before the next use).
    bool row() { return sqlite3_step(s) == SQLITE_ROW; }
    void reset() { sqlite3_reset(s); }
    double d(int c) { return sqlite3_column_double(s, c); }
    int64_t i(int c) { return sqlite3_column_int64(s, c); }
    std::string t(int c) {
        const unsigned char* p = sqlite3_column_text(s, c);
        return p ? reinterpret_cast<const char*>(p) : "";
    }
};

}  // namespace sqlite_peer
