/*
 * Starts a program with its three standard streams on pipes, feeds it the given text while
 * collecting both outputs, then reaps it and reports how it ended. One poll loop serves all three
 * pipes, so neither side can stall the other on a full pipe. The loop ends once each pipe is
 * closed, and the wait for the child comes after it.
 */
#include "services/command_line_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "services/system_io.h"
#include "services/text.h"

extern char** environ;

namespace vantly {
namespace {

// Marks the descriptor as closed with -1, so a second call does nothing and cannot close a number
// reused elsewhere.
void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Writes to a pipe whose reader may already be gone without the process
// receiving SIGPIPE: the signal is blocked for this thread and any pending
// instance is consumed.
ssize_t write_without_sigpipe(int fd, const char* data, size_t size) {
  sigset_t pipe_only, previous;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
  ssize_t written = write(fd, data, size);
  int saved = errno;
  if (written < 0 && saved == EPIPE) {
    // A zero timeout takes the pending signal without waiting. Left pending, it would be delivered
    // as soon as the old mask returns.
    timespec zero{};
    sigtimedwait(&pipe_only, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = saved;
  return written;
}

}  // namespace

Result<ToolOutcome> run_tool(std::string_view name, const std::vector<std::string>& args, ToolInput input) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0) return fail(system_error_text(errno));
  if (pipe2(out, O_CLOEXEC) != 0) {
    int e = errno;
    close(in[0]), close(in[1]);
    return fail(system_error_text(e));
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    int e = errno;
    close(in[0]), close(in[1]), close(out[0]), close(out[1]);
    return fail(system_error_text(e));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The dup2 copies lose the close-on-exec flag, so the child keeps its three streams and none of
  // the original pipe ends.
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The child starts with default signal handling and an empty mask, whatever
  // the calling thread has blocked.
  sigset_t none, all_defaults;
  sigemptyset(&none);
  sigemptyset(&all_defaults);
  sigaddset(&all_defaults, SIGPIPE);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (input.without_terminal) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attributes, flags);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all_defaults);

  std::string program(name);
  std::vector<char*> argv;
  argv.push_back(program.data());
  std::vector<std::string> copies(args);
  // The pointers are taken once the vector is complete, since a later reallocation would leave
  // them dangling.
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  int spawn_error = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent must drop the child's ends: while it held a write end, reading that output would
  // never reach end of file.
  close(in[0]), close(out[1]), close(err[1]);
  if (spawn_error != 0) {
    close(in[1]), close(out[0]), close(err[0]);
    return fail(system_error_text(spawn_error));
  }

  int in_fd = in[1], out_fd = out[0], err_fd = err[0];
  // A blocking write of a long input could wait for a tool that is itself waiting for its output
  // to be read.
  fcntl(in_fd, F_SETFL, fcntl(in_fd, F_GETFL) | O_NONBLOCK);
  std::string_view pending = input.text;
  if (pending.empty()) close_fd(in_fd);
  std::string raw_out, raw_err;
  while (in_fd >= 0 || out_fd >= 0 || err_fd >= 0) {
    // poll ignores negative descriptors, so closed pipes can keep their place in the array.
    pollfd fds[3] = {{in_fd, POLLOUT, 0}, {out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (in_fd >= 0 && fds[0].revents) {
      ssize_t n = write_without_sigpipe(in_fd, pending.data(), pending.size());
      if (n > 0) pending.remove_prefix(n);
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || pending.empty()) close_fd(in_fd);
    }
    int* readers[2] = {&out_fd, &err_fd};
    std::string* sinks[2] = {&raw_out, &raw_err};
    for (int k = 0; k < 2; ++k) {
      if (*readers[k] < 0 || !fds[k + 1].revents) continue;
      char buffer[4096];
      ssize_t n = read(*readers[k], buffer, sizeof buffer);
      if (n > 0) {
        sinks[k]->append(buffer, n);
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        close_fd(*readers[k]);
      }
    }
  }
  close_fd(in_fd), close_fd(out_fd), close_fd(err_fd);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ToolOutcome outcome;
  outcome.exited = WIFEXITED(status);
  outcome.exit_code = outcome.exited ? WEXITSTATUS(status) : -1;
  // Decoding waits for the whole output, because a character may be split between two 4096-byte
  // reads.
  outcome.out = std::string(trim_whitespace(decode_utf8_lossy(raw_out)));
  outcome.err = std::string(trim_whitespace(decode_utf8_lossy(raw_err)));
  return outcome;
}

}  // namespace vantly
