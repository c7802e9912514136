// The daily and periodic reports, the VAT rates, the clock and paper feeds.
#include "model/printer_model.h"
#include "model/status_codes.h"
#include "platform/platform.h"

#include <cstdio>

namespace talmer {
namespace {

// Indexed by rate, so vatset reads and vatget answers with the same key for each rate.
constexpr const char *kRateKeys[kRateCount] = {"va", "vb", "vc", "vd",
                                               "ve", "vf", "vg"};

long long sum(const Amounts &amounts) {
  long long s = 0;
  for (long long a : amounts)
    s += a;
  return s;
}

// The totals of a day or a period, per rate.
void printTotalsByRate(const Totals &t, const std::array<int, kRateCount> &rates,
                       Printout &paper) {
  for (int r = 0; r < kRateCount; ++r) {
    // A rate is left out only when it is inactive and sold nothing. An exempt rate prints its
    // sales but no VAT line, as with "Sprzedaż G zw." on the daily report.
    if (rates[r] == kRateInactive && t.gross[r] == 0) continue;
    const std::string letter(1, rateLetter(r));
    paper.leftRight("Sprzedaż " + letter + " " + rateLabel(rates[r]),
                    money(t.gross[r]));
    if (rates[r] != kRateExempt)
      paper.leftRight("Kwota PTU " + letter, money(t.vat[r]));
  }
  paper.leftRight("SUMA PTU", money(sum(t.vat)));
  paper.leftRight("SPRZEDAŻ RAZEM", money(sum(t.gross)));
  paper.leftRight("Liczba paragonów", std::to_string(t.receipts));
  paper.leftRight("Liczba faktur", std::to_string(t.invoices));
  paper.leftRight("Paragony anulowane", std::to_string(t.cancelled));
}

// "YYYY-MM-DD,HH:MM" strictly.
bool parseClock(const std::string &text, ClockTime *out) {
  // "YYYY-MM-DD,HH:MM": sixteen bytes, with a comma at offset 10 and a colon at 13. The four time
  // digits are checked here because parseDate covers only the first ten bytes.
  if (text.size() != 16 || text[10] != ',' || text[13] != ':') return false;
  ClockTime t;
  if (!parseDate(std::string_view(text).substr(0, 10), &t.date)) return false;
  for (std::size_t i : {11u, 12u, 14u, 15u})
    if (text[i] < '0' || text[i] > '9') return false;
  t.hour = (text[11] - '0') * 10 + (text[12] - '0');
  t.minute = (text[14] - '0') * 10 + (text[15] - '0');
  if (t.hour > 23 || t.minute > 59) return false;
  *out = t;
  return true;
}

long long secondsOf(const ClockTime &t) {
  // Seconds since 1970-01-01 at the start of the minute. Seconds within the minute are not part of
  // a ClockTime.
  return daysFromDate(t.date) * 86400 + t.hour * 3600 + t.minute * 60;
}

} // namespace

std::int32_t Model::dailyrep(const Params &p, Outcome &, Printout &paper) {
  if (auto s = p.onlyKeys({})) return s;
  if (open_ != Open::Nothing) return kReportWithOpenReceipt;
  if (memory_.reportNumber >= kMaxNumber) return kFiscalMemoryFull;
  // The record's date is one the printer takes (and reads back from its
  // memory): a clock that has run past them must be set first.
  const Date today = now().date;
  // isRealDate accepts only 1970 to 2099, so a report dated outside that range is refused.
  if (!isRealDate(today)) return kBadDate;
  DailyRecord record;
  record.number = memory_.reportNumber + 1;
  record.date = formatDate(today);
  record.rates = memory_.rates;
  record.totals = memory_.day;

  // The journal head is taken before standaloneDocument runs for this report, so the count and the
  // hash printed below describe the journal up to this report.
  record.journal = journal_.head();
  // A full memory keeps no more records; its report still prints, and says so.
  const bool full = memory_.records.size() >= kDailyRecordCapacity;
  // Counts the free records left after this one is stored. With capacity C and C − 1 already
  // stored, left is 0.
  const std::size_t left = full ? 0 : kDailyRecordCapacity - memory_.records.size() - 1;

  printTitle(paper, "RAPORT DOBOWY FISKALNY");
  printTotalsByRate(record.totals, record.rates, paper);
  paper.rule();
  // The journal as this report closes it: its documents and its head.
  paper.leftRight("Dokumenty w dzienniku", std::to_string(record.journal.seq));
  const std::string head =
      record.journal.seq == 0 ? kJournalStart : record.journal.hash;
  paper.line("Skrót dziennika:");
  paper.centred(head.substr(0, 32));
  paper.centred(head.substr(32));
  paper.rule();
  // With the memory full, the report prints and is logged as a document without a number. Nothing
  // is stored, and the day's totals, the report number and the day's opening date are all left as
  // they were.
  if (full) {
    paper.centred("PAMIĘĆ FISKALNA ZAPEŁNIONA");
    paper.leftRight("Raport bez zapisu", stamp());
    paper.blank();
    standaloneDocument("daily-report");
    return kOk;
  }
  if (left < kDailyRecordsWarning) {
    paper.leftRight("UWAGA: wolnych raportów", std::to_string(left));
    paper.rule();
  }
  paper.leftRight("Raport nr " + std::to_string(record.number), stamp());
  paper.blank();
  standaloneDocument("daily-report", record.number);

  // Memory changes only after everything has printed. Clearing dayOpened lets roomForSale accept
  // sales again after a date change.
  memory_.records.push_back(record);
  recordsTotal_ += record.totals;
  memory_.reportNumber = record.number;
  memory_.day = Totals{};
  memory_.dayOpened.clear();
  return kOk;
}

std::int32_t Model::periodicrepbydates(const Params &p, Outcome &, Printout &paper) {
  Date from, to;
  long long summaryOnly = 0;
  if (auto s = p.onlyKeys({"fd", "td", "su"})) return s;
  if (auto s = p.date("fd", &from)) return s;
  if (auto s = p.date("td", &to)) return s;
  // Both dates are read before they are compared, so a bad date is refused with kBadDate before
  // any reversal check.
  if (from > to) return kReversedDates;
  if (auto s = p.number("su", false, 0, 1, &summaryOnly)) return s;
  if (open_ != Open::Nothing) return kReportWithOpenReceipt;

  printHeader(paper);
  paper.rule();
  paper.centred("RAPORT OKRESOWY");
  paper.centred("od " + formatDate(from) + " do " + formatDate(to));
  paper.rule();
  Totals period;
  int count = 0;
  const std::string first = formatDate(from), last = formatDate(to);
  for (const DailyRecord &r : memory_.records) {
    // The dates are compared as text. This orders them correctly for fixed-width "YYYY-MM-DD", the
    // form formatDate prints on the receipts.
    if (r.date < first || r.date > last) continue;
    ++count;
    period += r.totals;
    // su,1 leaves out the per-report lines and prints only the count and the totals.
    if (summaryOnly == 0)
      paper.leftRight("Raport nr " + std::to_string(r.number) + " " + r.date,
                      money(sum(r.totals.gross)));
  }
  if (count == 0) {
    paper.line("Brak raportów dobowych w okresie");
  } else {
    paper.rule();
    paper.leftRight("Raporty dobowe", std::to_string(count));
    printTotalsByRate(period, memory_.rates, paper);
  }
  paper.rule();
  paper.leftRight("Raport okresowy", stamp());
  paper.blank();
  standaloneDocument("periodic-report");
  return kOk;
}

std::int32_t Model::vatset(const Params &p, Outcome &, Printout &paper) {
  if (auto s = p.onlyKeys({"va", "vb", "vc", "vd", "ve", "vf", "vg"})) return s;
  // Starts from the current rates, and number leaves a value alone when its key is absent, so
  // unnamed rates keep their values.
  std::array<int, kRateCount> rates = memory_.rates;
  bool any = false;
  for (int r = 0; r < kRateCount; ++r) {
    long long value = rates[r];
    // The range runs up to kRateInactive, so that value is the highest a rate can be given.
    if (auto s = p.number(kRateKeys[r], false, 0, kRateInactive, &value)) return s;
    any = any || p.has(kRateKeys[r]);
    rates[r] = static_cast<int>(value);
  }
  // At least one rate key must be given.
  if (!any) return kMissingParameter;
  if (open_ != Open::Nothing) return kTransactionOpen;
  // The day's totals are taxed at the rates they were sold at: new rates
  // wait for the daily report that closes them.
  if (memory_.day != Totals{}) return kVatChangeWithSales;
  memory_.rates = rates;
  printTitle(paper, "ZMIANA STAWEK PTU");
  for (int r = 0; r < kRateCount; ++r)
    paper.leftRight("PTU " + std::string(1, rateLetter(r)), rateLabel(rates[r]));
  paper.rule();
  paper.leftRight("Zmiana stawek", stamp());
  paper.blank();
  return kOk;
}

std::int32_t Model::vatget(const Params &, Outcome &outcome, Printout &) {
  for (int r = 0; r < kRateCount; ++r)
    outcome.fields.push_back({kRateKeys[r], std::to_string(memory_.rates[r])});
  return kOk;
}

std::int32_t Model::rtcset(const Params &p, Outcome &, Printout &) {
  if (auto s = p.onlyKeys({"da"})) return s;
  const std::string *text = p.find("da");
  if (text == nullptr) return kMissingParameter;
  // Only the offset in memory changes here; unlike setClock, this path does not call keepMemory.
  return clockTo(*text);
}

std::int32_t Model::setClock(const std::string &minute) {
  const std::int32_t code = clockTo(minute);
  if (code != kOk) return code;
  return keepMemory() ? kOk : kStateFileWrite;
}

std::int32_t Model::clockTo(const std::string &minute) {
  // "YYYY-MM-DD,HH:MM" as the request gives it, or with a space.
  std::string text = minute;
  // Accepts "2010-01-01 16:09" as well as the comma form.
  if (text.size() > 10 && text[10] == ' ') text[10] = ',';
  ClockTime wanted;
  if (!parseClock(text, &wanted)) return kBadDate;
  if (open_ != Open::Nothing) return kTransactionOpen;
  // The offset that makes the printer's clock read the wanted minute now,
  // at its first second.
  const std::tm local = platform::localTimeNow();
  const ClockTime here{{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday},
                       local.tm_hour,
                       local.tm_min};
  // Subtracting the current seconds makes the clock reach the wanted minute at its first second.
  // For a wanted 16:10 with local time 16:09:30, the offset is 60 − 30 = 30 s, so the clock reads
  // 16:10:00 now.
  const long long offset = secondsOf(wanted) - secondsOf(here) - local.tm_sec;
  // Beyond what the memory keeps: the computer's own clock is far astray.
  if (offset < -kMaxClockOffset || offset > kMaxClockOffset) return kBadDate;
  memory_.clockOffset = offset;
  return kOk;
}

std::int32_t Model::moveClock(long long minutes) {
  // The minutes are bounded first so that multiplying them by 60 cannot overflow. The combined
  // offset is checked after that.
  if (minutes < -kMaxClockOffset / 60 || minutes > kMaxClockOffset / 60)
    return kBadDate;
  const long long offset = memory_.clockOffset + minutes * 60;
  if (offset < -kMaxClockOffset || offset > kMaxClockOffset) return kBadDate;
  memory_.clockOffset = offset;
  return keepMemory() ? kOk : kStateFileWrite;
}

std::int32_t Model::rtcget(const Params &, Outcome &outcome, Printout &) {
  const ClockTime t = now();
  char text[16];
  // The %100 keeps hour and minute to two digits each, so ",HH:MM" and its terminator fit in the
  // buffer. The reply takes the same "YYYY-MM-DD,HH:MM" form that rtcset reads.
  std::snprintf(text, sizeof text, ",%02d:%02d", t.hour % 100, t.minute % 100);
  outcome.fields.push_back({"da", formatDate(t.date) + text});
  return kOk;
}

std::int32_t Model::papfeed(const Params &p, Outcome &, Printout &paper) {
  long long lines = 0;
  if (auto s = p.onlyKeys({"ln"})) return s;
  // "ln" is required and must be 1 to kMaxFeedLines. Each line is one blank on the paper.
  if (auto s = p.number("ln", true, 1, kMaxFeedLines, &lines)) return s;
  for (long long i = 0; i < lines; ++i)
    paper.blank();
  return kOk;
}

} // namespace talmer
