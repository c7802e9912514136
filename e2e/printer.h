// A talmer_printer started for a test, on free ports (0), and stopped when it
// goes. It is this build's own Linux program, also when the programs under
// test are the Windows build: they reach it over the link. With
// TALMER_E2E_PRINTER_PROGRAM it is that program instead (talmer_printer.exe),
// with TALMER_E2E_PRINTER_RUNNER before it (wine), whatever the programs are.
//
// With TALMER_E2E_PRINTER=1 every run of the harness gets a printer of its
// own and reaches it with TALMER_PRINTER, so that the whole suite runs over
// the link as it runs embedded.
#pragma once

#include <string>
#include <vector>

namespace e2e {

class Printer {
public:
  /// Starts it with --listen and --panel on 127.0.0.1:0, --timescale and
  /// the given arguments, and waits for its two start-up lines.
  explicit Printer(std::vector<std::string> args = {}, unsigned timeScale = 1000);
  /// Stops it as stop() does if it still runs.
  ~Printer();
  Printer(const Printer &) = delete;
  Printer &operator=(const Printer &) = delete;

  bool started() const { return !link_.empty(); }
  /// "127.0.0.1:PORT", for TALMER_PRINTER.
  const std::string &link() const { return link_; }
  /// "127.0.0.1:PORT" of the panel and the HTTP API.
  const std::string &panel() const { return panel_; }

  /// SIGTERM (SIGINT to a Windows printer: the console's Ctrl-C under Wine),
  /// and the exit code (-1 when it ended by a signal).
  int stop();
  /// SIGKILL, at once.
  void kill();
  /// What it wrote on standard error so far.
  std::string errors() const;
  /// Its process id, to look at its threads and descriptors.
  int pid() const { return pid_; }

private:
  int pid_ = -1;
  bool ended_ = false;
  int exitCode_ = -1;
  std::string link_, panel_;
  std::string errorsPath_;
};

/// True when the suite runs over the link (TALMER_E2E_PRINTER=1).
bool overLink();

/// The command that starts talmer_printer, without its arguments: the runner
/// and the program of the variables above, or this build's own program.
std::vector<std::string> printerCommand();

/// True when the printer is a program of the variables above (the Windows
/// build under Wine): tests of what only the Linux program does skip.
bool otherPrinter();

/// The printer's output as the tests compare it: a Windows printer's CR LF
/// line ends read as LF.
std::string printerText(const std::string &text);

} // namespace e2e
