// Forms 25 and 32, and the texts of printouts: header, footer lines and the
// footer barcode.
#include "model/printer_model.h"
#include "model/status_codes.h"
#include "model/text_checks.h"

namespace talmer {
namespace {

struct FormKind {
  int number;
  int lines;
  const char *title; // UTF-8
};

// Each form's number, line count and title. findForm scans this table, and a number not in it
// gives null, which formKind turns into kUnknownForm.
constexpr FormKind kForms[] = {
    {25, 8, "BON RABATOWY"},
    {32, 18, "POTWIERDZENIE ZAPŁATY KARTĄ"},
};

const FormKind *findForm(long long number) {
  for (const FormKind &f : kForms)
    if (f.number == number) return &f;
  return nullptr;
}

// The most lines one "s1" text of formline may span.
constexpr std::size_t kFormTextLines = 4;

// Splits a text at line feeds.
std::vector<std::string> splitLines(const std::string &text) {
  // Always yields at least one line: an empty text gives one empty line, and "a\n" gives {"a",
  // ""}. On the last pass end is npos, so substr takes the rest of the text.
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

// Lines of a header or footer text: at most maxLines, each fitting the paper.
std::int32_t markedLines(const Params &p, std::size_t maxLines,
                         std::vector<std::string> *lines) {
  const std::string *text = p.find("tx");
  // A missing or empty "tx" is refused before any splitting. The line count is checked before the
  // widths.
  if (text == nullptr || text->empty()) return kMissingParameter;
  *lines = splitLines(*text);
  if (lines->size() > maxLines) return kOutOfRange;
  for (const std::string &line : *lines)
    if (markedWidth(line) > kPaperColumns) return kTextTooLong;
  return kOk;
}

// "fn" of a form request: a known form.
std::int32_t formKind(const Params &p, const FormKind **kind) {
  long long number = 0;
  // "fn" is required and must be 0 to 9999, then must also be a number in kForms.
  if (auto s = p.number("fn", true, 0, 9999, &number)) return s;
  *kind = findForm(number);
  return *kind == nullptr ? kUnknownForm : kOk;
}

// A form request needs that form open.
std::int32_t formOpen(const FormKind *kind, const OpenForm &open, Open state) {
  // Nothing open gives kNoTransaction. Another kind open, or a different form open, gives
  // kWrongSequence.
  if (state != Open::Form)
    return state == Open::Nothing ? kNoTransaction : kWrongSequence;
  return kind->number == open.number ? kOk : kWrongSequence;
}

} // namespace

std::int32_t Model::formstart(const Params &p, Outcome &, Printout &paper) {
  long long header = 0;
  const FormKind *kind = nullptr;
  // Parameters are checked before the open state, so a bad key or number is reported even while
  // something is open.
  if (auto s = p.onlyKeys({"fn", "fh"})) return s;
  if (auto s = formKind(p, &kind)) return s;
  if (auto s = p.number("fh", false, 0, 1, &header)) return s;
  if (open_ != Open::Nothing) return kTransactionOpen;
  open_ = Open::Form;
  form_ = OpenForm{kind->number, kind->lines, -1};
  openDocument("form", false);
  if (header == 1) printHeader(paper);
  paper.rule();
  paper.centred(kind->title);
  paper.rule();
  return kOk;
}

std::int32_t Model::formline(const Params &p, Outcome &, Printout &paper) {
  long long line = 0;
  if (auto s = p.onlyKeys({"fn", "fl", "s1"})) return s;
  const FormKind *kind = nullptr;
  if (auto s = formKind(p, &kind)) return s;
  if (auto s = p.number("fl", true, 0, 9999, &line)) return s;
  // The limit comes from the named form, before the open form is checked. Form 25 has 8 lines, so
  // "fl" 8 is refused.
  if (line >= kind->lines) return kFormLineOutOfRange;
  if (auto s = formOpen(kind, form_, open_)) return s;
  // Lines must strictly rise. A repeated or earlier "fl" is refused, but lines may be skipped.
  if (line <= form_.lastLine) return kFormLineOrder;
  std::vector<std::string> text;
  if (const std::string *s1 = p.find("s1")) {
    text = splitLines(*s1);
    if (text.size() > kFormTextLines) return kTextTooLong;
    for (const std::string &l : text)
      if (l.size() > kPaperColumns) return kTextTooLong;
  }
  // lastLine moves only once every check has passed. Without "s1" it still moves, though nothing
  // is printed.
  form_.lastLine = static_cast<int>(line);
  for (const std::string &l : text)
    paper.text(l);
  return kOk;
}

std::int32_t Model::formend(const Params &p, Outcome &, Printout &paper) {
  const FormKind *kind = nullptr;
  if (auto s = p.onlyKeys({"fn"})) return s;
  if (auto s = formKind(p, &kind)) return s;
  if (auto s = formOpen(kind, form_, open_)) return s;
  open_ = Open::Nothing;
  paper.rule();
  paper.leftRight("Formatka " + std::to_string(form_.number), stamp());
  paper.blank();
  // The form closes with this request's printout, whose closing line holds the form number and the
  // clock.
  closeDocument();
  return kOk;
}

std::int32_t Model::ftrcfg(const Params &p, Outcome &, Printout &) {
  std::string barcode;
  if (auto s = p.onlyKeys({"bc"})) return s;
  if (auto s = p.text("bc", true, kMaxBarcodeDigits, &barcode)) return s;
  // An empty "bc" is accepted and clears the stored barcode. Any other value must be all digits.
  if (!barcode.empty() && !allDigits(barcode)) return kBadNumber;
  memory_.barcode = barcode;
  return kOk;
}

std::int32_t Model::ftrinfoset(const Params &p, Outcome &, Printout &) {
  long long first = 0;
  std::vector<std::string> lines;
  if (auto s = p.onlyKeys({"lb", "tx"})) return s;
  if (auto s = p.number("lb", true, 0, kFooterLines - 1, &first)) return s;
  // The text may fill only the slots from "lb" to the last footer line. With "lb" at kFooterLines
  // - 1, one line fits. Slots past the text keep their old lines.
  if (auto s = markedLines(p, kFooterLines - static_cast<std::size_t>(first), &lines))
    return s;
  for (std::size_t i = 0; i < lines.size(); ++i)
    memory_.footer[static_cast<std::size_t>(first) + i] = lines[i];
  return kOk;
}

std::int32_t Model::hdrset(const Params &p, Outcome &, Printout &) {
  std::vector<std::string> lines;
  if (auto s = p.onlyKeys({"tx"})) return s;
  if (auto s = markedLines(p, kHeaderLines, &lines)) return s;
  // The header may change with nothing open, or while only a footer is still to come.
  if (open_ != Open::Nothing && open_ != Open::Footer) return kTransactionOpen;
  // The whole header is replaced, so a shorter text drops the old extra lines.
  memory_.header = lines;
  return kOk;
}

} // namespace talmer
