#include "pagemodules/composite_setup.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/text_codec.h"
#include "quotechannel/store/code_table.h"
#include "quotechannel/store/history_files.h"
#include "quotechannel/store/string_helpers.h"

namespace qerno::pagemodules {

namespace fs = std::filesystem;
using channel::TCompositeCode;

namespace {

fs::path CompositeFolder() { return platform::AppPath(kCompositeFolder); }

fs::path CompositeFile(const std::string& fileName) {
  // The folder is matched without regard to case, as the store finds it.
  return platform::AppPath(std::string(kCompositeFolder) + "\\" + fileName + kCompositeExtension);
}

std::string Trimmed(const std::string& text) { return std::string(channel::TrimText(text)); }

// The formula as it is stored: no line breaks, trimmed.
std::string OneLine(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') out += c;
  }
  return Trimmed(out);
}

std::string LegLineText(int code) {
  const auto& entry = channel::CodeTable[static_cast<size_t>(code)];
  std::string name = platform::FixedField(entry.Name, sizeof entry.Name);
  return channel::PadIntLeft(code, 4) + "-" +
         std::string(channel::TrimText(platform::GbkToUtf8(name)));
}

}  // namespace

void TCompositeSetupHost::ReloadCodeTable() { channel::LoadCodeTable(); }

std::string QuickFormula(int tag) {
  switch (tag) {
    case 11: return "A+B";
    case 12: return "A-B";
    case 13: return "A*B";
    case 14: return "A/B";
    case 15: return "B-A";
    case 16: return "A*B-A";
    default: return {};
  }
}

std::optional<std::string> TCompositeSetupModel::FileNameOf(const std::string& trimmedName) {
  // Wildcards and the characters no file name may hold fail here rather than at the
  // write, and a dot would let "x.COD.COD" or a hidden file through.
  if (trimmedName.find_first_of("*?\"<>|.") != std::string::npos) return std::nullopt;
  return platform::SafeComponent(trimmedName);
}

void TCompositeSetupModel::Open() {
  RefreshList();
  legLines_.clear();
  legCodes_.clear();
  const int count = std::clamp<int>(channel::CodeCount, 0, channel::kCodeSlots);
  for (int code = 0; code < count; ++code) {
    // A composite is no leg: pricing one from another would recurse or read stale
    // values, and composite slots move whenever a file is added.
    if (channel::CodeTable[static_cast<size_t>(code)].Kind == channel::kCompositeKind) continue;
    if (code >= channel::kFirstCompositeIndex && code <= channel::kLastCompositeIndex) continue;
    legLines_.push_back(LegLineText(code));
    legCodes_.push_back(code);
  }
}

void TCompositeSetupModel::RefreshList() {
  channel::ListFileNames(CompositeFolder(), std::string("*") + kCompositeExtension, &names_);
}

int TCompositeSetupModel::LegCode(int line) const {
  if (line < 0 || static_cast<size_t>(line) >= legCodes_.size()) return -1;
  return legCodes_[static_cast<size_t>(line)];
}

int TCompositeSetupModel::LegLine(int codeIndex) const {
  auto it = std::find(legCodes_.begin(), legCodes_.end(), codeIndex);
  return it == legCodes_.end() ? -1 : static_cast<int>(it - legCodes_.begin());
}

bool TCompositeSetupModel::Listed(const std::string& name) const {
  return std::find(names_.begin(), names_.end(), name) != names_.end();
}

