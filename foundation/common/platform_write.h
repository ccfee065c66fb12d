// Writing bytes to a file descriptor (the terminal, standard output and
// error): the one loop that goes on after a partial write and retries a
// write that a signal interrupted.
#pragma once

#include <string_view>

// Writes every byte of `bytes` to `fd`. False when a write fails or puts
// nothing out (a hangup, a closed pipe, a full non-blocking pipe); then an
// unknown part of `bytes` went out. Async-signal-safe: it calls only write.
bool writeAll(int fd, std::string_view bytes);
