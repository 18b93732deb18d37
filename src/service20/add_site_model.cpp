/*
 * Checks the name and then the address of a site entry, and gives the message for the problem
 * found. Check and the texts handed back use the same trimming, so the text that passed is the
 * text the caller gets.
 */
#include "service20/add_site_model.h"

#include <string_view>

#include "service20/ipv4.h"

namespace qerno::service {
namespace {

std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // A text of blanks alone becomes empty, which Check reports as a missing name.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

TAddSiteModel::TProblem TAddSiteModel::Check() const {
  if (TrimmedName().empty()) return TProblem::kName;
  if (!IsValidIPv4(TrimmedIp())) return TProblem::kIp;
  return TProblem::kNone;
}

const char* TAddSiteModel::ProblemText(TProblem problem) {
  switch (problem) {
    case TProblem::kName:
      return "站点名不能为空!";
    case TProblem::kIp:
      return "站点IP无效!";
    case TProblem::kNone:
      break;
  }
  return "";
}

std::string TAddSiteModel::TrimmedName() const { return Trim(name); }
std::string TAddSiteModel::TrimmedIp() const { return Trim(ip); }

}  // namespace qerno::service
