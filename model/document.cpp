/*
 * Turns a Document into one line of JSON built by hand. jsonString quotes texts, and
 * quantityNumber writes thousandths as a short decimal. documentJson writes seq, kind, number and
 * time, then items, rates, total, payments and change only when the document sells, and the
 * printed lines last.
 */
#include "model/document.h"

#include <cstdio>

namespace talmer {
namespace {

// Trailing zeros are dropped: 1500 gives "1.5", 2050 gives "2.05", and 3000 gives "3".
std::string quantityNumber(long long thousandths) {
  std::string text = std::to_string(thousandths / 1000);
  if (long long fraction = thousandths % 1000) {
    // Adding 1000 pads the fraction to three digits before the leading 1 is cut: 5 gives "1005"
    // and then "005".
    std::string digits = std::to_string(1000 + fraction).substr(1);
    while (digits.back() == '0')
      digits.pop_back();
    text += "." + digits;
  }
  return text;
}

} // namespace

std::string jsonString(const std::string &text) {
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string documentJson(const Document &d) {
  std::string out = "{\"seq\":" + std::to_string(d.seq);
  out += ",\"kind\":" + jsonString(d.kind);
  out += ",\"number\":";
  // An empty number gives null, and an invoice's number is quoted; any other number is written
  // bare, so it must already be digits for the JSON to be valid.
  out += d.number.empty() ? "null" : d.numberIsText ? jsonString(d.number) : d.number;
  out += ",\"time\":" + jsonString(d.time);
  // Selling documents alone carry the sale's fields; the others go from time straight to lines.
  if (d.sells) {
    out += ",\"items\":[";
    for (std::size_t i = 0; i < d.items.size(); ++i) {
      const DocumentItem &item = d.items[i];
      if (i > 0) out += ',';
      out += "{\"name\":" + jsonString(item.name) +
             ",\"quantity\":" + quantityNumber(item.quantity) +
             ",\"price\":" + std::to_string(item.price) +
             ",\"value\":" + std::to_string(item.value) + ",\"rate\":\"" +
             std::string(1, item.rate) +
             "\",\"discount\":" + std::to_string(item.discount) + "}";
    }
    out += "],\"rates\":{";
    for (std::size_t i = 0; i < d.rates.size(); ++i) {
      if (i > 0) out += ',';
      // The letter on its own: "\"" + text inlined here makes GCC 12 warn of
      // overlapping copies that cannot happen (-Wrestrict, at -O2 and above).
      out += '"';
      // The rate letter is written as the object key without escaping.
      out += d.rates[i].letter;
      out += "\":{\"gross\":" + std::to_string(d.rates[i].gross) +
             ",\"vat\":" + std::to_string(d.rates[i].vat) + "}";
    }
    out += "},\"total\":" + std::to_string(d.total);
    out += ",\"payments\":[";
    for (std::size_t i = 0; i < d.payments.size(); ++i) {
      if (i > 0) out += ',';
      out += "{\"type\":" + jsonString(d.payments[i].type) +
             ",\"name\":" + jsonString(d.payments[i].name) +
             ",\"amount\":" + std::to_string(d.payments[i].amount) + "}";
    }
    out += "],\"change\":" + std::to_string(d.change);
  }
  // The lines array is always written, empty or not.
  out += ",\"lines\":[";
  for (std::size_t i = 0; i < d.lines.size(); ++i) {
    if (i > 0) out += ',';
    out += jsonString(d.lines[i]);
  }
  return out + "]}";
}

} // namespace talmer
