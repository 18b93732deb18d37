#include "charts/default_library.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>

#include "platform/app_paths.h"
#include "quotechannel/store/program_files.h"

namespace qerno::charts {

namespace fs = std::filesystem;

namespace {

struct TLibraryDefinition {
  int Index;
  const char* Name;         // GBK
  const char* Description;  // GBK
  const char* Formula;
  int32_t Slots[6][3];      // Func, Field, Count
};

struct TLibraryLine {
  const char* Set;  // UTF-8 file name without the extension
  uint32_t Color;
  uint8_t DrawStyle;
  int32_t DefIndex;
  uint8_t Mark;
  int32_t P1, P2, P3;
};

#include "indicators/out/default_library.inc"

constexpr char kDefinitionFile[] = "SysFunc.Dat";
constexpr char kSetFolder[] = "指标";

void CopyText(char* field, size_t size, std::string_view text) {
  // The generator checked that every text fits with its NUL; cut anyway rather than spill.
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

}  // namespace

channel::TIndicatorTable DefaultIndicatorTable() {
  channel::TIndicatorTable table{};
  for (const TLibraryDefinition& d : kLibraryDefinitions) {
    if (d.Index < 0 || d.Index >= channel::kIndicatorCount) continue;
    channel::TIndicatorDef& def = table[static_cast<size_t>(d.Index)];
    CopyText(def.Name, sizeof(def.Name), d.Name);
    CopyText(def.Description, sizeof(def.Description), d.Description);
    CopyText(def.Formula, sizeof(def.Formula), d.Formula);
    for (size_t i = 0; i < 6; ++i) {
      def.Slots[i].Func = d.Slots[i][0];
      def.Slots[i].Field = d.Slots[i][1];
      def.Slots[i].Count = d.Slots[i][2];
    }
  }
  return table;
}

std::vector<TDefaultSet> DefaultIndicatorSets() {
  std::vector<TDefaultSet> sets;
  for (const TLibraryLine& l : kLibraryLines) {
    if (sets.empty() || sets.back().Name != l.Set) sets.push_back({l.Set, {}});
    TIndicatorLine line{};
    line.Color = l.Color;
    line.DrawStyle = l.DrawStyle;
    line.DefIndex = l.DefIndex;
    line.Mark = l.Mark;
    line.P1 = l.P1;
    line.P2 = l.P2;
    line.P3 = l.P3;
    sets.back().Lines.push_back(line);
  }
  return sets;
}

TLibraryInstall InstallDefaultLibrary(const fs::path& programFolder) {
  TLibraryInstall result;
  std::error_code ec;
  // Existing names are found without regard to case, as the program's files are.
  const fs::path definitions = platform::PathBelow(programFolder, kDefinitionFile);
  if (!fs::exists(definitions, ec) && !ec) {
    result.DefinitionsWritten = channel::SaveIndicatorTable(definitions, DefaultIndicatorTable());
    if (!result.DefinitionsWritten) result.Ok = false;
  }
  const fs::path folder = platform::PathBelow(programFolder, kSetFolder);
  ec.clear();
  if (!fs::exists(folder, ec) && !ec) {
    // The sets are written into a staging folder that becomes "指标" only when all of
    // them are there: a start that finds the folder never completes a half-written one.
    const fs::path staging = programFolder / (std::string(kSetFolder) + ".new");
    fs::remove_all(staging, ec);
    int written = 0;
    bool all = true;
    for (const TDefaultSet& set : DefaultIndicatorSets()) {
      if (!WriteIndicatorSetFile(staging / (set.Name + ".zb"), set.Lines) ||
          !WriteSetVisibility(staging / (set.Name + ".Visible"), std::vector<bool>(set.Lines.size(), true))) {
        all = false;
        break;
      }
      ++written;
    }
    ec.clear();
    if (all) fs::rename(staging, folder, ec);
    if (all && !ec) {
      result.SetsWritten = written;
    } else {
      result.Ok = false;
      fs::remove_all(staging, ec);
    }
  }
  return result;
}

}  // namespace qerno::charts
