/*
 * Keeps a registry-like tree of named keys, with integer and string values, in one text file;
 * names match without regard to ASCII case. One process-wide Store owns the tree, and its mutex is
 * taken by the functions around it, not by its own methods. The file is read on first use; changes
 * then touch memory and set a dirty flag, and closing a changed Registry or an explicit flush
 * writes the whole tree back. A Registry holds the path of its current key, not a pointer, and
 * looks it up afresh, so a key deleted through another object is simply not found.
 */
#include "platform/registry.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/atomic_file.h"
#include "platform/delphi_format.h"

namespace qerno::platform {
namespace fs = std::filesystem;
namespace {

// The file: one "[path]" line per key (components joined by '\'), then its values as
// "i:name=decimal" or "s:name=text". '%', control characters and, in names, '=' and '\'
// are written as %XX, so no name or value can forge a line.
constexpr size_t kMaxRegistryBytes = size_t{64} << 20;
// The system's own registry nests keys at most this deep. The tree is saved and freed
// recursively, so a deeper key (only a damaged file names one) would run out of stack.
constexpr size_t kMaxKeyDepth = 512;

// ASCII letters only: the bytes of multi-byte characters stay as they are, so names that differ in
// the case of such letters are different names.
std::string Fold(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool SameName(std::string_view a, std::string_view b) { return a.size() == b.size() && Fold(a) == Fold(b); }

// Bytes from 0x80 up pass unchanged, so UTF-8 stays readable. The percent sign must itself be
// escaped or Unescape would misread it: the name a=b becomes a%3Db, the text 50% becomes 50%25.
std::string Escape(std::string_view s, bool name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    bool escape = u < 0x20 || u == 0x7F || c == '%' || (name && (c == '=' || c == '\\' || c == ']'));
    if (escape) {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (size_t i = 0; i < s.size(); ++i) {
    // A '%' without two hex digits after it stays as text. The output is not scanned again, so
    // %2541 gives %41 and not A.
    if (s[i] == '%' && i + 2 < s.size() + 0 && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) << 4 | hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// kind says which of integer and text counts; writers reset the other. SetValue creates kNone, and
// its callers replace that at once.
struct Value {
  std::string name;
  RegValueKind kind = RegValueKind::kNone;
  int32_t integer = 0;
  std::string text;
};

// Children are held by pointer, so a Key* stays good while siblings are added. Values live in the
// vector itself, so a reference to one may dangle once another is added or removed.
struct Key {
  std::string name;
  std::vector<std::unique_ptr<Key>> children;
  std::vector<Value> values;

  Key* Child(std::string_view childName) const {
    for (const auto& c : children) {
      if (SameName(c->name, childName)) return c.get();
    }
    return nullptr;
  }
  Key* AddChild(std::string_view childName) {
    if (Key* existing = Child(childName)) return existing;
    children.push_back(std::make_unique<Key>());
    children.back()->name = std::string(childName);
    return children.back().get();
  }
  const Value* FindValue(std::string_view valueName) const {
    for (const auto& v : values) {
      if (SameName(v.name, valueName)) return &v;
    }
    return nullptr;
  }
  Value& SetValue(std::string_view valueName) {
    for (auto& v : values) {
      if (SameName(v.name, valueName)) return v;
    }
    values.push_back(Value{std::string(valueName), RegValueKind::kNone, 0, {}});
    return values.back();
  }
};

std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The methods here expect the caller to hold mutex. It is not recursive, so they must not lock it
// again.
struct Store {
  std::mutex mutex;
  fs::path file;
  bool fileSet = false;
  bool loaded = false;
  bool readable = true;  // false: the file exists but could not be read; never overwritten
  bool dirty = false;
  Key root;

  // XDG_CONFIG_HOME counts only when it is an absolute path. Unless a file was set, the
  // environment is read again on each call.
  fs::path File() {
    if (fileSet) return file;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
      return fs::path(xdg) / "qerno" / "registry.ini";
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
      return fs::path(home) / ".config" / "qerno" / "registry.ini";
    }
    return fs::path("/tmp") / "qerno-registry.ini";
  }

  // Skips lines it can't use, so a damaged line costs just itself or, for a key line, the values
  // under it. Repeated keys merge; of repeated values the last usable one wins.
  void Parse(std::string_view bytes) {
    Key* current = nullptr;
    size_t pos = 0;
    while (pos < bytes.size()) {
      size_t end = bytes.find_first_of("\r\n", pos);
      if (end == std::string_view::npos) end = bytes.size();
      std::string_view line = bytes.substr(pos, end - pos);
      pos = end + 1;
      if (line.empty()) continue;
      if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
        // Split before unescaping: a backslash inside a name is stored as %5C and must not divide
        // the path.
        const std::vector<std::string> parts = SplitPath(line.substr(1, line.size() - 2));
        current = nullptr;  // the values of a key that is skipped are skipped too
        if (parts.size() > kMaxKeyDepth) continue;
        current = &root;
        for (const auto& part : parts) {
          std::string name = Unescape(part);
          if (name.empty()) continue;
          current = current->AddChild(name);
        }
        if (current == &root) current = nullptr;
        continue;
      }
      if (current == nullptr || line.size() < 3 || line[1] != ':') continue;
      size_t eq = line.find('=', 2);
      if (eq == std::string_view::npos) continue;
      std::string name = Unescape(line.substr(2, eq - 2));
      std::string_view raw = line.substr(eq + 1);
      if (line[0] == 'i') {
        auto v = TryStrToInt64(raw);
        // Checked before SetValue, so a number outside 32 bits leaves no half-made value behind.
        if (!v || *v < INT32_MIN || *v > INT32_MAX) continue;
        Value& value = current->SetValue(name);
        value.kind = RegValueKind::kInteger;
        value.integer = static_cast<int32_t>(*v);
        value.text.clear();
      } else if (line[0] == 's') {
        Value& value = current->SetValue(name);
        value.kind = RegValueKind::kString;
        value.integer = 0;
        value.text = Unescape(raw);
      }
    }
  }

  // Depth first, a parent's line before its children's: n=5 in A\B gives [A], then [A\B], then
  // i:n=5. The empty path is the root, which gets no line; Parse and WriteValue keep values out of
  // it. A key without values still gets its line and so survives a reload.
  void Serialize(const Key& key, const std::string& path, std::string& out) const {
    if (!path.empty()) {
      out += '[' + path + "]\n";
      for (const auto& v : key.values) {
        if (v.kind == RegValueKind::kInteger) {
          out += "i:" + Escape(v.name, true) + "=" + std::to_string(v.integer) + "\n";
        } else {
          out += "s:" + Escape(v.name, true) + "=" + Escape(v.text, false) + "\n";
        }
      }
    }
    for (const auto& child : key.children) {
      std::string childPath = path.empty() ? Escape(child->name, true) : path + "\\" + Escape(child->name, true);
      Serialize(*child, childPath, out);
    }
  }

  void EnsureLoaded() {
    if (loaded) return;
    // Set before the read, so a failed read isn't tried again until SetRegistryFile resets the
    // store.
    loaded = true;
    root = Key{};
    fs::path f = File();
    auto bytes = ReadWholeFile(f, kMaxRegistryBytes);
    if (bytes) {
      Parse(*bytes);
    } else {
      std::error_code ec;
      // symlink_status looks at the link itself, so a link to a missing target counts as an
      // existing file.
      readable = !fs::exists(fs::symlink_status(f, ec));
    }
  }

  bool Flush() {
    // Nothing to save is success, even for a file that could not be read. A failed write leaves
    // dirty set, so a later flush tries again.
    if (!dirty) return true;
    if (!readable) return false;
    std::string out = "; per-user settings\n";
    Serialize(root, "", out);
    if (!WriteFileAtomic(File(), out)) return false;
    dirty = false;
    return true;
  }

  Key* Resolve(const std::vector<std::string>& parts) {
    Key* k = &root;
    for (const auto& p : parts) {
      k = k->Child(p);
      if (k == nullptr) return nullptr;
    }
    return k;
  }
};

Store& TheStore() {
  static Store store;
  return store;
}

}  // namespace

fs::path RegistryFile() {
  std::lock_guard lock(TheStore().mutex);
  return TheStore().File();
}

// Unsaved changes are discarded here, so flush first to keep them. An empty path returns to the
// choice made from the environment; the file is read on the next use.
void SetRegistryFile(const fs::path& file) {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  s.file = file;
  s.fileSet = !file.empty();
  s.loaded = false;
  s.readable = true;
  s.dirty = false;
  s.root = Key{};
}

bool FlushRegistry() {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  return s.Flush();
}

Registry::Registry() = default;

Registry::~Registry() { CloseKey(); }

namespace {

// The components of path taken from the current key, or from the root for "\\...".
std::vector<std::string> Target(const std::vector<std::string>& current, std::string_view path) {
  std::vector<std::string> parts = (!path.empty() && path.front() == '\\') ? std::vector<std::string>{} : current;
  for (auto& p : SplitPath(path)) parts.push_back(std::move(p));
  return parts;
}

}  // namespace

bool Registry::OpenKey(std::string_view path, bool canCreate) {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  s.EnsureLoaded();
  std::vector<std::string> parts = Target(current_, path);
  // Applied to the full path, so repeated relative opens can't build a tree deeper than the limit
  // set for the recursion.
  if (parts.size() > kMaxKeyDepth) return false;
  for (const auto& p : parts) {
    if (p.empty()) return false;
  }
  Key* k = s.Resolve(parts);
  if (k == nullptr) {
    if (!canCreate) return false;
    // Starts over from the root: AddChild walks through the parts that exist and makes the rest.
    k = &s.root;
    for (const auto& p : parts) k = k->AddChild(p);
    s.dirty = true;
    changed_ = true;
  }
  // Reached only on success, so a failed open leaves the current key as it was. Opening the root
  // succeeds but leaves open_ false, and WriteValue then refuses.
  current_ = std::move(parts);
  open_ = !current_.empty();
  return true;
}

// FlushRegistry takes the mutex itself, so this must run without it. Its result isn't passed on;
// after a failed write the store stays dirty, and a later FlushRegistry call can still save the
// change.
void Registry::CloseKey() {
  if (changed_) {
    FlushRegistry();
    changed_ = false;
  }
  current_.clear();
  open_ = false;
}

std::string Registry::CurrentPath() const {
  std::string out;
  for (const auto& p : current_) {
    if (!out.empty()) out += '\\';
    out += p;
  }
  return out;
}

bool Registry::KeyExists(std::string_view path) const {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  s.EnsureLoaded();
  return s.Resolve(Target(current_, path)) != nullptr;
}

RegValueKind Registry::ValueKind(std::string_view name) const {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  s.EnsureLoaded();
  const Key* k = s.Resolve(current_);
  const Value* v = k ? k->FindValue(name) : nullptr;
  return v ? v->kind : RegValueKind::kNone;
}

bool Registry::ValueExists(std::string_view name) const { return ValueKind(name) != RegValueKind::kNone; }

std::optional<int32_t> Registry::TryReadInteger(std::string_view name) const {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  s.EnsureLoaded();
  const Key* k = s.Resolve(current_);
  const Value* v = k ? k->FindValue(name) : nullptr;
  if (v == nullptr || v->kind != RegValueKind::kInteger) return std::nullopt;
  return v->integer;
}

std::optional<std::string> Registry::TryReadString(std::string_view name) const {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  s.EnsureLoaded();
  const Key* k = s.Resolve(current_);
  const Value* v = k ? k->FindValue(name) : nullptr;
  if (v == nullptr || v->kind != RegValueKind::kString) return std::nullopt;
  return v->text;
}

// A value of the other kind gives def too; a string "5" is not converted.
int32_t Registry::ReadInteger(std::string_view name, int32_t def) const {
  return TryReadInteger(name).value_or(def);
}

std::string Registry::ReadString(std::string_view name, std::string_view def) const {
  auto v = TryReadString(name);
  return v ? *v : std::string(def);
}

bool Registry::WriteInteger(std::string_view name, int32_t value) {
  return WriteValue(name, RegValueKind::kInteger, value, {});
}

bool Registry::WriteString(std::string_view name, std::string_view value) {
  return WriteValue(name, RegValueKind::kString, 0, value);
}

bool Registry::WriteValue(std::string_view name, RegValueKind kind, int32_t integer,
                          std::string_view text) {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  s.EnsureLoaded();
  // The key may have been deleted since it was opened, so open_ alone isn't enough.
  Key* k = open_ ? s.Resolve(current_) : nullptr;
  if (k == nullptr) return false;
  Value& v = k->SetValue(name);
  v.kind = kind;
  v.integer = integer;
  v.text = std::string(text);
  s.dirty = changed_ = true;
  return true;
}

std::vector<std::string> Registry::GetKeyNames() const {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  s.EnsureLoaded();
  std::vector<std::string> names;
  const Key* k = s.Resolve(current_);
  if (k == nullptr) return names;
  for (const auto& c : k->children) names.push_back(c->name);
  // Sorted on the folded names, so case doesn't affect the order. GetValueNames, by contrast,
  // keeps the stored order.
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return Fold(a) < Fold(b); });
  return names;
}

std::vector<std::string> Registry::GetValueNames() const {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  s.EnsureLoaded();
  std::vector<std::string> names;
  const Key* k = s.Resolve(current_);
  if (k == nullptr) return names;
  for (const auto& v : k->values) names.push_back(v.name);
  return names;
}

bool Registry::HasSubKeys() const {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  s.EnsureLoaded();
  const Key* k = s.Resolve(current_);
  return k != nullptr && !k->children.empty();
}

// Removes the key with everything below it. An empty path means the current key: current_ still
// names it afterwards, so reads find nothing and writes fail until the key is created again.
bool Registry::DeleteKey(std::string_view path) {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  s.EnsureLoaded();
  std::vector<std::string> parts = Target(current_, path);
  if (parts.empty()) return false;  // the root itself stays
  std::string last = parts.back();
  parts.pop_back();
  Key* parent = s.Resolve(parts);
  if (parent == nullptr) return false;
  auto& children = parent->children;
  auto it = std::find_if(children.begin(), children.end(),
                         [&](const auto& c) { return SameName(c->name, last); });
  if (it == children.end()) return false;
  children.erase(it);
  s.dirty = changed_ = true;
  return true;
}

bool Registry::DeleteValue(std::string_view name) {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  s.EnsureLoaded();
  // Needs no check of open_: with no key open this finds the root, which holds no values, and the
  // result is false.
  Key* k = s.Resolve(current_);
  if (k == nullptr) return false;
  auto& values = k->values;
  auto it = std::find_if(values.begin(), values.end(), [&](const Value& v) { return SameName(v.name, name); });
  if (it == values.end()) return false;
  values.erase(it);
  s.dirty = changed_ = true;
  return true;
}

}  // namespace qerno::platform
