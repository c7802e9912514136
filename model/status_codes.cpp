/*
 * Maps each status code to its Polish description. The descriptions are held as a constant table
 * in UTF-8, converted to code page 1250 on the first call to describeStatus, and looked up by code
 * after that. The converted texts sit in a function-local static map, so C++ runs the conversion
 * only once, even when several threads make the first call together. Every pointer handed out
 * points into that map.
 */
#include "model/status_codes.h"

#include "platform/cp1250.h"

#include <map>
#include <string>

namespace talmer {
namespace {

// One row of the table: a status code and its text in UTF-8, the encoding the source is written
// in. The code page 1250 form exists only in the map that describeStatus builds.
struct Description {
  std::int32_t code;
  const char *utf8;
};

// Kept in step with the table in docs/virtual-printer.md.
constexpr Description kDescriptions[] = {
    {kUnknownCommand, "Nieznany rozkaz"},
    {kMissingParameter, "Brak wymaganego parametru"},
    {kBadNumber, "Wartość parametru nie jest liczbą"},
    {kOutOfRange, "Wartość parametru poza zakresem"},
    {kTextTooLong, "Za długi tekst"},
    {kBadDate, "Błędna data lub czas"},
    {kUnknownKey, "Nieznany parametr rozkazu"},
    {kPaperOut, "Brak papieru"},
    {kCoverOpen, "Otwarta pokrywa drukarki"},
    {kTransactionOpen, "Transakcja jest już otwarta"},
    {kNoTransaction, "Brak otwartej transakcji"},
    {kWrongTotal, "Błędna suma transakcji"},
    {kPaymentTooLow, "Wpłata niższa niż suma do zapłaty"},
    {kInactiveVatRate, "Nieaktywna stawka VAT"},
    {kBadDiscount, "Rabat większy niż kwota"},
    {kWrongPackagingSums, "Błędne sumy opakowań"},
    {kFormLineOutOfRange, "Numer linii formatki poza zakresem"},
    {kFormLineOrder, "Linie formatki nie po kolei"},
    {kUnknownForm, "Nieznany numer formatki"},
    {kFooterAfterEnd, "Brak transakcji oczekującej na stopkę"},
    {kReportWithOpenReceipt, "Raport niemożliwy przy otwartej transakcji"},
    {kReversedDates, "Data początkowa późniejsza niż końcowa"},
    {kWrongSequence, "Rozkaz niedozwolony w tym stanie drukarki"},
    {kPaymentMismatch, "Kwota zapłacona różna od sumy wpłat"},
    {kBadTaxNumber, "Błędny numer NIP nabywcy"},
    {kVatChangeWithSales, "Zmiana stawek VAT wymaga raportu dobowego"},
    {kFiscalMemoryFull, "Pamięć fiskalna zapełniona"},
    {kDailyReportDue, "Wymagany raport dobowy"},
    {kInvalidArgument, "Błędny argument wywołania"},
    {kInvalidHandle, "Nieprawidłowy uchwyt"},
    {kWaitNoResponse, "Brak odpowiedzi drukarki w zadanym czasie"},
    {kDoneWithWarning, "Wykonano z ostrzeżeniem: kończy się papier"},
    {kWrongState, "Wywołanie niedozwolone w tym stanie"},
    {kUnknownRequest, "Nieznana nazwa rozkazu"},
    {kMalformedParamList, "Błędna lista parametrów"},
    {kBadSerialSettings, "Błędne ustawienia portu szeregowego"},
    {kNoSuchPort, "Nie ma takiego portu szeregowego"},
    {kUsbDeviceNotFound, "Nie znaleziono urządzenia USB o tym numerze"},
    {kUsbListingFailed, "Nie można odczytać listy urządzeń USB"},
    {kAlreadyOpen, "Urządzenie jest już otwarte"},
    {kNotOpen, "Urządzenie nie jest otwarte"},
    {kNotAModem, "Urządzenie nie jest skonfigurowane do pracy z modemem"},
    {kBadModemCommand, "Modem odrzucił polecenie AT"},
    {kModemNoAnswer, "Brak połączenia modemowego"},
    {kNoResponseField, "Brak pola w odpowiedzi"},
    {kNotCompleted, "Rozkaz nie został jeszcze wykonany"},
    {kStateFileDamaged, "Uszkodzony plik pamięci fiskalnej"},
    {kStateFileWrite, "Nie można zapisać pamięci fiskalnej"},
    {kPrinterNotAnswering, "Drukarka nie odpowiada"},
    {kDeviceOpenFailed, "Nie można otworzyć urządzenia"},
    {kResourceExhausted, "Brak zasobów systemowych"},
    {kPrinterBusy, "Drukarka jest zajęta przez inny program"},
    {kLinkLost, "Utracono połączenie z drukarką"},
};

} // namespace

// Looks the code up in the converted map. A code with no row gives null rather than an empty text,
// so a caller can tell an unknown code from a described one. kOk is one such code, since the table
// has no row for it.
const char *describeStatus(std::int32_t code) {
  // Converted once; the texts live until the program ends.
  static const std::map<std::int32_t, std::string> texts = [] {
    std::map<std::int32_t, std::string> converted;
    // If two rows share a code, emplace keeps the first and drops the later one, so the first row
    // in the table wins.
    for (const Description &d : kDescriptions)
      converted.emplace(d.code, cp1250::fromUtf8(d.utf8));
    return converted;
  }();
  auto found = texts.find(code);
  // The caller gets a pointer into the shared map, not a copy of the text. It must neither free it
  // nor write through it.
  return found == texts.end() ? nullptr : found->second.c_str();
}

} // namespace talmer
