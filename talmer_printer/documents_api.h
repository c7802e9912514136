// The journal's documents in the HTTP API: GET /api/documents with its
// filters, /api/documents/last, /api/documents/SEQ and its /text. Plain
// functions over the documents (parsed journal entries, oldest first) and
// the request's query or path, apart from the HTTP library.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace talmer::printer {

struct DocumentsAnswer {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
};

using Documents = std::vector<nlohmann::json>;
using Query = std::map<std::string, std::string>;

/// A document without its lines, items and payments.
nlohmann::json documentSummary(const nlohmann::json &document);

/// GET /api/documents?kind=&from=&to=&number=&after=&limit=:
/// {"documents": [summaries, oldest first], "next": seq or null}.
DocumentsAnswer listDocuments(const Documents &documents, const Query &query);
/// GET /api/documents/last: the whole document.
DocumentsAnswer lastDocument(const Documents &documents);
/// GET /api/documents/SEQ, and with text set /api/documents/SEQ/text: its
/// lines as printed.
DocumentsAnswer documentBySeq(const Documents &documents, const std::string &seq,
                              bool text);

} // namespace talmer::printer
