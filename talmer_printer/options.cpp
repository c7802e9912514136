/*
 * Reads talmer_printer's command line into Options with CLI11, checking each value as it is
 * parsed: both addresses as HOST:PORT, the script file's existence, the serial settings, the
 * timescale's range and the token's characters. After the parse it refuses, with exit 2, a panel
 * or a link that listens beyond loopback without a token. The result is -1 to go on, 0 after the
 * help and 2 after any error, so main returns it as is whenever it is not negative.
 */
#include "talmer_printer/options.h"

#include "model/text_checks.h"
#include "platform/platform.h"
#include "platform/socket.h"
#include "talmer_printer/panel_doors.h"

#include <CLI/CLI.hpp>
#include <ostream>

namespace talmer::printer {
namespace {

// A CLI11 validator: an empty string accepts the text, anything else is the message shown. Only
// whether splitAddress succeeds counts; the host and port it fills are thrown away.
std::string address(const std::string &text) {
  std::string host;
  std::uint16_t port = 0;
  return platform::splitAddress(text, &host, &port)
             ? std::string()
             : "HOST:PORT, for example 127.0.0.1:0, not \"" + text + "\"";
}

} // namespace

int parseOptions(int argc, const char *const *argv, Options *options, std::ostream &out,
                 std::ostream &err) {
  CLI::App app{"The virtual fiscal printer as a device of its own: programs reach it "
               "with TALMER_PRINTER=HOST:PORT (the link), a person through the panel "
               "in a browser.",
               "talmer_printer"};
  app.get_formatter()->column_width(26);
  app.add_option("--listen", options->listen, "the link's address (port 0: a free one)")
      ->check(CLI::Validator(address, "HOST:PORT"))
      ->capture_default_str();
  app.add_option("--panel", options->panel, "the panel's and the HTTP API's address")
      ->check(CLI::Validator(address, "HOST:PORT"))
      ->capture_default_str();
  app.add_option("--state", options->state, "the fiscal memory file, kept across runs");
  app.add_option("--paper", options->paper, "the paper roll file, appended to");
  // A script file that doesn't exist is refused here with exit 2, before main tries to load it.
  app.add_option("--script", options->script, "a script of faults known beforehand")
      ->check(CLI::ExistingFile);
  app.add_option("--serial", options->serial,
                 "the printer's own serial settings, or auto: it follows the program's")
      ->check(CLI::Validator(
          [](const std::string &text) {
            // "auto" skips validSerialSettings; main then leaves the engine's serial settings
            // unset.
            return text == "auto" || validSerialSettings(text)
                       ? std::string()
                       : "port,baud,databits,parity,stopbits,flow or auto";
          },
          "SETTINGS"))
      ->capture_default_str();
  app.add_option("--usb", options->usb, "the printer's USB serial number")
      ->capture_default_str();
  app.add_option("--timescale", options->timescale,
                 "every pause and wait lasts 1/N of its nominal time")
      ->check(CLI::Range(1u, platform::kMaxTimeScale))
      ->capture_default_str();
  app.add_option("--token", options->token,
                 "a secret that every request to the panel, and every program's "
                 "opening, must carry; needed when either listens beyond loopback")
      ->check(CLI::Validator(
          [](const std::string &text) {
            // An empty --token "" is refused, so an empty token can only mean the option was not
            // given. The characters allowed are those a URL carries unescaped, so the token can
            // stand in ?token= as is.
            const bool plain =
                !text.empty() &&
                text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                       "abcdefghijklmnopqrstuvwxyz"
                                       "0123456789-._~") == std::string::npos;
            return plain ? std::string() : "letters, digits and - . _ ~ only";
          },
          "SECRET"));
  app.add_option("--verify", options->verify,
                 "checks a fiscal memory file and its journal, and exits");
  // CallForHelp must be caught before ParseError, its base in CLI11; the other way round, --help
  // would be reported as an error with exit 2.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &) {
    out << app.help();
    return 0;
  } catch (const CLI::ParseError &e) {
    err << "talmer_printer: " << e.what() << "\n" << app.help();
    return 2;
  }
  // No login guards a panel that other machines reach: a token must.
  std::string host;
  std::uint16_t port = 0;
  // The validator already accepted both addresses; host is reused for the link below.
  platform::splitAddress(options->panel, &host, &port);
  if (!loopbackHost(host) && options->token.empty()) {
    err << "talmer_printer: --panel " << options->panel
        << " listens beyond loopback: give it a --token SECRET\n";
    return 2;
  }
  // Nor the link: a program elsewhere could hold the printer.
  platform::splitAddress(options->listen, &host, &port);
  if (!loopbackHost(host) && options->token.empty()) {
    err << "talmer_printer: --listen " << options->listen
        << " listens beyond loopback: give it a --token SECRET\n";
    return 2;
  }
  // -1: the options are complete and the printer may start.
  return -1;
}

} // namespace talmer::printer