bool TCompositeSetupModel::Save(const TCompositeForm& form, bool changing) {
  const std::string name = Trimmed(form.Name);
  if (name.empty()) {
    host_.Message(kNeedNameText);
    host_.FocusName();
    return false;
  }
  const std::optional<std::string> fileName = FileNameOf(name);
  if (!fileName) {
    host_.Message(kFileErrorText);
    host_.FocusName();
    return false;
  }
  const fs::path file = CompositeFile(*fileName);
  std::error_code ec;
  const bool exists = fs::is_regular_file(file, ec);
  if (!changing && (Listed(name) || exists)) {
    host_.Message(Listed(name) ? kNameListedText : kNameFileExistsText);
    host_.FocusName();
    return false;
  }
  if (changing && (!Listed(name) || !exists)) {
    host_.Message(!Listed(name) ? kNameNotListedText : kNameFileMissingText);
    host_.FocusName();
    return false;
  }
  const int legA = LegCode(form.LegALine);
  const int legB = LegCode(form.LegBLine);
  if (legA < 0 || legB < 0) {
    host_.Message(kChooseLegsText);
    return false;
  }
  const std::string formula = OneLine(form.Formula);
  if (formula.empty()) {
    host_.Message(kNeedFormulaText);
    host_.FocusFormula();
    return false;
  }
  // The record keeps 2,000 bytes: a longer formula would be stored cut, and a cut formula
  // that no longer parses, or means something else, would price the composite wrongly.
  const std::string gbkFormula = platform::Utf8ToGbk(formula);
  if (gbkFormula.size() > kCompositeFormulaBytes) {
    host_.Message(kFormulaTooLongText);
    host_.FocusFormula();
    return false;
  }
  bool parsed = false;
  try {
    parsed = parser_.ParseExpression(formula);
  } catch (...) {
    parsed = false;
  }
  if (!parsed) {
    host_.Message(kFormulaErrorText);
    host_.FocusFormula();
    return false;
  }

  TCompositeCode record{};
  record.LegA = legA;
  record.LegB = legB;
  std::memcpy(record.Expression, gbkFormula.data(), gbkFormula.size());
  // Eight bytes on a character boundary: eight Chinese characters would be 16 bytes and
  // run over the terminator into the decimals.
  platform::StoreFixedField(record.Name, kCompositeNameBytes, platform::Utf8ToGbk(name));
  const uint8_t decimals = channel::CodeTable[static_cast<size_t>(legA)].Decimals;
  record.Decimals = decimals > 6 ? 0 : decimals;

  // The folder lies under the program folder whatever the current folder is.
  fs::create_directories(CompositeFolder(), ec);
  std::string bytes(sizeof record, '\0');
  std::memcpy(bytes.data(), &record, sizeof record);
  if (!platform::WriteFileAtomic(file, bytes)) {
    host_.Message(kFileErrorText);
    host_.FocusName();
    return false;
  }
  RefreshList();
  host_.ReloadCodeTable();
  return true;
}

bool TCompositeSetupModel::Delete(int index) {
  if (index < 0 || static_cast<size_t>(index) >= names_.size()) return false;
  const std::optional<std::string> fileName = FileNameOf(names_[static_cast<size_t>(index)]);
  if (!fileName) return false;
  const fs::path file = CompositeFile(*fileName);
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return false;
  if (!host_.Ask(kDeleteQuestion, kDeleteCaption)) return false;
  const bool removed = fs::remove(file, ec);
  RefreshList();
  host_.ReloadCodeTable();
  return removed;
}

std::optional<TCompositeForm> TCompositeSetupModel::Load(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= names_.size()) return std::nullopt;
  const std::optional<std::string> fileName = FileNameOf(names_[static_cast<size_t>(index)]);
  if (!fileName) return std::nullopt;
  const fs::path file = CompositeFile(*fileName);
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  const std::string bytes = channel::ReadFileHead(file, sizeof(TCompositeCode));
  TCompositeCode record{};
  std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
  TCompositeForm form;
  form.Name = platform::GbkToUtf8(platform::FixedField(record.Name, kCompositeNameBytes));
  form.Formula = platform::GbkToUtf8(platform::FixedField(record.Expression, sizeof record.Expression));
  const int32_t decimals = record.Decimals;
  form.Decimals = std::clamp<int32_t>(decimals, 0, 8);
  form.LegALine = LegLine(record.LegA);
  form.LegBLine = LegLine(record.LegB);
  return form;
}

}  // namespace qerno::pagemodules
