// What a receipt costs with the fiscal memory in a file: 200 receipts with an
// empty memory, and with one of the first format holding 1500 daily records,
// taken over (written in blocks) before the timing. Both in one run:
//
//   build/dev/bin/talmer_memory_benchmark
#include "model/fiscal_memory.h"
#include "model/printer.h"
#include "model/printer_status.h"
#include "model/status_codes.h"
#include "model/text_checks.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

using namespace talmer;

Command command(const std::string &name, const std::string &params) {
  return {name, parseParamList(params).value_or(Fields{})};
}

void receipts(benchmark::State &state) {
  const std::size_t records = static_cast<std::size_t>(state.range(0));
  const std::string path = "/tmp/talmer_memory_benchmark." + std::to_string(records);
  for (const std::string &p : {path, journalPath(path), path + ".lock"})
    std::remove(p.c_str());
  if (records > 0) {
    // A memory of the first format, as earlier printers wrote it.
    std::string text =
        "talmer-fiscal-memory 1\nclock-offset 0\nreceipt-number 0\n"
        "report-number " +
        std::to_string(records) +
        "\nrates 23 8 5 0 101 101 100\nday 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
        "0 0\n";
    for (std::size_t n = 1; n <= records; ++n)
      text += "record " + std::to_string(n) +
              " 2009-01-01 23 8 5 0 101 101 100 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    std::ofstream(path, std::ios::binary) << sealMemory(text);
  }
  PrinterStatus status;
  PrinterOptions options;
  options.statePath = path;
  std::int32_t error = kOk;
  auto printer = Printer::open(options, status, &error);
  if (!printer) {
    state.SkipWithError("the printer can't be switched on");
    return;
  }
  printer->execute(command("hdrset", "tx,&cSKLEP")); // the take-over's write
  for (auto _ : state) {
    for (int i = 0; i < 200; ++i) {
      printer->execute(command("trinit", "bm,0"));
      printer->execute(command("trline", "na,Towar A\nvt,0\npr,100"));
      printer->execute(command("trend", "to,100"));
    }
    // A new day for the next 200.
    printer->execute(command("dailyrep", ""));
  }
  printer.reset();
  for (const std::string &p : {path, journalPath(path), path + ".lock"})
    std::remove(p.c_str());
}

} // namespace

BENCHMARK(receipts)->Arg(0)->Arg(1500)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
