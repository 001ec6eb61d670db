// The set-up utility's routines, shared with the tests.
