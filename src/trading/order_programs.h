#pragma once
// The list of outside order-entry programs of the menu 网上交易: a menu name and a program
// path or web address per entry, kept in "委托程序.ini" [委托程序] (file mode) or under the
// registry key software\qnsoft\委托程序; and what a click on an entry may start.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qerno::trading {

struct TOrderProgramEntry {
  std::string name, path;
};

class TOrderProgramList {
 public:
  explicit TOrderProgramList(bool fileMode) : fileMode_(fileMode) {}
  bool FileMode() const { return fileMode_; }
  // Every entry in store order, message entries ("*" names) among them.
  std::vector<TOrderProgramEntry> Entries() const;
  // The dialog's list: the names without "*".
  std::vector<std::string> Names() const;
  std::string PathOf(const std::string& name) const;
  // 添加: empty fields add nothing, silently; a name the store would split or read as
  // something else is refused with the message returned. An existing name takes the path.
  std::string Add(const std::string& name, const std::string& path);
  std::string Remove(const std::string& name);
  // 修改: the new entry is checked before the old one goes, so a refused change loses
  // nothing.
  std::string Replace(const std::string& oldName, const std::string& name, const std::string& path);
  bool Changed = false;  // OrderProgramListChanged

 private:
  bool Write(const std::string& name, const std::string& path);
  bool Erase(const std::string& name);
  bool fileMode_;
};

// One item of the menu 网上交易 made from an entry. A text entry's key begins with "*": it
// is shown without it, and its click shows the server text named by the value of that key.
// A "*" further in is part of an ordinary name.
struct TOrderProgramMenuItem {
  std::string caption;
  std::string key;  // the entry's name in the store
  bool textEntry = false;
  bool f12 = false;  // the first item of the list answers F12
};
std::vector<TOrderProgramMenuItem> OrderProgramMenuItems(const std::vector<TOrderProgramEntry>& entries);

// What a click on an entry does: open a web page (http or https only, in the desktop's
// browser), start a program file (by itself, with an empty argument list and never
// through a shell), or say why not.
struct TProgramLaunch {
  enum class TKind { kNothing, kWebPage, kProgram, kRefused };
  TKind kind = TKind::kNothing;
  std::string address;                   // kWebPage
  std::filesystem::path program;         // kProgram
  std::filesystem::path workingFolder;   // kProgram: the program's own folder
  std::string message;                   // kRefused
};
TProgramLaunch LaunchOf(const TOrderProgramEntry& entry, bool fileMode);

inline constexpr char kCompanionProgram[] = "QernoJY.exe";
inline constexpr char kCompanionQuestion[] = "发现您安装有交易Orvane,是否现在启动";
// Before another program starts: the companion trading program of the program folder to
// offer, once per run (askedThisRun is set when it is offered); nullopt otherwise.
std::optional<std::filesystem::path> CompanionProgramToOffer(const TProgramLaunch& launch, bool& askedThisRun);

}  // namespace qerno::trading
