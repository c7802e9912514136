// Receipts, VAT invoices and the packaging transaction: opening, lines,
// discounts, payments, the end with its checks, the footer and cancelling.
#include "model/printer_model.h"
#include "model/status_codes.h"
#include "platform/cp1250.h"

#include <numeric>

namespace talmer {
namespace {

/// A line's "pr" unit price, "il" quantity in thousandths (default 1) and
/// "wa" value, which must be their product, rounded (else 32).
std::int32_t pricedValue(const Params &p, long long *price, long long *quantity,
                         long long *value) {
  if (auto s = p.number("pr", true, 1, kMaxAmount, price)) return s;
  if (auto s = p.quantity("il", quantity)) return s;
  // The value rounds half up from price × quantity in thousandths. A price of 999 with quantity
  // 1500 gives (1498500 + 500) / 1000 = 1499.
  const long long computed = (*price * *quantity + 500) / 1000;
  if (computed < 1 || computed > kMaxAmount) return kOutOfRange;
  *value = computed;
  if (auto s = p.number("wa", false, 0, kMaxAmount, value)) return s;
  if (*value != computed) return kWrongTotal;
  return kOk;
}

// UTF-8 names of the payment types, "ty" 0 to 6.
constexpr const char *kPaymentTypes[] = {"Gotówka", "Czek",    "Karta", "Bon",
                                         "Kredyt",  "Przelew", "Inna"};
// Their names in a document.
constexpr const char *kPaymentKinds[] = {"cash",   "cheque",   "card", "voucher",
                                         "credit", "transfer", "other"};

std::string quantityText(long long thousandths) {
  // A quantity of 1000 prints as "1", 1500 as "1,5" and 250 as "0,25".
  std::string text = std::to_string(thousandths / 1000);
  long long fraction = thousandths % 1000;
  if (fraction != 0) {
    // Adding 1000 before dropping the first digit pads the fraction to three places: 50 gives
    // "1050", then "050", then "05" once the trailing zero is trimmed. The fraction is non-zero,
    // so trimming always stops at a digit.
    std::string digits = std::to_string(1000 + fraction).substr(1);
    while (digits.back() == '0')
      digits.pop_back();
    text += "," + digits;
  }
  return text;
}

std::string percentText(long long hundredths) {
  // Hundredths of a percent print like money: 1000 prints as "10,00%".
  return money(hundredths) + "%";
}

long long total(const Amounts &gross) {
  return std::accumulate(gross.begin(), gross.end(), 0ll);
}

// A discount (rd 1) or surcharge (rd 0) given by "rw" (grosze) or "rp"
// (hundredths of a percent) on an amount. Returns the signed change.
std::int32_t readDiscount(const Params &p, long long amount, long long *change,
                          std::string *label) {
  const bool byAmount = p.has("rw"), byPercent = p.has("rp");
  // With no "rd", there is no change at all, unless "rw" or "rp" was given without it.
  if (!p.has("rd")) {
    if (byAmount || byPercent) return kMissingParameter;
    *change = 0;
    return kOk;
  }
  long long kind = 0, value = 0;
  if (auto s = p.number("rd", true, 0, 1, &kind)) return s;
  if (!byAmount && !byPercent) return kMissingParameter;
  if (byAmount && byPercent) return kBadDiscount;
  if (byAmount) {
    if (auto s = p.number("rw", true, 1, kMaxAmount, &value)) return s;
  } else {
    if (auto s = p.number("rp", true, 1, 9999, &value)) return s;
    // Appended in two steps: " " + text inlined here makes GCC 12 warn of
    // overlapping copies that cannot happen (-Wrestrict, at -O2 and above).
    *label += ' ';
    *label += percentText(value);
    // The percentage rounds half up. 10,00% on 100,00 gives (10000 × 1000 + 5000) / 10000 = 1000,
    // which is 10,00.
    value = (amount * value + 5000) / 10000;
  }
  // A discount must leave something, so one equal to the whole amount is refused. Surcharges are
  // not bounded here; the callers check the totals.
  if (kind == 1 && value >= amount) return kBadDiscount;
  *change = kind == 1 ? -value : value;
  return kOk;
}

// The refusal for a sales request when no receipt or invoice is open.
std::int32_t notInSale(Open open) {
  // Nothing open, or only a footer pending, gives kNoTransaction. Packaging or a form open gives
  // kWrongSequence.
  return open == Open::Nothing || open == Open::Footer ? kNoTransaction
                                                       : kWrongSequence;
}

} // namespace

std::int32_t Model::roomForSale(Open kind) const {
  if (memory_.records.size() >= kDailyRecordCapacity) return kFiscalMemoryFull;
  // A new day begins with the daily report that closes the one before.
  if (!memory_.dayOpened.empty() && formatDate(now().date) > memory_.dayOpened)
    return kDailyReportDue;
  // The limits apply to everything recorded so far: the stored reports plus the open day.
  Totals kept = recordsTotal_;
  kept += memory_.day;
  if (kind == Open::Receipt &&
      (memory_.receiptNumber >= kMaxNumber || kept.cancelled >= kMaxNumber))
    return kFiscalMemoryFull;
  if (kind == Open::Invoice && kept.invoices >= kMaxNumber) return kFiscalMemoryFull;
  // Each rate must have room for one more sale of up to kMaxAmount without passing kMaxTotal.
  for (long long gross : kept.gross)
    if (gross > kMaxTotal - kMaxAmount) return kFiscalMemoryFull;
  return kOk;
}

std::int32_t Model::trinit(const Params &p, Outcome &, Printout &paper) {
  long long mode = 0;
  if (auto s = p.onlyKeys({"bm"})) return s;
  if (auto s = p.number("bm", true, 0, 1, &mode)) return s;
  // The parameters are checked first, then what is open, then the memory's room. A malformed
  // request is therefore refused the same way whatever the printer's state.
  if (open_ != Open::Nothing) return kTransactionOpen;
  if (auto s = roomForSale(Open::Receipt)) return s;
  open_ = Open::Receipt;
  sale_ = Sale{};
  openDocument("receipt", true);
  printTitle(paper, "PARAGON FISKALNY");
  return kOk;
}

std::int32_t Model::trfvinit(const Params &p, Outcome &, Printout &paper) {
  std::string number, buyer, taxNumber, paymentForm, issuer, receiver;
  long long persons = 0;
  Date due;
  if (auto s = p.onlyKeys({"nb", "ni", "na", "pd", "pt", "sc", "ss", "ps"})) return s;
  if (auto s = p.text("nb", true, 20, &number)) return s;
  if (auto s = p.text("ni", true, 20, &taxNumber)) return s;
  std::size_t digits = 0;
  // Only digits and dashes are allowed, with exactly ten digits: "123-456-78-90" passes.
  for (char c : taxNumber) {
    if (c >= '0' && c <= '9')
      ++digits;
    else if (c != '-')
      return kBadTaxNumber;
  }
  if (digits != 10) return kBadTaxNumber;
  if (auto s = p.text("na", true, 40, &buyer)) return s;
  if (p.has("pd"))
    if (auto s = p.date("pd", &due)) return s;
  if (auto s = p.text("pt", false, 20, &paymentForm)) return s;
  if (auto s = p.text("sc", false, 30, &issuer)) return s;
  if (auto s = p.text("ss", false, 30, &receiver)) return s;
  if (auto s = p.number("ps", false, 0, 1, &persons)) return s;
  // ps,1 requires both the issuer and the receiver names.
  if (persons == 1 && (issuer.empty() || receiver.empty())) return kMissingParameter;
  if (open_ != Open::Nothing) return kTransactionOpen;
  if (auto s = roomForSale(Open::Invoice)) return s;

  open_ = Open::Invoice;
  sale_ = Sale{};
  sale_.invoiceNumber = number;
  openDocument("invoice", true);
  // The invoice number is given text, so the document carries it as text instead of a counter.
  document_.number = cp1250::toUtf8(number);
  document_.numberIsText = true;
  // The person lines are kept in the sale and printed only at trend, after the payment lines.
  if (persons == 1) {
    sale_.persons.push_back("Wystawił: " + cp1250::toUtf8(issuer));
    sale_.persons.push_back("Odebrał: " + cp1250::toUtf8(receiver));
  }
  printTitle(paper, "FAKTURA VAT nr " + cp1250::toUtf8(number));
  paper.text("Nabywca: " + buyer);
  paper.text("NIP: " + taxNumber);
  if (p.has("pd")) paper.leftRight("Termin płatności:", formatDate(due));
  if (!paymentForm.empty())
    paper.leftRight("Forma płatności:", cp1250::toUtf8(paymentForm));
  paper.rule();
  return kOk;
}

std::int32_t Model::trline(const Params &p, Outcome &, Printout &paper) {
  std::string name, discountName;
  long long rate = 0, price = 0, quantity = 1000, value = 0;
  if (auto s = p.onlyKeys({"na", "vt", "pr", "il", "wa", "rd", "rn", "rw", "rp"}))
    return s;
  if (auto s = p.text("na", true, 40, &name)) return s;
  if (auto s = p.number("vt", true, 0, kRateCount - 1, &rate)) return s;
  if (auto s = pricedValue(p, &price, &quantity, &value)) return s;
  if (auto s = p.text("rn", false, 40, &discountName)) return s;
  long long change = 0;
  std::string label;
  if (auto s = readDiscount(p, value, &change, &label)) return s;
  // Every parameter, including the line discount, is checked before the state. A malformed line is
  // therefore refused with its parameter error even when nothing is open.
  if (open_ != Open::Receipt && open_ != Open::Invoice) return notInSale(open_);
  if (memory_.rates[rate] == kRateInactive) return kInactiveVatRate;
  // The line's value with its own discount or surcharge must fit, together with what the sale
  // already holds, under kMaxAmount.
  if (total(sale_.gross) + value + change > kMaxAmount) return kOutOfRange;

  // The rate's gross takes the line value after its discount, which stays above zero because
  // readDiscount refuses a discount as large as the value.
  sale_.gross[rate] += value + change;
  sale_.hasLines = true;
  document_.items.push_back({cp1250::toUtf8(name), quantity, price, value,
                             rateLetter(static_cast<int>(rate)), change});
  const std::string letter(1, rateLetter(static_cast<int>(rate)));
  paper.text(name);
  paper.leftRight("  " + quantityText(quantity) + " x " + money(price),
                  money(value) + " " + letter);
  if (change != 0) {
    const std::string kind = change < 0 ? "Rabat" : "Narzut";
    paper.leftRight(
        "  " + (discountName.empty() ? kind : cp1250::toUtf8(discountName)) + label,
        money(change) + " " + letter);
  }
  return kOk;
}

std::int32_t Model::trdiscntbill(const Params &p, Outcome &, Printout &paper) {
  std::string name;
  if (auto s = p.onlyKeys({"na", "rd", "rp", "rw"})) return s;
  if (auto s = p.text("na", false, 40, &name)) return s;
  if (!p.has("rd")) return kMissingParameter;
  if (open_ != Open::Receipt && open_ != Open::Invoice) return notInSale(open_);
  const long long subtotal = total(sale_.gross);
  // A zero subtotal means there are no lines to discount. It would also be the divisor in the
  // shares below.
  if (subtotal == 0) return kBadDiscount;
  long long change = 0;
  std::string label;
  if (auto s = readDiscount(p, subtotal, &change, &label)) return s;
  if (subtotal + change > kMaxAmount) return kOutOfRange;

  // Shared among the rates in proportion, each rounded down; the grosze that
  // rounding leaves go one each to the rates with the largest remainders, so
  // that no rate goes below zero or gets what it has no share of.
  const long long target = subtotal + change;
  Amounts shares{}, remainders{};
  long long given = 0;
  for (int r = 0; r < kRateCount; ++r) {
    // The gross amounts and the target are never negative, so integer division rounds each share
    // down. For three rates of 3 grosze with target 1, each share is 0 and each remainder is 3.
    shares[r] = sale_.gross[r] * target / subtotal;
    remainders[r] = sale_.gross[r] * target % subtotal;
    given += shares[r];
  }
  for (long long left = target - given; left > 0; --left) {
    int most = 0;
    for (int r = 1; r < kRateCount; ++r)
      if (remainders[r] > remainders[most]) most = r;
    ++shares[most];
    // Marking a rate with −1 takes it out of the search, so no rate gets a second grosz.
    remainders[most] = -1;
  }
  sale_.gross = shares;
  paper.leftRight("Podsuma", money(subtotal));
  const std::string kind = change < 0 ? "Rabat" : "Narzut";
  // The name joins the percent label directly, as in "popołudniowy 10,00%". An amount discount has
  // no label.
  paper.leftRight((name.empty() ? kind : cp1250::toUtf8(name)) + label, money(change));
  return kOk;
}

std::int32_t Model::trpayment(const Params &p, Outcome &, Printout &) {
  long long type = 0, returned = 0, amount = 0;
  std::string name;
  if (auto s = p.onlyKeys({"ty", "re", "wa", "na"})) return s;
  if (auto s = p.number("ty", true, 0, std::size(kPaymentTypes) - 1, &type)) return s;
  if (auto s = p.number("re", false, 0, 1, &returned)) return s;
  if (auto s = p.number("wa", true, 1, kMaxAmount, &amount)) return s;
  if (auto s = p.text("na", false, 20, &name)) return s;
  if (open_ != Open::Receipt && open_ != Open::Invoice) return notInSale(open_);
  // re,1 makes this a return of money, counted against what was paid. Only the upper bound on paid
  // is checked.
  const long long signedAmount = returned == 1 ? -amount : amount;
  if (sale_.paid + signedAmount > kMaxAmount) return kOutOfRange;

  sale_.paid += signedAmount;
  sale_.hasPayments = true;
  std::string label = kPaymentTypes[type];
  if (!name.empty()) {
    // In two steps: see readDiscount.
    label += ' ';
    label += cp1250::toUtf8(name);
  }
  if (returned == 1) label = "Zwrot: " + label;
  // Payment lines are kept and printed by trend under the totals, in the order they were given.
  sale_.paymentLines.emplace_back(label, money(signedAmount));
  document_.payments.push_back({kPaymentKinds[type], label, signedAmount});
  return kOk;
}

std::int32_t Model::trpaymentcurr(const Params &p, Outcome &, Printout &) {
  long long amount = 0, rate = 0;
  std::string name, symbol;
  if (auto s = p.onlyKeys({"wc", "ra", "na", "sb"})) return s;
  if (auto s = p.number("wc", true, 1, kMaxAmount, &amount)) return s;
  if (auto s = p.number("ra", true, 1, 99'999'999, &rate)) return s;
  if (auto s = p.text("na", false, 20, &name)) return s;
  if (auto s = p.text("sb", false, 4, &symbol)) return s;
  if (open_ != Open::Receipt && open_ != Open::Invoice) return notInSale(open_);
  // The rate is in ten-thousandths: 50,00 at 23000 (2,3000) gives (5000 × 23000 + 5000) / 10000 =
  // 11500, which is 115,00.
  const long long home = (amount * rate + 5000) / 10000; // "ra" in 1/10000
  if (home < 1 || sale_.paid + home > kMaxAmount) return kOutOfRange;

  sale_.paid += home;
  sale_.hasPayments = true;
  char rateText[32];
  // 23000 prints as "2,3000": the whole units, then four padded decimal places.
  std::snprintf(rateText, sizeof rateText, "%lld,%04lld", rate / 10000, rate % 10000);
  // The name is preferred over the symbol in the "Waluta" line, while the symbol follows the
  // foreign amount, as in "Waluta EURO" and "50,00 EUR".
  std::string currency = cp1250::toUtf8(name.empty() ? symbol : name);
  std::string paid = money(amount);
  if (!symbol.empty()) {
    // In two steps: see readDiscount.
    paid += ' ';
    paid += cp1250::toUtf8(symbol);
  }
  sale_.paymentLines.emplace_back("Waluta " + currency, paid);
  sale_.paymentLines.emplace_back(std::string("  kurs ") + rateText, money(home));
  document_.payments.push_back({"currency", "Waluta " + currency, home});
  return kOk;
}

void Model::printTotals(const Sale &sale, long long sum, Printout &paper) const {
  paper.rule();
  long long vatSum = 0;
  for (int r = 0; r < kRateCount; ++r) {
    // Rates with nothing left on this sale print no lines. After a bill discount, that can include
    // a rate that had lines.
    if (sale.gross[r] == 0) continue;
    const std::string letter(1, rateLetter(r));
    paper.leftRight("Sprzedaż opodatk. " + letter, money(sale.gross[r]));
    // Each rate's VAT is worked out on its own gross and then summed; no VAT is computed on the
    // total.
    const long long vat = vatOf(sale.gross[r], memory_.rates[r]);
    paper.leftRight("Kwota PTU " + letter + " " + rateLabel(memory_.rates[r]),
                    money(vat));
    vatSum += vat;
  }
  paper.leftRight("SUMA PTU", money(vatSum));
  paper.rule();
  paper.leftRight("SUMA PLN", money(sum));
}

std::int32_t Model::trend(const Params &p, Outcome &, Printout &paper) {
  long long footer = 1;
  if (open_ == Open::Packaging) {
    long long taken = 0, returned = 0;
    if (auto s = p.onlyKeys({"op", "om", "fe"})) return s;
    if (auto s = p.number("op", true, 0, kMaxAmount, &taken)) return s;
    if (auto s = p.number("om", true, 0, kMaxAmount, &returned)) return s;
    if (auto s = p.number("fe", false, 0, 1, &footer)) return s;
    // The closing sums must match exactly what trpack added up.
    if (taken != packaging_.taken || returned != packaging_.returned)
      return kWrongPackagingSums;
    open_ = Open::Nothing;
    paper.rule();
    paper.leftRight("Pobrane opakowania", money(taken));
    paper.leftRight("Zwrócone opakowania", money(-returned));
    paper.leftRight("RAZEM", money(taken - returned));
    paper.rule();
    printClosing("Rozliczenie opakowań", footer == 1, paper);
    closeDocument();
    return kOk;
  }

  long long expected = 0, paid = 0;
  if (auto s = p.onlyKeys({"to", "fp", "fe"})) return s;
  if (auto s = p.number("to", true, 0, kMaxAmount, &expected)) return s;
  if (auto s = p.number("fp", false, 0, kMaxAmount, &paid)) return s;
  if (auto s = p.number("fe", false, 0, 1, &footer)) return s;
  if (open_ != Open::Receipt && open_ != Open::Invoice) return notInSale(open_);
  // A sale with no lines cannot end, even with to,0.
  if (!sale_.hasLines) return kWrongSequence;
  const long long sum = total(sale_.gross);
  if (expected != sum) return kWrongTotal;
  // Without "fp", the amount paid is the sum of the payments, or exactly the total when none were
  // given. With "fp" and payments, the two must agree.
  if (!p.has("fp"))
    paid = sale_.hasPayments ? sale_.paid : sum;
  else if (sale_.hasPayments && paid != sale_.paid)
    return kPaymentMismatch;
  if (paid < sum) return kPaymentTooLow;

  printTotals(sale_, sum, paper);
  // When no payment was given, the whole amount counts as cash, both on paper and in the document.
  if (sale_.paymentLines.empty()) {
    paper.leftRight(kPaymentTypes[0], money(paid));
    document_.payments.push_back({kPaymentKinds[0], kPaymentTypes[0], paid});
  }
  for (int r = 0; r < kRateCount; ++r)
    if (sale_.gross[r] != 0)
      document_.rates.push_back(
          {rateLetter(r), sale_.gross[r], vatOf(sale_.gross[r], memory_.rates[r])});
  document_.total = sum;
  document_.change = paid - sum;
  for (const auto &[label, amount] : sale_.paymentLines)
    paper.leftRight(label, amount);
  if (paid > sum) paper.leftRight("Reszta", money(paid - sum));
  for (const std::string &line : sale_.persons)
    paper.line(line);
  paper.rule();

  Totals &day = memory_.day;
  // The day's opening date is set only by the first sale ending after a report, and only while the
  // clock's date is real.
  if (memory_.dayOpened.empty() && isRealDate(now().date))
    memory_.dayOpened = formatDate(now().date);
  for (int r = 0; r < kRateCount; ++r) {
    day.gross[r] += sale_.gross[r];
    day.vat[r] += vatOf(sale_.gross[r], memory_.rates[r]);
  }
  std::string closing;
  // Invoices count only in the day's totals. Receipts also take the next receipt number, which is
  // advanced here and printed in the closing line.
  if (open_ == Open::Invoice) {
    ++day.invoices;
    closing = "Faktura nr " + cp1250::toUtf8(sale_.invoiceNumber);
  } else {
    ++day.receipts;
    closing = "Paragon nr " + std::to_string(++memory_.receiptNumber);
    document_.number = std::to_string(memory_.receiptNumber);
  }
  open_ = Open::Nothing;
  closeDocument();
  printClosing(closing, footer == 1, paper);
  return kOk;
}

std::int32_t Model::trftrend(const Params &p, Outcome &, Printout &paper) {
  if (auto s = p.onlyKeys({})) return s;
  // Accepted only while a footer is pending; at any other time it is refused.
  if (open_ != Open::Footer) return kFooterAfterEnd;
  open_ = Open::Nothing;
  printFooter(paper);
  paper.blank();
  return kOk;
}

std::int32_t Model::trpackinit(const Params &p, Outcome &, Printout &paper) {
  if (auto s = p.onlyKeys({})) return s;
  // Unlike a receipt or an invoice, opening packaging does not check the fiscal memory's room.
  if (open_ != Open::Nothing) return kTransactionOpen;
  open_ = Open::Packaging;
  packaging_ = Packaging{};
  openDocument("packaging", false);
  printTitle(paper, "ROZLICZENIE OPAKOWAŃ");
  return kOk;
}

std::int32_t Model::trpack(const Params &p, Outcome &, Printout &paper) {
  std::string name;
  long long returned = 0, price = 0, quantity = 1000, value = 0;
  if (auto s = p.onlyKeys({"na", "ne", "pr", "il", "wa"})) return s;
  if (auto s = p.text("na", true, 40, &name)) return s;
  if (auto s = p.number("ne", true, 0, 1, &returned)) return s;
  if (auto s = pricedValue(p, &price, &quantity, &value)) return s;
  if (open_ != Open::Packaging)
    return open_ == Open::Nothing || open_ == Open::Footer ? kNoTransaction
                                                           : kWrongSequence;
  // The reference picks which running sum this line adds to: returns or takings.
  long long &sum = returned == 1 ? packaging_.returned : packaging_.taken;
  if (sum + value > kMaxAmount) return kOutOfRange;
  sum += value;
  paper.text("Opakowanie " + name + (returned == 1 ? " (zwrot)" : " (pobranie)"));
  paper.leftRight("  " + quantityText(quantity) + " x " + money(price),
                  money(returned == 1 ? -value : value));
  return kOk;
}

std::int32_t Model::prncancel(const Params &, Outcome &, Printout &paper) {
  // Always accepted: it cancels whatever is open, and does nothing otherwise.
  cancelOpen(paper);
  return kOk;
}

void Model::cancelOpen(Printout &paper) {
  switch (open_) {
  case Open::Nothing:
    return;
  case Open::Receipt:
    // Only a cancelled receipt counts in the day's totals. The daily report's "Paragony anulowane"
    // comes from this counter.
    ++memory_.day.cancelled;
    paper.rule();
    paper.centred("*** PARAGON ANULOWANY ***");
    break;
  case Open::Invoice:
    paper.rule();
    paper.centred("*** FAKTURA ANULOWANA ***");
    break;
  case Open::Packaging:
    paper.rule();
    paper.centred("*** ROZLICZENIE ANULOWANE ***");
    break;
  case Open::Form:
    paper.rule();
    paper.centred("*** FORMATKA PRZERWANA ***");
    break;
  case Open::Footer:
    // A pending footer is printed rather than cancelled, and no cancelled document is made for it.
    printFooter(paper);
    break;
  }
  // What was open is a cancelled document, with what it held.
  if (open_ != Open::Footer) {
    document_.kind = "cancelled";
    document_.number.clear();
    document_.numberIsText = false;
    // For a sale, the cancelled document keeps the gross it held, including any bill discount
    // applied before cancelling.
    if (document_.sells) document_.total = total(sale_.gross);
    closeDocument();
  }
  open_ = Open::Nothing;
  paper.blank();
}

} // namespace talmer
