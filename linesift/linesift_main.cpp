// linesift: shows every extended-description line of the library and blanks
// the ones the operator rejects.
#include <unistd.h>

#include <string_view>

#include "console.h"
#include "review_run.h"

int main() {
    startConsole();
    // Every answer comes from the keyboard: without a terminal nothing could
    // be asked, so nothing is opened, desctidy.cfg included.
    if (!consoleHasTerminal()) {
        constexpr std::string_view message = "linesift needs a terminal: it asks about each line at the keyboard\n";
        ssize_t ignored = ::write(STDERR_FILENO, message.data(), message.size());
        (void)ignored;
        endProgram(1);
    }
    ReviewRun::run();
    endProgram(0);
}
