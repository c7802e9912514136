// A document: one printout that closed, as the model printed it, for the
// electronic journal and for whoever reads it as data. Amounts in grosze,
// texts in UTF-8.
#pragma once

#include "model/inside.h"

#include <string>
#include <vector>

namespace talmer {

struct DocumentItem {
  std::string name;
  long long quantity = 1000; ///< thousandths
  long long price = 0;
  long long value = 0;
  char rate = 'A';
  long long discount = 0; ///< below zero a discount, above a surcharge
};

struct DocumentPayment {
  std::string type; ///< "cash", "cheque", "card", "voucher", "credit", "transfer",
                    ///< "other", "currency"
  std::string name; ///< as printed
  long long amount = 0;
};

struct DocumentRate {
  char letter = 'A';
  long long gross = 0;
  long long vat = 0;
};

struct Document {
  long long seq = 0;
  std::string kind;          ///< receipt, cancelled, invoice, packaging, form,
                             ///< daily-report, periodic-report, other
  std::string number;        ///< empty: none
  bool numberIsText = false; ///< an invoice's number; else a whole number
  std::string time;          ///< "YYYY-MM-DD HH:MM"
  std::vector<std::string> lines;
  bool sells = false; ///< receipts, invoices, and what they held when cancelled
  std::vector<DocumentItem> items;
  std::vector<DocumentRate> rates;
  long long total = 0;
  std::vector<DocumentPayment> payments;
  long long change = 0;
};

/// The document as one line of JSON, without its hash: {"seq":N,...}.
std::string documentJson(const Document &document);

/// A text as a JSON string, quotes included.
std::string jsonString(const std::string &utf8Text);

} // namespace talmer
