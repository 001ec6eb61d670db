// Linked into every test executable: the test process works as a program
// does, with the screen and report layers behind the frame's hooks, so that
// the library's messages reach the screen the tests look at.
#include "runtime/programs/start.h"

namespace {

const bool installed = [] {
    prog_install_ui();
    return true;
}();

}  // namespace
