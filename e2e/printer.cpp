/*
 * Starts a printer program as a child process for a test, with its standard output on a pipe and
 * its standard error in a temporary file, and reads the two start-up lines that give its link and
 * panel addresses. stop() and kill() end the child once and reap it, and the destructor calls
 * stop() and removes the error file. The free functions pick the command from environment
 * variables and tell whether that program is in use, in which case its CR LF line ends are read as
 * LF.
 */
#include "e2e/printer.h"

#include "e2e/test_folder.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The whole time firstLines waits for the start-up lines, 20 seconds.
constexpr int kStartMs = 20000;

/// Reads lines from fd until two have come, or the time is up.
std::vector<std::string> firstLines(int fd, std::size_t count) {
  std::string text;
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
  // The text is counted afresh each pass; the loop also ends on a timeout, a poll error, end of
  // file or a read error, and then returns whatever lines have come.
  for (;;) {
    std::size_t lines = 0;
    for (char c : text)
      lines += c == '\n';
    if (lines >= count) break;
    // One deadline for all reads, so that many small reads together still stay within kStartMs.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[512];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A last line without a line feed is returned too.
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back(); // a Windows program's
    lines.push_back(line);
  }
  return lines;
}

} // namespace

Printer::Printer(std::vector<std::string> args, unsigned timeScale) {
  static int serial = 0;
  // The process id keeps the names of separate test processes apart, and the counter keeps apart
  // the Printers of one process.
  errorsPath_ =
      (fs::temp_directory_path() / ("talmer-e2e-printer." + std::to_string(getpid()) +
                                    "." + std::to_string(++serial) + ".err"))
          .string();
  std::vector<std::string> argv = printerCommand();
  for (const char *arg :
       {"--listen", "127.0.0.1:0", "--panel", "127.0.0.1:0", "--timescale"})
    argv.push_back(arg);
  argv.push_back(std::to_string(timeScale));
  argv.insert(argv.end(), args.begin(), args.end());
  // The pointers point into argv's strings, which stay alive until execvp runs in the child.
  std::vector<char *> pointers;
  for (std::string &a : argv)
    pointers.push_back(a.data());
  pointers.push_back(nullptr);

  int out[2];
  if (pipe(out) != 0) std::abort();
  pid_ = fork();
  if (pid_ < 0) std::abort();
  // In the child, stdout goes to the pipe; if the error file can't be opened, stderr stays as
  // inherited.
  if (pid_ == 0) {
    const int err = open(errorsPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out[1], STDOUT_FILENO);
    if (err >= 0) dup2(err, STDERR_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    execvp(pointers[0], pointers.data());
    // Exit code 127 when the program can't be started; the parent then reads end of file, gets no
    // lines, and started() is false.
    _exit(127);
  }
  ::close(out[1]);
  // The write end is closed first, so that the read sees end of file once the child has closed its
  // copy.
  const std::vector<std::string> lines = firstLines(out[0], 2);
  ::close(out[0]);
  if (lines.size() == 2 && lines[0].rfind("link ", 0) == 0 &&
      lines[1].rfind("panel http://", 0) == 0) {
    link_ = lines[0].substr(5);
    panel_ = lines[1].substr(13);
    if (!panel_.empty() && panel_.back() == '/') panel_.pop_back();
  }
}

Printer::~Printer() {
  stop();
  std::remove(errorsPath_.c_str());
}

int Printer::stop() {
  // ended_ makes sure the child is signalled and reaped only once.
  if (!ended_ && pid_ > 0) {
    // Wine gives a Windows program SIGINT as the console's Ctrl-C, and ends
    // it on SIGTERM without a word.
    ::kill(pid_, otherPrinter() ? SIGINT : SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ended_ = true;
  }
  return exitCode_;
}

// exitCode_ is left as it was, so stop() returns -1 after kill().
void Printer::kill() {
  if (ended_ || pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  ended_ = true;
}

// The file is read again on each call.
std::string Printer::errors() const {
  return printerText(fileContent(errorsPath_));
}

// The runner counts only when a program is also set.
std::vector<std::string> printerCommand() {
  const char *program = std::getenv("TALMER_E2E_PRINTER_PROGRAM");
  if (program == nullptr || *program == '\0')
    return {(fs::path(TALMER_E2E_DEFAULT_BINDIR) / "talmer_printer").string()};
  std::vector<std::string> command;
  const char *runner = std::getenv("TALMER_E2E_PRINTER_RUNNER");
  if (runner != nullptr && *runner != '\0') command.push_back(runner);
  command.push_back(program);
  return command;
}

bool otherPrinter() {
  const char *program = std::getenv("TALMER_E2E_PRINTER_PROGRAM");
  return program != nullptr && *program != '\0';
}

// Only a CR directly before an LF is dropped: "a\r\nb\r" becomes "a\nb\r".
std::string printerText(const std::string &text) {
  if (!otherPrinter()) return text;
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
      out += text[i];
  return out;
}

// Only the exact value "1" counts.
bool overLink() {
  const char *mode = std::getenv("TALMER_E2E_PRINTER");
  return mode != nullptr && std::strcmp(mode, "1") == 0;
}

} // namespace e2e
